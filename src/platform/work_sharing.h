#pragma once

#include <functional>

namespace mirvo {

// Runs part(k) for every k in 0..parts-1, each once, on up to `workers`
// threads, the caller's among them; the parts go to whichever thread is
// free. A thread that cannot be started leaves its parts to the others, so
// fewer threads only take longer. The first exception a part throws is
// thrown again once every thread is done.
void ForEachPart(int parts, int workers, const std::function<void(int)>& part);

}  // namespace mirvo

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mirvo {

// The one place the program starts its worker threads. Starts up to
// `count` threads, thread i running work(i), and gives those that started:
// a thread the system cannot start (no memory for its stack, a process
// limit) is done without, and the ones after it are not tried. The caller
// joins them.
std::vector<std::thread> StartThreads(int count, const std::function<void(int)>& work);

// The one line that says fewer threads than asked run `what` ("the
// repetitions", "the cells"): `started` of the `asked` threads started,
// and `what` runs on `runningOn` threads now. Empty when all started.
std::string FewerThreadsNote(std::string_view what, int started, int asked, int runningOn);

// Runs part(k) for every k in 0..parts-1, each once and taken in order, on
// up to `workers` threads, the caller's among them; the parts go to
// whichever thread is free. A thread that cannot be started leaves its
// parts to the others, down to the caller's alone, so fewer threads only
// take longer; `fewer`, when given, then gets FewerThreadsNote's line. The
// first exception a part throws is thrown again once every thread is done.
void ForEachPart(int parts, int workers, const std::function<void(int)>& part,
                 const std::function<void(const std::string&)>& fewer = {}, std::string_view what = "the work");

}  // namespace mirvo

#pragma once

#include "engine/value_codec.h"

namespace mirvo {

// The value file: every job's values, rewritten for each job and left on
// disk. The replication loop writes it and the summary reads it back; the
// text of its values is value_codec.h's.
inline constexpr const char* ValueFileName = "ERASE.ME";

}  // namespace mirvo

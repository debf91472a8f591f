#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/text_output.h"

namespace mirvo {

// The value file: every job's values, rewritten for each job and left on
// disk. The replication loop writes it and the summary reads it back.
inline constexpr const char* ValueFileName = "ERASE.ME";

// Characters of one value in the file when it fits its field.
inline constexpr std::size_t ValueWidth = 14;

// The value of one repetition as the value file holds it: "%12.6f" and two
// blanks, ValueWidth characters when it fits its field.
void WriteValue(TextOutput& out, float value);

// The values of a value file's text: its numbers apart by blanks, tabs and
// line ends, each rounded once from its decimal text to single, as the
// summary reads them. False for anything that is not such a number or is
// not finite; `values` then holds those before it.
bool ParseValueText(std::string_view text, std::vector<float>& values);

}  // namespace mirvo

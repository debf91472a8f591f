#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/clock.h"

namespace mirvo {

// `mirvo table DESIGN [--dims A-B|LIST] [--T LIST] [--N N] [--threads K]
// [--out PREFIX] [--keep-values]`, the arguments after "table". Gives the
// exit code: 0 when the table was written, 1 when it could not be, 2 for a
// wrong command line.
int RunTableCommand(const std::vector<std::string>& args, Clock& clock, std::FILE* out, std::FILE* err,
                    bool errIsTerminal);

// "1-12", "1,2,5", "1-3,6": the numbers, increasing, each once; empty with
// `problem` set when the text is no such list or a number lies outside
// low..high.
std::vector<int> ParseNumberList(const std::string& text, int low, int high, std::string& problem);

std::string TableHelpText();

}  // namespace mirvo

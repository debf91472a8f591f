#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/file_service.h"

namespace mirvo {

// `mirvo rank DATA [options]`, the arguments after "rank": the trace and
// maximum-eigenvalue tests of the cointegration rank of the series in the
// CSV file DATA, with p-values from the tables of the model's own design.
// Gives the exit code: 0 when the test was done, 1 for data or a model that
// cannot be estimated (the reason on `err`), 2 for a wrong command line.
int RunRankCommand(const std::vector<std::string>& args, FileService& files, std::FILE* out, std::FILE* err,
                   bool errIsTerminal);

std::string RankHelpText();

}  // namespace mirvo

#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/file_service.h"

namespace mirvo {

// `mirvo pvalue TABLE STAT... --dims D [--T T|inf] [--json|--csv]`, the
// arguments after "pvalue". Gives the exit code: 0 when every p-value was
// found, 1 for a table that cannot be read or holds no distribution for
// D and T, 2 for a wrong command line.
int RunPValueCommand(const std::vector<std::string>& args, FileService& files, std::FILE* out, std::FILE* err);

// TABLE as given: a file ending in ".json" as it is, else NAME.table.json.
std::string TableFileOfArgument(const std::string& argument);

std::string PValueHelpText();

}  // namespace mirvo

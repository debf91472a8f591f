#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/files/memory_files.h"
#include "support/golden_file.h"

namespace mirvo {

// The files a failed or broken-off run must leave as they were, each with
// its bytes: every file of the directory but the value file, which is
// scratch such a run may leave half-written, but the lock file beside it
// (it records the job that runs), and but those named in
// `alsoLeftOut`. A directory shows as "<directory>".
std::map<std::string, std::string> KeptFiles(const testing::TempDir& dir,
                                             const std::set<std::string>& alsoLeftOut = {});
std::map<std::string, std::string> KeptFiles(const MemoryFiles& files);

}  // namespace mirvo

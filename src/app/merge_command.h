#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/clock.h"
#include "platform/files/file_service.h"

namespace mirvo {

// "mirvo merge NAME": finds the job's shards among `directory` (the names of
// the current directory's files), checks that each belongs to the job file
// as it is and to this program version, that their values are those their
// sidecars describe, and that together they cover 1..N once. Then writes
// ERASE.ME and NAME.OUT exactly as "mirvo run NAME" would (the date line
// aside), with the report on `out`. Otherwise it writes nothing and lists on
// `err` the shards that do not belong and why, the ranges missing and the
// ranges that overlap. A values file without its sidecar is a shard cut
// short: it is named and its range counts as missing. Gives 0 when the
// files are written, 1 otherwise.
int RunMerge(const std::string& argument, const std::vector<std::string>& directory, FileService& files, Clock& clock,
             std::FILE* out, std::FILE* err);

// The parsed command line of "merge": 0 after a merge, 1 when it could not
// merge, 2 for a wrong command line (with a line on `err`).
int MergeMain(const std::vector<std::string>& args, const std::vector<std::string>& directory, FileService& files,
              Clock& clock, std::FILE* out, std::FILE* err);

}  // namespace mirvo

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cluster/shards.h"

namespace mirvo {

// What the jobs of a sweep ask of the scheduler. Empty texts leave the
// partition and the time limit to the cluster's defaults.
struct SlurmResources {
  std::string Partition;
  std::string Time;
  int CpusPerTask = 1;
};

// The two batch scripts of a sweep and the names they are saved under: a
// job array whose elements are the tasks, and the collect job that runs
// once every element has ended well.
struct SlurmScripts {
  std::string ArrayFile;
  std::string ArrayScript;
  std::string CollectFile;
  std::string CollectScript;
};

// The text in single quotes, each single quote in it written as '\'', so
// that the shell takes it as one word whatever it holds.
std::string ShellQuote(std::string_view text);

// Why a batch job cannot be written with these settings, or empty. The
// partition, the time limit and the working directory stand in "#SBATCH"
// lines, which the scheduler reads without the shell's quoting, so they
// are held to the characters that such a line carries as they are; the
// working directory must be absolute.
std::string CheckSlurmSettings(const std::string& workDir, const SlurmResources& resources);

// The scripts of a table sweep of `tasks` tasks (1 or more): element I runs
// `binary` with `tableArguments`, then "--task I --threads C" (C the
// element's processors); the collect job runs `binary` with
// `tableArguments` and "--collect". Both run in `workDir`, which every
// node must see. The settings must pass CheckSlurmSettings.
SlurmScripts TableArrayScripts(const std::string& binary, const std::string& workDir, const std::string& prefix,
                               const std::vector<std::string>& tableArguments, int tasks,
                               const SlurmResources& resources);

// The scripts of one job split into shards: element I runs
// "binary run NAME --reps <ranges[I]> --threads C", the collect job
// "binary merge NAME". `ranges` is not empty.
SlurmScripts RunArrayScripts(const std::string& binary, const std::string& workDir, const std::string& name,
                             const std::vector<RepRange>& ranges, const SlurmResources& resources);

// A script's file as sbatch's argument: a relative name gets "./" before
// it, so that one that begins with "-" is never taken for an option.
std::string ScriptArgument(const std::string& file);

// The shell commands that submit the scripts: the array, then the collect
// job with a dependency on the array's job id.
std::string SubmitCommands(const SlurmScripts& scripts);

}  // namespace mirvo

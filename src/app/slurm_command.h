#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cluster/slurm_script.h"
#include "platform/files/clock.h"
#include "platform/files/file_service.h"

namespace mirvo {

// "mirvo slurm run NAME --tasks K ...": one job split into K shards that a
// Slurm job array computes, and a collect job that merges them.
struct SlurmRunRequest {
  std::string Name;
  int Tasks = 0;
  SlurmResources Resources;
  bool Submit = false;
};

// Writes NAME.sbatch and NAME.collect.sbatch (through temporary files) for
// the job file NAME.IN: `binary` is the program the elements run and
// `workDir` the directory they run in, which every node must see. Prints the
// commands that submit them, or with Submit runs those commands through
// `sbatch` and prints the two job ids. Gives 0 when the scripts are written
// (and submitted), 1 otherwise, with the reason on `err`.
int RunSlurmRun(const SlurmRunRequest& request, const std::string& binary, const std::string& workDir,
                FileService& files, Clock& clock, std::FILE* out, std::FILE* err);

// "mirvo slurm table DESIGN [TABLE OPTIONS] [--tasks K] ...": a table sweep
// in about K tasks (default: one per cell of the grid) that a Slurm job
// array runs, "mirvo table ... --tasks K --task I" in element I, and a
// collect job, "mirvo table ... --tasks K --collect".
struct SlurmTableRequest {
  std::vector<std::string> TableArguments;  // DESIGN and the table's options
  int Tasks = 0;                            // 0: one per cell
  SlurmResources Resources;
  bool Submit = false;
};

// Writes PREFIX.sbatch, whose array has one element per task of the split,
// and PREFIX.collect.sbatch (through temporary files), then prints or runs
// the commands that submit them, as RunSlurmRun does.
int RunSlurmTable(const SlurmTableRequest& request, const std::string& binary, const std::string& workDir,
                  std::FILE* out, std::FILE* err);

// The command line after "slurm": 0 when done, 1 when it could not be done,
// 2 for a wrong command line (with a line on `err`).
int SlurmMain(const std::vector<std::string>& args, FileService& files, Clock& clock, std::FILE* out, std::FILE* err);

}  // namespace mirvo

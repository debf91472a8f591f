#pragma once

#include <string>
#include <vector>

#include "platform/files/clock.h"
#include "cluster/sweep_tasks.h"
#include "run/table_sweep.h"

namespace mirvo {

// The tasks that `--tasks K` splits the sweep's grid into: the split
// depends on the grid, the design and N alone, never on the threads, so
// that every element of a job array and the collect step find the same.
std::vector<SweepTask> SweepTasksOf(const SweepOptions& options, int tasks);

// The files of a range of a cell's repetitions in PREFIX.cells/: its values
// as they stand in the cell's value file, and its sidecar, written last.
std::string CellShardValuesOf(const std::string& prefix, int dims, int T, const RepRange& range);
std::string CellShardSidecarOf(const std::string& prefix, int dims, int T, const RepRange& range);
// The same for the range's maximum-eigenvalue statistics, where the table
// holds them: a shard of its own beside the values' (job "dD-TT-maxeig").
std::string CellMaxEigShardValuesOf(const std::string& prefix, int dims, int T, const RepRange& range);
std::string CellMaxEigShardSidecarOf(const std::string& prefix, int dims, int T, const RepRange& range);

// The task in words, for lines and the list of the missing:
// "task 3: p-r 2, T 400, repetitions 1 to 250000".
std::string TaskWords(const SweepOptions& options, const std::vector<SweepTask>& tasks, std::size_t index);

// Runs task `index` of `tasks`: each whole cell into its cell file, each
// range of a cell into its shard, all through temporary files renamed into
// place when whole, the sidecar last. What is there already and whole, of
// this design, N and program version, is skipped. Gives the number of
// items it computed; lines of what it did go to options.err. A termination
// signal ends it as ProgramExit whose report says how far the task came
// ("task 9: stopped by SIGTERM after 3 of 7 cells; ...").
int RunSweepTask(const SweepOptions& options, const std::vector<SweepTask>& tasks, std::size_t index,
                 FileService& files, Clock& clock);

// A task that has not finished, and the first reason found.
struct UnfinishedTask {
  std::size_t index = 0;
  std::string reason;
};

// Collects the tasks: each cell that was split into ranges becomes its
// cell file from its shards, exactly the cell a sweep on one machine keeps,
// and its range files are removed unless `keepRanges`; then the table files
// are written as RunSweep writes them. The cells are read on
// options.workers threads, each cell's ranges one after the other, so that
// a thread holds the values of one cell at a time. When a task has not
// finished (its cell file or a shard is missing, damaged or of another
// design, N or version), the cells that are whole are still kept, the table
// files are not written, and the unfinished tasks are given in their
// order; empty means the table was written into `table`.
std::vector<UnfinishedTask> CollectSweep(const SweepOptions& options, const std::vector<SweepTask>& tasks,
                                         FileService& files, Clock& clock, Table& table, bool keepRanges = false);

// The tasks that have not finished, as CollectSweep finds them, without
// writing anything.
std::vector<UnfinishedTask> UnfinishedTasks(const SweepOptions& options, const std::vector<SweepTask>& tasks,
                                            FileService& files);

}  // namespace mirvo

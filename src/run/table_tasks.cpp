#include "run/table_tasks.h"

#include <algorithm>
#include <map>

#include "cluster/shards.h"
#include "engine/replication_loop.h"
#include "platform/files/text_files.h"
#include "platform/terminal/terminal_guard.h"
#include "run/shard_files.h"
#include "run/table_cell.h"
#include "tables/table_json.h"

namespace mirvo {
namespace {

// The cell's name in its files, as CellFileOf names it: "d3-T400".
std::string CellName(int dims, int T) {
  std::string name = "d";
  name += std::to_string(dims);
  name += "-T";
  name += std::to_string(T);
  return name;
}

// The cells of the grid in the table's order: p-r by p-r, T by T within.
std::vector<std::pair<int, int>> GridCells(const SweepOptions& options) {
  std::vector<std::pair<int, int>> cells;
  for (int dims : options.dims) {
    for (int T : options.lengths) cells.emplace_back(dims, T);
  }
  return cells;
}

std::string RangeWords(const RepRange& range) {
  return range.First == range.Last ? "repetition " + std::to_string(range.First)
                                   : "repetitions " + std::to_string(range.First) + " to " + std::to_string(range.Last);
}

// What a shard of the cell must agree with: the cell's key stands for the
// job file, the version, p-r, T and N.
// The shards of a cell's range: its values, and its maximum-eigenvalue
// statistics under a job name of their own.
enum class ShardOf { Values, MaxEig };

std::string ShardJob(int dims, int T, ShardOf of) {
  return of == ShardOf::MaxEig ? CellName(dims, T) + "-maxeig" : CellName(dims, T);
}

ShardExpectation CellExpectation(const SweepOptions& options, int dims, int T, ShardOf of = ShardOf::Values) {
  return {ShardJob(dims, T, of),
          ChecksumText(Fnv1a64(CellKey(options.programVersion, options.design, dims, T, options.N))),
          options.programVersion, options.N};
}

// Empty when the shard is on disk whole and belongs to the cell, else why
// not; its values go to `values` when given.
std::string CheckCellShard(const SweepOptions& options, FileService& files, int dims, int T, const RepRange& range,
                           std::string* values = nullptr, ShardOf of = ShardOf::Values) {
  const bool maxEig = of == ShardOf::MaxEig;
  return CheckShardFiles(files,
                         maxEig ? CellMaxEigShardSidecarOf(options.prefix, dims, T, range)
                                : CellShardSidecarOf(options.prefix, dims, T, range),
                         maxEig ? CellMaxEigShardValuesOf(options.prefix, dims, T, range)
                                : CellShardValuesOf(options.prefix, dims, T, range),
                         range, CellExpectation(options, dims, T, of), values);
}

void WriteShard(const SweepOptions& options, FileService& files, int dims, int T, const RepRange& range,
                const std::string& values, ShardOf of) {
  ShardRecord record;
  const ShardExpectation expected = CellExpectation(options, dims, T, of);
  record.Job = expected.Job;
  record.JobChecksum = expected.JobChecksum;
  record.Version = expected.Version;
  record.Range = range;
  record.N = options.N;
  record.ValueBytes = values.size();
  record.ValuesChecksum = ChecksumText(Fnv1a64(values));
  const bool maxEig = of == ShardOf::MaxEig;
  WriteFileReplacing(files,
                     maxEig ? CellMaxEigShardValuesOf(options.prefix, dims, T, range)
                            : CellShardValuesOf(options.prefix, dims, T, range),
                     values);
  // Last, so that a sidecar speaks for a values file that is whole.
  WriteFileReplacing(files,
                     maxEig ? CellMaxEigShardSidecarOf(options.prefix, dims, T, range)
                            : CellShardSidecarOf(options.prefix, dims, T, range),
                     FormatShardSidecar(record));
}

// The repetitions of a task's range, told to standard error as lines are
// not: a termination signal ends the range between two pieces.
class RangeProgress : public RunProgress {
 public:
  void RepetitionsStarting(std::int32_t) override {}
  void RepetitionDone(std::int32_t) override { EndOnTerminationSignal(); }
  void RepetitionsEnded() override {}
  void RunFault(std::string_view) override {}
  void Note(std::string_view) override {}
};

}  // namespace

std::vector<SweepTask> SweepTasksOf(const SweepOptions& options, int tasks) {
  std::vector<SweepCellWork> work;
  for (const auto& [dims, T] : GridCells(options)) {
    work.push_back({options.N, options.N * RepetitionCost(options.design, dims, T)});
  }
  return SplitSweep(work, tasks);
}

std::string CellShardValuesOf(const std::string& prefix, int dims, int T, const RepRange& range) {
  return CellsDirectoryOf(prefix) + "/" + ShardValuesName(CellName(dims, T), range);
}

std::string CellShardSidecarOf(const std::string& prefix, int dims, int T, const RepRange& range) {
  return CellsDirectoryOf(prefix) + "/" + ShardSidecarName(CellName(dims, T), range);
}

std::string CellMaxEigShardValuesOf(const std::string& prefix, int dims, int T, const RepRange& range) {
  return CellsDirectoryOf(prefix) + "/" + ShardValuesName(ShardJob(dims, T, ShardOf::MaxEig), range);
}

std::string CellMaxEigShardSidecarOf(const std::string& prefix, int dims, int T, const RepRange& range) {
  return CellsDirectoryOf(prefix) + "/" + ShardSidecarName(ShardJob(dims, T, ShardOf::MaxEig), range);
}

std::string TaskWords(const SweepOptions& options, const std::vector<SweepTask>& tasks, std::size_t index) {
  const std::vector<std::pair<int, int>> cells = GridCells(options);
  std::string words = "task " + std::to_string(index) + ":";
  for (std::size_t i = 0; i < tasks[index].items.size(); ++i) {
    const TaskItem& item = tasks[index].items[i];
    const auto [dims, T] = cells[item.cell];
    words += (i == 0 ? " p-r " : "; p-r ") + std::to_string(dims) + ", T " + std::to_string(T);
    if (!item.whole) words += ", " + RangeWords(item.range);
  }
  return words;
}

int RunSweepTask(const SweepOptions& options, const std::vector<SweepTask>& tasks, std::size_t index,
                 FileService& files, Clock& clock) {
  MakeCellsDirectory(options, files);
  const std::vector<std::pair<int, int>> cells = GridCells(options);
  const bool wantsMaxEig = WantsMaxEig(options);
  int computed = 0;
  for (const TaskItem& item : tasks[index].items) {
    const auto [dims, T] = cells[item.cell];
    TableCell cell;
    // A cell that is there whole (collected, or refused by the job check,
    // or met a singular matrix) needs none of its ranges.
    if (KeptCell(options, files, dims, T, cell)) continue;
    if (item.whole) {
      RangeProgress progress;
      std::string values;
      std::string maxEigValues;
      TableCell maxEig;
      cell = RunTableCell(options.design, dims, T, options.N, options.workers, clock, progress,
                          options.keepValues ? &values : nullptr, wantsMaxEig ? &maxEig : nullptr,
                          options.keepValues ? &maxEigValues : nullptr);
      KeepCell(options, files, cell, values, wantsMaxEig ? &maxEig : nullptr, maxEigValues);
      ++computed;
      continue;
    }
    if (CheckCellShard(options, files, dims, T, item.range).empty() &&
        (!wantsMaxEig || CheckCellShard(options, files, dims, T, item.range, nullptr, ShardOf::MaxEig).empty())) {
      continue;
    }
    RangeProgress progress;
    std::string values;
    std::string maxEigValues;
    TableCell refused =
        RunTableCellSpan(options.design, dims, T, options.N, {item.range.First, item.range.Last}, options.workers,
                         clock, progress, values, wantsMaxEig ? &maxEigValues : nullptr);
    ++computed;
    if (!refused.skipped.empty()) {
      // The job check or a singular matrix refuses the whole cell.
      TableCell refusedMaxEig = refused;
      KeepCell(options, files, refused, {}, wantsMaxEig ? &refusedMaxEig : nullptr);
      continue;
    }
    if (wantsMaxEig) WriteShard(options, files, dims, T, item.range, maxEigValues, ShardOf::MaxEig);
    WriteShard(options, files, dims, T, item.range, values, ShardOf::Values);
  }
  return computed;
}

std::vector<std::string> CollectSweep(const SweepOptions& options, const std::vector<SweepTask>& tasks,
                                      FileService& files, Clock& clock, Table& table) {
  MakeCellsDirectory(options, files);
  const bool wantsMaxEig = WantsMaxEig(options);
  const std::vector<std::pair<int, int>> cells = GridCells(options);
  // The ranges of each split cell and the tasks they are in.
  std::map<std::size_t, std::vector<std::pair<RepRange, std::size_t>>> ranges;
  std::vector<std::size_t> wholeTask(cells.size(), tasks.size());
  for (std::size_t t = 0; t < tasks.size(); ++t) {
    for (const TaskItem& item : tasks[t].items) {
      if (item.whole) {
        wholeTask[item.cell] = t;
      } else {
        ranges[item.cell].emplace_back(item.range, t);
      }
    }
  }
  // The unfinished tasks, in their order, each with the first reason found.
  std::map<std::size_t, std::string> unfinished;
  const auto taskMissing = [&](std::size_t t, const std::string& why) { unfinished.emplace(t, why); };
  // The split cells whose shards are all there, with their values.
  struct AssembledCell {
    std::size_t cell = 0;
    std::string values;
    std::string maxEigValues;
  };
  std::vector<AssembledCell> assembled;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const auto [dims, T] = cells[c];
    TableCell cell;
    if (KeptCell(options, files, dims, T, cell)) continue;
    if (wholeTask[c] < tasks.size()) {
      taskMissing(wholeTask[c], "the cell file of p-r " + std::to_string(dims) + ", T " + std::to_string(T) +
                                    " is missing or not of this sweep");
      continue;
    }
    std::string values;
    std::string maxEigValues;
    bool whole = true;
    for (const auto& [range, t] : ranges[c]) {
      std::string part;
      std::string maxEigPart;
      std::string problem = CheckCellShard(options, files, dims, T, range, &part);
      if (problem.empty() && wantsMaxEig) {
        problem = CheckCellShard(options, files, dims, T, range, &maxEigPart, ShardOf::MaxEig);
      }
      if (!problem.empty()) {
        taskMissing(t, problem);
        whole = false;
        continue;
      }
      values += part;
      maxEigValues += maxEigPart;
    }
    if (whole) assembled.push_back({c, std::move(values), std::move(maxEigValues)});
  }
  if (!unfinished.empty()) {
    std::vector<std::string> missing;
    missing.reserve(unfinished.size());
    for (const auto& [t, why] : unfinished) missing.push_back(TaskWords(options, tasks, t) + " (" + why + ")");
    return missing;
  }
  for (const AssembledCell& a : assembled) {
    const auto [dims, T] = cells[a.cell];
    TableCell maxEig;
    TableCell cell = TableCellOfValues(options.design, dims, T, options.N, a.values,
                                       wantsMaxEig ? &a.maxEigValues : nullptr, &maxEig);
    KeepCell(options, files, cell, a.values, wantsMaxEig ? &maxEig : nullptr, a.maxEigValues);
  }
  // Every cell is kept now: the sweep runs none and writes the table files.
  table = RunSweep(options, files, clock);
  return {};
}

}  // namespace mirvo

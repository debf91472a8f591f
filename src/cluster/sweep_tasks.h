#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cluster/shards.h"

namespace mirvo {

// One cell of a sweep as the split sees it: its repetitions and the time
// they take, in any unit common to all cells.
struct SweepCellWork {
  std::int32_t N = 0;
  double cost = 0;
};

// A part of a task: a whole cell, or a range of the repetitions of one.
struct TaskItem {
  std::size_t cell = 0;  // the index in the cells given to SplitSweep
  bool whole = true;
  RepRange range;  // the repetitions when not whole

  friend bool operator==(const TaskItem&, const TaskItem&) = default;
};

// One task: the items one command runs, one after the other.
struct SweepTask {
  std::vector<TaskItem> items;
};

// The sweep split into `tasks` tasks of nearly equal cost (fewer when a
// cell has fewer repetitions than its share of tasks): the cells in order
// are cut at equal shares of their total cost, so that a task is the rest
// of the cell it begins in, the cells after it, and the start of the cell
// it ends in. A cut closer than 5 % of a share to a cell's edge moves to
// the edge, so that no task holds a sliver of a cell and every task lies
// within 10 % of its share. Every cell lies in the tasks once: whole, or as
// ranges covering 1..N. The split depends on the cells and `tasks` alone,
// so every element of a job array and the collect step find the same.
std::vector<SweepTask> SplitSweep(const std::vector<SweepCellWork>& cells, int tasks);

}  // namespace mirvo

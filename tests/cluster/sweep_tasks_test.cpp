#include "cluster/sweep_tasks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

// The cost of a table cell grows with T and p-r; these are grids as people
// ask for them, and extremes.
std::vector<SweepCellWork> Grid(const std::vector<int>& dims, const std::vector<int>& lengths, std::int32_t N) {
  std::vector<SweepCellWork> cells;
  for (int d : dims) {
    for (int T : lengths) cells.push_back({N, static_cast<double>(N) * T * (2.2 * d + 0.1 * d * d) + 800.0 * N});
  }
  return cells;
}

// Every cell once: whole in one task, or in ranges that cover 1..N once.
void ExpectEveryCellOnce(const std::vector<SweepCellWork>& cells, const std::vector<SweepTask>& tasks,
                         const std::string& row) {
  std::vector<int> wholeCount(cells.size(), 0);
  std::vector<std::vector<RepRange>> ranges(cells.size());
  for (const SweepTask& task : tasks) {
    ASSERT_FALSE(task.items.empty()) << row;
    for (const TaskItem& item : task.items) {
      ASSERT_LT(item.cell, cells.size()) << row;
      if (item.whole) {
        ++wholeCount[item.cell];
      } else {
        ranges[item.cell].push_back(item.range);
      }
    }
  }
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (ranges[c].empty()) {
      EXPECT_EQ(wholeCount[c], 1) << row << " cell " << c;
    } else {
      EXPECT_EQ(wholeCount[c], 0) << row << " cell " << c;
      EXPECT_TRUE(CheckCoverage(ranges[c], cells[c].N).Complete()) << row << " cell " << c;
      EXPECT_GE(ranges[c].size(), 2u) << row << " cell " << c;
    }
  }
}

TEST(SplitSweep, CoversEveryCellOnceInAboutTheTasksAsked) {
  struct Case {
    std::string name;
    std::vector<SweepCellWork> cells;
    int tasks;
    std::size_t fewest, most;  // the tasks that may come out
  };
  const std::vector<SweepCellWork> table = Grid({1, 2, 3, 4, 5, 6}, {50, 100, 200, 400, 800}, 1000000);
  const Case cases[] = {
      {"one cell, many tasks", Grid({3}, {400}, 1000000), 64, 64, 64},
      {"one cell, one task", Grid({3}, {400}, 1000000), 1, 1, 1},
      {"a table in fewer tasks than cells", table, 8, 8, 8},
      {"a table in as many tasks as cells", table, 30, 30, 30},
      {"a table in many tasks", table, 200, 200, 200},
      {"a table in the tasks of a large array", table, 2000, 2000, 2000},
      {"equal cells, one each", std::vector<SweepCellWork>(12, SweepCellWork{1000, 5.0}), 12, 12, 12},
      {"equal cells, two to a task", std::vector<SweepCellWork>(12, SweepCellWork{1000, 5.0}), 6, 6, 6},
      // A cell is never cut finer than one repetition.
      {"more tasks than repetitions", {{3, 100.0}}, 10, 3, 3},
      {"cells that cost nothing", std::vector<SweepCellWork>(5, SweepCellWork{10, 0.0}), 3, 1, 5},
      {"no task asked", table, 0, 1, 1},
  };
  for (const Case& c : cases) {
    const std::vector<SweepTask> tasks = SplitSweep(c.cells, c.tasks);
    ExpectEveryCellOnce(c.cells, tasks, c.name);
    EXPECT_GE(tasks.size(), c.fewest) << c.name;
    EXPECT_LE(tasks.size(), c.most) << c.name;
  }
  EXPECT_TRUE(SplitSweep({}, 5).empty());
}

// The largest task decides when a sweep on many nodes ends: none may hold
// much more than its share, none much less, and no task holds a sliver of
// a cell.
TEST(SplitSweep, EveryTaskNearItsShare) {
  const struct {
    std::string name;
    std::vector<SweepCellWork> cells;
  } grids[] = {
      {"p-r 1 to 12", Grid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {50, 100, 200, 400, 800}, 100000)},
      {"p-r 1 to 6 at N = 10^6", Grid({1, 2, 3, 4, 5, 6}, {50, 100, 200, 400, 800}, 1000000)},
      {"one large cell among small ones", {{1000, 1.0}, {1000, 1.0}, {100000, 500.0}, {1000, 1.0}}},
  };
  for (const auto& grid : grids) {
    double total = 0;
    for (const SweepCellWork& cell : grid.cells) total += cell.cost;
    for (const int k : {3, 10, 12, 47, 60, 240}) {
      const std::vector<SweepTask> tasks = SplitSweep(grid.cells, k);
      ASSERT_EQ(tasks.size(), static_cast<std::size_t>(k)) << grid.name;
      for (const SweepTask& task : tasks) {
        double cost = 0;
        for (const TaskItem& item : task.items) {
          const SweepCellWork& cell = grid.cells[item.cell];
          const double part = item.whole ? cell.cost : cell.cost * static_cast<double>(item.range.Count()) / cell.N;
          if (!item.whole) {
            EXPECT_GE(part, 0.04 * total / k) << grid.name << ", " << k << " tasks: a sliver";
          }
          cost += part;
        }
        EXPECT_LE(cost, 1.1 * total / k) << grid.name << ", " << k << " tasks";
        // A task below its share is one whose cells are too small to cut.
        EXPECT_GE(cost, 0.9 * total / k) << grid.name << ", " << k << " tasks";
      }
    }
  }
}

}  // namespace
}  // namespace mirvo

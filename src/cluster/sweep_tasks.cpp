#include "cluster/sweep_tasks.h"

#include <algorithm>
#include <cmath>

namespace mirvo {
namespace {

// A task boundary: after repetition `rep` of cell `cell` (0: before the
// cell, so that (c, N) is written (c + 1, 0)).
struct Cut {
  std::size_t cell = 0;
  std::int32_t rep = 0;

  friend bool operator==(const Cut&, const Cut&) = default;
  friend bool operator<(const Cut& a, const Cut& b) { return a.cell != b.cell ? a.cell < b.cell : a.rep < b.rep; }
};

// A boundary closer than this share of a task to a cell's edge moves to the
// edge, so that no task holds a sliver of a cell: a task then lies within
// 2 x 5 % of its share.
constexpr double Snap = 0.05;

}  // namespace

std::vector<SweepTask> SplitSweep(const std::vector<SweepCellWork>& cells, int tasks) {
  std::vector<SweepTask> split;
  if (cells.empty()) return split;
  std::vector<double> start(cells.size() + 1, 0.0);
  for (std::size_t c = 0; c < cells.size(); ++c) start[c + 1] = start[c] + std::max(cells[c].cost, 0.0);
  const double total = start.back();
  const int parts = std::max(tasks, 1);
  const double share = total / parts;
  // The boundaries at equal shares of the work along the cells in order.
  std::vector<Cut> cuts = {{0, 0}, {cells.size(), 0}};
  std::size_t c = 0;
  for (int k = 1; k < parts && share > 0; ++k) {
    const double at = share * k;
    while (c + 1 < cells.size() && start[c + 1] <= at) ++c;
    const double cost = start[c + 1] - start[c];
    const std::int32_t N = std::max(cells[c].N, 1);
    if (at - start[c] < Snap * share || cost <= 0) {
      cuts.push_back({c, 0});
    } else if (start[c + 1] - at < Snap * share) {
      cuts.push_back({c + 1, 0});
    } else {
      const auto rep = static_cast<std::int32_t>(std::llround((at - start[c]) / cost * N));
      cuts.push_back(rep <= 0 ? Cut{c, 0} : rep >= N ? Cut{c + 1, 0} : Cut{c, rep});
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  // Each task: the rest of the cell it begins in, the cells between, and
  // the start of the cell it ends in.
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const Cut from = cuts[k];
    const Cut to = cuts[k + 1];
    SweepTask task;
    for (std::size_t cell = from.cell; cell <= to.cell && cell < cells.size(); ++cell) {
      const std::int32_t first = cell == from.cell ? from.rep + 1 : 1;
      const std::int32_t last = cell == to.cell ? to.rep : cells[cell].N;
      if (last < first) continue;
      const bool whole = first == 1 && last == cells[cell].N;
      task.items.push_back(TaskItem{cell, whole, whole ? RepRange{} : RepRange{first, last}});
    }
    if (!task.items.empty()) split.push_back(std::move(task));
  }
  return split;
}

}  // namespace mirvo

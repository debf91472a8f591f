/*
 * Cuts a sweep into tasks in one walk over the cells: a costly cell is divided by its repetitions,
 * while the others gather in an open task that is closed when it is full, when a costly cell
 * comes, or at the end.
 */
#include "cluster/sweep_tasks.h"

#include <algorithm>
#include <cmath>

namespace mirvo {

std::vector<SweepTask> SplitSweep(const std::vector<SweepCellWork>& cells, int tasks) {
  std::vector<SweepTask> split;
  double total = 0;
  for (const SweepCellWork& cell : cells) total += std::max(cell.cost, 0.0);
  const double share = total / std::max(tasks, 1);
  SweepTask packed;
  double packedCost = 0;
  const auto closePacked = [&] {
    if (!packed.items.empty()) split.push_back(std::move(packed));
    packed = SweepTask{};
    packedCost = 0;
  };
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const double cost = std::max(cells[c].cost, 0.0);
    if (share > 0 && cost > 1.5 * share && cells[c].N > 1) {
      closePacked();
      // Costs 10, 1 and 1 with 3 tasks give a share of 4, so the first cell gets round(2.5) = 3
      // parts, or fewer if its N is smaller.
      const auto parts = static_cast<int>(std::min(std::round(cost / share), static_cast<double>(cells[c].N)));
      for (const RepRange& range : SplitRepetitions(cells[c].N, parts)) {
        split.push_back(SweepTask{{TaskItem{c, false, range}}});
      }
      continue;
    }
    // A cell that would take the task past its share starts the next one.
    if (!packed.items.empty() && packedCost + cost > share * 1.0001) closePacked();
    packed.items.push_back(TaskItem{c, true, {}});
    packedCost += cost;
  }
  closePacked();
  return split;
}

}  // namespace mirvo

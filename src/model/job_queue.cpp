/*
 * Keeps job names packed at the front of a fixed array, oldest first, so removal shifts the later
 * names down.
 */
#include "model/job_queue.h"

#include <stdexcept>
#include <utility>

namespace mirvo {

bool QueueAdd(JobList& list, const std::string& name) {
  if (list.count >= QueueCapacity) return false;
  list.entries[list.count] = name;
  ++list.count;
  return true;
}

void QueueDelete(JobList& list, int p) {
  if (p < 1 || p > list.count) return;
  for (int k = p; k < list.count; ++k) {
    list.entries[static_cast<std::size_t>(k - 1)] = std::move(list.entries[static_cast<std::size_t>(k)]);
  }
  --list.count;
  // This slot is either moved from, with unspecified content, or still holds the deleted last
  // name.
  list.entries[list.count].clear();
}

std::string QueueTakeFirst(JobList& list) {
  if (list.count == 0) throw std::out_of_range("QueueTakeFirst on an empty list");
  // Copied, since Entry returns a reference into the slot that QueueDelete overwrites.
  std::string first = list.Entry(1);
  QueueDelete(list, 1);
  return first;
}

}  // namespace mirvo

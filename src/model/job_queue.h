#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/job_model.h"

namespace mirvo {

// A list of at most QueueCapacity job names, entries numbered 1..count.
struct JobList {
  std::uint8_t count = 0;
  std::array<std::string, QueueCapacity> entries;

  const std::string& Entry(int i) const { return entries.at(static_cast<std::size_t>(i - 1)); }
};

// Adds the name as the new last entry; no test for duplicates or for an
// empty name. A full list (30 entries) stays unchanged and the result is
// false: the caller that owns a screen then shows message 14, which this
// layer has no screen to show.
bool QueueAdd(JobList& list, const std::string& name);

// Removes entry p, the later entries moving up by one; p = 0 or p above the
// count does nothing.
void QueueDelete(JobList& list, int p);

// Entry 1, removed from the list. The list must not be empty
// (std::out_of_range otherwise).
std::string QueueTakeFirst(JobList& list);

}  // namespace mirvo

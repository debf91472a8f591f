#pragma once

#include <string>

#include "run/program_state.h"

namespace mirvo {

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

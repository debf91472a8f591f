#pragma once

#include <cstdint>

#include "model/job_model.h"

namespace mirvo {

struct ProgramState;

// Page 3a, "Page 3a  *  Mixed Drift": edits the line pieces of one Mixed
// drift function in place. Choosing a piece shows it in the "Input Of" box,
// waits for a key and then asks its y1, x2 and y2; an end below 1.00 on the
// last piece adds a flat piece up to 1.00, an end at 1.00 removes the
// pieces after it. Left by '0' through ConfirmNonZeroFunction, which may
// lower the group's count.
void MixedDriftPage(ProgramState& state, DriftFunction& f, std::int32_t& count);

// True when the page may be left: at once when some piece has a y1 or y2
// other than 0; otherwise after warning 9 and a key, Esc keeping the page
// (false) and any other key lowering the count by one (true).
bool ConfirmNonZeroFunction(ProgramState& state, const DriftFunction& f, std::int32_t& count);

}  // namespace mirvo

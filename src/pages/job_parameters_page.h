#pragma once

#include <cstdint>

#include "model/job_model.h"
#include "engine/value_file.h"

namespace mirvo {

struct ProgramState;

// The value file "ERASE.ME" needs 14 bytes per value (one value's text and
// its separator) plus room for the rest of the run's files.
inline constexpr std::int64_t ValueFileBytesPerValue = static_cast<std::int64_t>(ValueWidth);
inline constexpr std::int64_t ValueFileReserve = 48000;

// Bytes of free space a job of N repetitions needs; 64-bit, so no N
// overflows it.
std::int64_t RequiredFreeSpace(std::int32_t N);

// Page 2, "Page 2  *  Edit a Job": the job's scalar parameters, edited one at
// a time and checked as a whole every time the page is drawn. Left only by
// "0. Accept" while no error stands on the message line.
void JobParametersPage(ProgramState& state);

// The checks of the drawn page, in their order; the last failing one is
// the message that stays on the line, and state.InputAccepted tells whether
// the page may be left. When the free space is short a leftover "ERASE.ME"
// is deleted and the space asked for again.
void CheckJobParameters(ProgramState& state);

}  // namespace mirvo

#pragma once

#include <string>

#include "run/program_state.h"

namespace mirvo {

// Prepares a queued job's run: ReadJobForRun into state.Model, the quantile
// table and QuantileLast, JobStart from the clock, then CheckJobForRun.
// Empty when the job is ready to run, else why it must be skipped.
std::string LoadJobForRun(ProgramState& state, const std::string& name);

}  // namespace mirvo

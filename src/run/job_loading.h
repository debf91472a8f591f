#pragma once

#include <string>

#include "platform/error.h"
#include "engine/sim_model.h"
#include "run/run_context.h"

namespace mirvo {

// Prepares a queued job's run: ReadJobForRun into `model`, the quantile
// table and QuantileLast, JobStart from the context's clock, then
// CheckJobForRun. Ok when the job is ready to run, else a Refused error
// saying why it must be skipped. What the job file leaves unsaid stays as
// the model's previous job left it.
Status LoadJobForRun(RunContext& context, const std::string& name, SimModel& model);

}  // namespace mirvo

#pragma once

#include <string>

#include "engine/sim_model.h"
#include "platform/files/file_service.h"
#include "run/program_state.h"

namespace mirvo {

// Writes the job file name + ".IN" from state.Job (WriteJobSpec), then
// queues the name on state.JobQueue. False when the queue was full (the
// file stays written; a caller with a screen shows message 14).
bool WriteJobFile(ProgramState& state, const std::string& name);

// Whether a job held in a model can run: the limits of ReadJobForRun on the
// model's values, then what the engine's fixed sizes need. A hand-edited job file can hold
// anything; one that fails is not run. Empty when the job can run, else
// the reason in one line, for the page that queues jobs and for the skip
// line of a run.
std::string CheckJobForRun(const SimModel& model, int pieceCount);

// What the engine's fixed sizes need, on a job that ReadJobForRun read (and
// so checked against the limits already).
std::string CheckNarrowedJob(const SimModel& model);

// ReadJobForRun into a model of its own, then CheckJobForRun: empty when the
// file name + ".IN" would run.
std::string CheckJobFile(FileService& files, const std::string& name);

}  // namespace mirvo

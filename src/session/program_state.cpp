/*
 * Connects the one state record to the job and queue functions, handing each the parts it works
 * on.
 */
#include "session/program_state.h"

#include "run/job_admission.h"
#include "run/queue_pass.h"

namespace mirvo {

void SetDefaults(ProgramState& state) {
  SetJobDefaults(state.Job);
  state.JobQueue.count = 0;
  state.DoneList.count = 0;
}

RunContext RunContextOf(ProgramState& state) { return {state.platform.files, state.platform.clock, state.Workers}; }

int RunQueuedJobs(ProgramState& state, QueueDisplay& display) {
  RunContext context = RunContextOf(state);
  return RunQueuePass(context, state.Model, state.JobQueue, state.DoneList, display);
}

bool WriteAndQueueJob(ProgramState& state, const std::string& name) {
  // The file comes first, so if writing it throws, the name is not queued without its file.
  WriteJobFile(state.platform.files, state.Job, name);
  return QueueAdd(state.JobQueue, name);
}

}  // namespace mirvo

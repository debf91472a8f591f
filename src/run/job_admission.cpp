#include "run/job_admission.h"

#include "engine/replication.h"
#include "formats/job_file.h"
#include "model/job_queue.h"

namespace mirvo {
bool WriteJobFile(ProgramState& state, const std::string& name) {
  WriteJobSpec(state.platform.files, state.Job, name);
  return QueueAdd(state.JobQueue, name);
}

std::string CheckJobForRun(const SimModel& model, int pieceCount) {
  if (std::string problem = CheckJobLimits(model, pieceCount); !problem.empty()) return problem;
  return CheckNarrowedJob(model);
}

std::string CheckNarrowedJob(const SimModel& model) {
  if (!FitsEngine(model)) return "the job does not fit the simulation's fixed sizes";
  return {};
}

std::string CheckJobFile(FileService& files, const std::string& name) {
  SimModel model;
  int pieceCount = 0;
  std::string problem = ReadJobForRun(files, name, model, pieceCount);
  if (!problem.empty()) return problem;
  return CheckNarrowedJob(model);
}

}  // namespace mirvo

#include "run/job_loading.h"

#include "formats/job_file.h"
#include "run/job_admission.h"
#include "summary/moments_quantiles.h"

namespace mirvo {

std::string LoadJobForRun(ProgramState& state, const std::string& name) {
  SimModel& model = state.Model;
  int pieceCount = 0;
  std::string problem = ReadJobForRun(state.platform.files, name, model, pieceCount);
  if (!problem.empty()) return problem;
  model.QuantileLast = StandardQuantileLast;
  model.QuantileProbs = StandardQuantileProbs;
  model.JobStart = state.platform.clock.Now();
  return CheckNarrowedJob(model);
}

}  // namespace mirvo

#include "run/job_admission.h"

#include "engine/replication.h"
#include "formats/job_file.h"
#include "model/job_queue.h"

namespace mirvo {
namespace {

std::string WithNumber(const char* before, long long value, const char* after) {
  return std::string(before) + std::to_string(value) + after;
}

}  // namespace

bool WriteJobFile(ProgramState& state, const std::string& name) {
  WriteJobSpec(state.platform.files, state.Job, name);
  return QueueAdd(state.JobQueue, name);
}

std::string CheckJobForRun(const SimModel& model, int pieceCount) {
  if (pieceCount < 1 || pieceCount > DimLinepiece) return "line 2 begins with neither \"*\" nor a digit 1 to 7";
  if (model.T < MinSampleLength || model.T > MaxSampleLength) {
    return WithNumber("T = ", model.T, " lies outside 2 to 800");
  }
  if (model.NonStat < 1) return "p-r = 0, it must be at least 1";
  // From the counts themselves: the 8-bit sum in WalkCount may have wrapped.
  const int walks = model.NonStat + model.CondVarCount;
  if (walks > MaxWalkCount) {
    return WithNumber("p-r plus the conditional variables make ", walks, " random walks, at most 17 fit");
  }
  if (model.UnResCount > DriftGroupSize) {
    return WithNumber("", model.UnResCount, " drift functions with UnRestricted parameter, at most 3 fit");
  }
  if (model.UnResCount > model.NonStat) {
    return WithNumber("", model.UnResCount, " drift functions with UnRestricted parameter exceed p-r = ") +
           std::to_string(model.NonStat);
  }
  if (model.ResCount > DriftGroupSize) {
    return WithNumber("", model.ResCount, " drift functions with Restricted parameter, at most 3 fit");
  }
  for (int f = 1; f <= DriftFunctionCount; ++f) {
    const bool unrestricted = f <= DriftGroupSize;
    const int number = unrestricted ? f : f - DriftGroupSize;
    if (number > (unrestricted ? model.UnResCount : model.ResCount)) continue;
    const CompactDrift& drift = DriftInFileOrder(model, f);
    const std::string name = DriftFunctionName(f);
    int previous = 0;
    for (int p = 1; p <= DimLinepiece; ++p) {
      const int x2 = drift.Piece(p).x2;
      if (x2 == 0) continue;
      const std::string where = name + ", piece " + std::to_string(p) + ": ";
      if (x2 < 0 || x2 > 100) return where + WithNumber("x2 = ", x2, " lies outside 1 to 100");
      if (x2 < previous) return where + WithNumber("x2 = ", x2, " lies before the end of the piece before, ") +
                                std::to_string(previous);
      previous = x2;
    }
    // A function with no piece in use is dropped by the run; one in use
    // must reach the end of the sample.
    if (previous != 0 && previous != 100) return name + WithNumber(" ends at ", previous, ", not at 100");
  }
  if (!FitsEngine(model)) return "the job does not fit the simulation's fixed sizes";
  return {};
}

std::string CheckJobFile(FileService& files, const std::string& name) {
  SimModel model;
  int pieceCount = 0;
  std::string problem = ReadJobForRun(files, name, model, pieceCount);
  if (!problem.empty()) return problem;
  return CheckJobForRun(model, pieceCount);
}

}  // namespace mirvo

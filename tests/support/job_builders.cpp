#include "support/job_builders.h"

#include "formats/job_file.h"
#include "support/memory_platform.h"

namespace mirvo {

DriftFunction Drift(std::initializer_list<LinePiece> pieces) {
  DriftFunction f;
  int k = 1;
  for (const LinePiece& p : pieces) f.Piece(k++) = p;
  return f;
}

std::string JobFileOf(const JobSpec& job) {
  MemoryPlatform scratch;
  scratch.state.Job = job;
  WriteJobFile(scratch.state, "X");
  return scratch.files.Contents("X.IN");
}

std::string JobFileOf(std::int32_t n, std::int32_t t, std::int32_t nonStat) {
  JobSpec job;
  job.N = n;
  job.T = t;
  job.NonStat = nonStat;
  return JobFileOf(job);
}

}  // namespace mirvo

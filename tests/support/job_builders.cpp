#include "support/job_builders.h"

#include "formats/job_file.h"
#include "run/job_admission.h"
#include "support/golden_file.h"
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
  WriteAndQueueJob(scratch.state, "X");
  return scratch.files.Contents("X.IN");
}

std::string JobFileOf(std::int32_t n, std::int32_t t, std::int32_t nonStat) {
  JobSpec job;
  job.N = n;
  job.T = t;
  job.NonStat = nonStat;
  return JobFileOf(job);
}

std::string WithLine(std::string file, int line, const std::string& text) {
  std::size_t start = 0;
  for (int k = 1; k < line; ++k) start = file.find("\r\n", start) + 2;
  const std::size_t end = file.find("\r\n", start);
  return file.replace(start, end - start, text);
}

std::string DefaultFileWithLine(int line, const std::string& text) {
  return WithLine(testing::ReadGolden("files/SIM.IN"), line, text);
}

}  // namespace mirvo

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/job_model.h"
#include "engine/replication_loop.h"
#include "model/summary.h"

namespace mirvo {

// A drift function as a caller outside the program gives it: its pieces
// (y1, x2, y2) in the job file's hundredths, at most DimLinepiece of them.
// Wider than the job record's fields, so that a value that would not fit is
// refused rather than cut to its low bits.
using PieceList = std::vector<std::array<std::int64_t, 3>>;

// A job as a caller outside the program describes it: the drift functions
// in use, nothing beyond them.
struct JobParts {
  bool FixedStart = true;
  std::int64_t N = 10000;
  std::int64_t T = 400;
  std::int64_t NonStat = 1;
  std::int64_t CondVarCount = 0;
  std::vector<PieceList> UnResDrift;
  std::vector<PieceList> ResDrift;
};

// The job record of the parts. Every value must lie in the range of the
// accepted job (N 0 to 1,000,000, T 2 to 800, p-r 1 to 17, at most 17
// conditional variables, 3 functions per group, 7 pieces, y1 and y2 from
// -100 to 100, x2 from 0 to 100); anything else throws
// std::invalid_argument with the reason in one line.
JobSpec MakeJob(const JobParts& parts);

// The parts of a job record: the functions 1 to the counts, each with its
// pieces up to the last one that holds a value.
JobParts PartsOf(const JobSpec& job);

// Whether the job would run, with the reasons the run gives: it is written
// as a job file, read back by the run's reader and checked by its check,
// and its drift functions in use must be linearly independent, as on the
// drift functions page. Throws std::invalid_argument with the reason.
void CheckJob(const JobSpec& job);

// The 21 lines of the job file of the record, as the program writes them.
std::string JobFileText(const JobSpec& job);

// The job record of a job file's contents, for a job that would run: the
// run's reader and check decide, so the reasons are those of "mirvo run";
// they refuse a value as written, before the run would cut it to its low bits.
// Throws std::invalid_argument with the reason.
JobSpec ReadJobText(const std::string& contents);

// What a run of a job gives back: the values of the value file as the
// summary reads them, and the summary with the counts the simulation kept.
struct JobRun {
  std::vector<float> Values;
  mirvo::Summary Summary;
  QuantileTable QuantileProbs{};
  std::int32_t N = 0;
  std::int32_t UnResCount = 0;  // after zero functions were dropped
  std::int32_t ResCount = 0;
  double TwiceStandardError = 0;  // 2 x sdv(Mean) of the result file
};

// Runs the job as "mirvo run" does, on `workers` threads, with the value file held in memory, and reads the
// values back (`values`) and summarises them (`summary`). Nothing is
// written to disk. `progress` hears the repetitions and may stop the run by
// throwing. A singular matrix throws ProgramExit with the run's report.
JobRun RunJob(const JobSpec& job, int workers, RunProgress& progress, bool values, bool summary);

}  // namespace mirvo

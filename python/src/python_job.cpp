/*
 * Converts a drift-function job between a caller's plain parts, the fixed-size job record and
 * job-file text, and checks or runs it. Checks and runs alike go through job-file text held in
 * memory, so they judge what the run's own reader makes of a job, not the record directly. Parts
 * become a record only after each value has passed its range check. A refusal found here leaves as
 * std::invalid_argument. The memory files, clock and screen are made anew inside the functions
 * that need them, so no state is kept between calls.
 */
#include "python_job.h"

#include <algorithm>
#include <stdexcept>

#include "formats/job_file.h"
#include "formats/result_file.h"
#include "platform/files/text_files.h"
#include "platform/files/memory_files.h"
#include "platform/files/system_clock.h"
#include "platform/screen/text_screen.h"
#include "run/job_admission.h"
#include "run/job_loading.h"
#include "run/program_state.h"
#include "engine/matrix_kernels.h"
#include "engine/replication.h"
#include "summary/moments_quantiles.h"

namespace mirvo {
namespace {

// The name under which a job lives in its memory directory; it is never
// shown, because nothing but the run's own lines would name it.
constexpr const char* MemoryJobName = "DESIGN";

// A run reads no keys.
class NoKeyboard : public Keyboard {
 public:
  std::uint8_t ReadKey() override { throw std::logic_error("a run reads no keys"); }
};

// The summary's "The data are being sorted" goes nowhere.
class QuietOutput : public TextOutput {
 public:
  void WriteText(std::string_view) override {}
  void WriteLineEnd() override {}
};

// The index counts from 0 and must stay below 3, the length of Ordinals; FillGroup checks the
// group's size before it asks for a name. FunctionName(false, 1) gives "the second drift function
// with Restricted parameter".
std::string FunctionName(bool unrestricted, std::size_t index) {
  static constexpr const char* Ordinals[] = {"first", "second", "third"};
  return std::string("the ") + Ordinals[index] + " drift function with " +
         (unrestricted ? "UnRestricted" : "Restricted") + " parameter";
}

void Refuse(const std::string& reason) { throw std::invalid_argument(reason); }

// Both ends are allowed. The comparison is made in 64 bits, so it has to come before a cast to 32
// bits: T = 801 against 2 to 800 is refused as "T = 801 lies outside 2 to 800".
void CheckRange(std::int64_t value, std::int64_t low, std::int64_t high, const std::string& name) {
  if (value < low || value > high) {
    Refuse(name + " = " + std::to_string(value) + " lies outside " + std::to_string(low) + " to " +
           std::to_string(high));
  }
}

void FillGroup(const std::vector<PieceList>& group, bool unrestricted, JobSpec& job) {
  // This has to come before the loop, because i indexes both the ordinals and the record's
  // function slots, which have no fourth place.
  if (group.size() > static_cast<std::size_t>(DriftGroupSize)) {
    Refuse(std::to_string(group.size()) + " drift functions with " + (unrestricted ? "UnRestricted" : "Restricted") +
           " parameter, at most 3 fit");
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    const PieceList& pieces = group[i];
    if (pieces.size() > static_cast<std::size_t>(DimLinepiece)) {
      Refuse(FunctionName(unrestricted, i) + " has " + std::to_string(pieces.size()) + " pieces, at most 7 fit");
    }
    // The caller's lists count from 0 while the record's functions and pieces count from 1, hence
    // the + 1 here and below. Pieces the caller leaves out keep the value a new record gives them.
    DriftFunction& f = unrestricted ? job.UnRes(static_cast<int>(i) + 1) : job.Res(static_cast<int>(i) + 1);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const std::string where = FunctionName(unrestricted, i) + ", piece " + std::to_string(p + 1) + ": ";
      CheckRange(pieces[p][0], MinDriftValue, MaxDriftValue, where + "y1");
      CheckRange(pieces[p][1], 0, 100, where + "x2");
      CheckRange(pieces[p][2], MinDriftValue, MaxDriftValue, where + "y2");
      f.Piece(static_cast<int>(p) + 1) =
          LinePiece{static_cast<std::int32_t>(pieces[p][0]), static_cast<std::int32_t>(pieces[p][1]),
                    static_cast<std::int32_t>(pieces[p][2])};
    }
  }
}

// Only trailing default pieces are dropped; one between two filled pieces stays, since removing it
// would shift the later ones. With pieces 1 and 3 filled, last ends at 3 and three pieces come
// back. A function without any filled piece gives an empty list.
PieceList PiecesOf(const DriftFunction& f) {
  int last = 0;
  for (int p = 1; p <= DimLinepiece; ++p) {
    if (f.Piece(p) != LinePiece{}) last = p;
  }
  PieceList pieces;
  for (int p = 1; p <= last; ++p) pieces.push_back({f.Piece(p).y1, f.Piece(p).x2, f.Piece(p).y2});
  return pieces;
}

// The run's reader and check on a job file's contents; the model is left as
// the run would start from it.
void CheckAsRun(const std::string& contents, SimModel& model, int& pieceCount) {
  MemoryFiles files;
  files.Put(JobFileName(MemoryJobName), contents);
  std::string problem = ReadJobForRun(files, MemoryJobName, model, pieceCount);
  // The check looks at the model only when the reading reported no problem, so a reading problem
  // is the one the caller hears of.
  if (problem.empty()) problem = CheckJobForRun(model, pieceCount);
  if (!problem.empty()) Refuse(problem);
}

// Linearly dependent unrestricted drift functions end a run before its
// first repetition; the preparation finds them the same way here.
void CheckPreparation(SimModel& model) {
  ManualClock clock;
  ObtainJobSeries(model);
  try {
    PrepareJob(model, clock);
  } catch (const SingularMatrix&) {
    // Refuse throws, so the release after the try block would not be reached from here; the series
    // has to be given back first.
    ReleaseJobSeries(model);
    Refuse("the drift functions with UnRestricted parameter are linearly dependent over T = " +
           std::to_string(model.T));
  }
  ReleaseJobSeries(model);
}

}  // namespace

// Checks ranges only, and the first value out of range ends it. Whether the functions are linearly
// independent is left to CheckJob.
JobSpec MakeJob(const JobParts& parts) {
  JobSpec job;
  job.FixedStart = parts.FixedStart ? 1 : 0;
  CheckRange(parts.N, 0, MaxRepetitions, "N");
  CheckRange(parts.T, MinSampleLength, MaxSampleLength, "T");
  CheckRange(parts.NonStat, 1, MaxNonStat, "p-r");
  CheckRange(parts.CondVarCount, 0, MaxWalkCount, "the number of conditional variables");
  job.N = static_cast<std::int32_t>(parts.N);
  job.T = static_cast<std::int32_t>(parts.T);
  job.NonStat = static_cast<std::int32_t>(parts.NonStat);
  job.CondVarCount = static_cast<std::int32_t>(parts.CondVarCount);
  FillGroup(parts.UnResDrift, true, job);
  FillGroup(parts.ResDrift, false, job);
  // These casts cannot cut anything, because FillGroup has already refused a group larger than the
  // record holds.
  job.UnResCount = static_cast<std::int32_t>(parts.UnResDrift.size());
  job.ResCount = static_cast<std::int32_t>(parts.ResDrift.size());
  return job;
}

JobParts PartsOf(const JobSpec& job) {
  JobParts parts;
  parts.FixedStart = job.FixedStart != 0;
  parts.N = job.N;
  parts.T = job.T;
  parts.NonStat = job.NonStat;
  parts.CondVarCount = job.CondVarCount;
  // The clamp keeps a record with a wrong count from reading beyond its slots: a count of 5 reads
  // functions 1 to 3, and -1 reads none.
  for (int i = 1; i <= std::clamp(job.UnResCount, 0, DriftGroupSize); ++i) {
    parts.UnResDrift.push_back(PiecesOf(job.UnRes(i)));
  }
  for (int i = 1; i <= std::clamp(job.ResCount, 0, DriftGroupSize); ++i) {
    parts.ResDrift.push_back(PiecesOf(job.Res(i)));
  }
  return parts;
}

std::string JobFileText(const JobSpec& job) {
  MemoryFiles files;
  TextScreen screen;
  NoKeyboard keyboard;
  ManualClock clock;
  // The writer takes a whole program state, so one is built around memory files; a request for a
  // key would throw instead of waiting.
  ProgramState state(Platform{screen, keyboard, files, clock, nullptr});
  state.Job = job;
  WriteJobFile(state, MemoryJobName);
  return files.Contents(JobFileName(MemoryJobName));
}

void CheckJob(const JobSpec& job) {
  SimModel model;
  int pieceCount = 0;
  CheckAsRun(JobFileText(job), model, pieceCount);
  CheckPreparation(model);
}

JobSpec ReadJobText(const std::string& contents) {
  SimModel model;
  int pieceCount = 0;
  CheckAsRun(contents, model, pieceCount);
  MemoryFiles files;
  files.Put(JobFileName(MemoryJobName), contents);
  JobSpec job;
  if (ReadJobFile(files, MemoryJobName, job) != JobFileRead) {
    // A file of fewer pieces per function than seven, which only the run's
    // reader takes: its values are those the run sees.
    job.FixedStart = model.FixedStart ? 1 : 0;
    job.N = model.N;
    job.T = model.T;
    job.NonStat = model.NonStat;
    job.UnResCount = model.UnResCount;
    job.ResCount = model.ResCount;
    job.CondVarCount = model.CondVarCount;
    // Every slot is copied, not just those within the counts, so nothing a failed ReadJobFile may
    // have put in a piece remains. The model's arrays count functions from 0, the record from 1.
    for (int i = 1; i <= DriftGroupSize; ++i) {
      for (int p = 1; p <= DimLinepiece; ++p) {
        const CompactPiece& u = model.UnResDrift[static_cast<std::size_t>(i - 1)].Piece(p);
        const CompactPiece& r = model.ResDrift[static_cast<std::size_t>(i - 1)].Piece(p);
        job.UnRes(i).Piece(p) = LinePiece{u.y1, u.x2, u.y2};
        job.Res(i).Piece(p) = LinePiece{r.y1, r.x2, r.y2};
      }
    }
  }
  // Comes after the copying above, because the preparation receives the model by a reference it
  // may write through.
  CheckPreparation(model);
  return job;
}

JobRun RunJob(const JobSpec& job, int workers, RunProgress& progress, bool values, bool summary) {
  MemoryFiles files;
  TextScreen screen;
  NoKeyboard keyboard;
  SystemClock clock;
  ProgramState state(Platform{screen, keyboard, files, clock, nullptr});
  state.Job = job;
  // The same memory files carry the job file to the loader and later the value file from the
  // simulation to the summary, so write, load, run and read must keep this order.
  WriteJobFile(state, MemoryJobName);
  const std::string problem = LoadJobForRun(state, MemoryJobName);
  if (!problem.empty()) Refuse(problem);
  SimModel& model = state.Model;
  RunReplications(model, files, clock, progress, workers);

  JobRun run;
  run.N = model.N;
  run.UnResCount = model.UnResCount;
  run.ResCount = model.ResCount;
  run.QuantileProbs = model.QuantileProbs;
  if (values) {
    // The values as the summary reads them: each six-decimal number of the
    // value file rounded once to single.
    TextReader in = OpenTextOrEnd(files, ValueFileName);
    // A negative N cast to size_t would ask for an enormous vector; the max turns it into an empty
    // one.
    run.Values.resize(static_cast<std::size_t>(std::max(model.N, 0)));
    for (float& v : run.Values) {
      // One number is expected per repetition, so a file that ends early fails here instead of
      // leaving zeros among the values.
      if (!in.ReadReal(v)) FileFailure(FileNumberError, "read", ValueFileName, "a value cannot be read");
    }
  }
  if (summary) {
    QuietOutput quiet;
    // The summary goes back to the value file itself, so it works the same whether or not the
    // values were asked for above.
    SummarizeValues(files, model.N, ValueFileName, model.QuantileLast, model.QuantileProbs, model.Summary, quiet,
                    workers);
    run.Summary = model.Summary;
    run.TwiceStandardError = TwiceStandardErrorOfMean(model.Summary.variance, model.N);
  }
  return run;
}

}  // namespace mirvo

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/text_files.h"
#include "platform/files/clock.h"
#include "platform/files/file_service.h"
#include "platform/text_output.h"
#include "sim/sim_model.h"

namespace mirvo {

// The value file: every job's values, rewritten for each job and left on
// disk.
inline constexpr const char* ValueFileName = "ERASE.ME";

// Where a run shows its progress. The interactive program writes the
// counter on its text screen; the batch command draws a progress bar.
class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // Before the first repetition: "Repetition no. " at column 50 of row 25.
  virtual void RepetitionsStarting(std::int32_t n) = 0;
  // After the values up to repetition rep are in the value file: the counter
  // at column 66. The sequential loop tells every repetition, the parallel
  // one every piece of repetitions it writes, in order.
  virtual void RepetitionDone(std::int32_t rep) = 0;
  // After the last repetition: a line end.
  virtual void RepetitionsEnded() = 0;
  // A fatal error ends the run: a line break, the text, a line break.
  virtual void RunFault(std::string_view text) = 0;
};

// The value of one repetition as the value file holds it: "%12.6f" and two
// blanks, 14 characters when it fits its field.
void WriteValue(TextOutput& out, float value);

// The environment setting that limits the threads of a run, and the most
// threads a run takes whatever is asked.
inline constexpr const char* ThreadsVariable = "MIRVO_THREADS";
inline constexpr int MaxWorkers = 256;

// A number of threads as the user writes it: a whole number from 1 to
// MaxWorkers, nothing else around it. Anything else gives 0.
int ParseThreadCount(std::string_view text);

// The processors this process may run on (at least 1).
int AvailableCores();

// The threads of a run: `requested` when above 0, else the environment
// setting's value (null when it is not set) when it is a valid count, else
// `cores`.
int ChooseWorkerCount(int requested, const char* environment, int cores);

// The repetitions a run computes and the file their values go to; by
// default all N of them to the value file. A part First..Last of the job
// gets the values those repetitions have in the job's value file, and the
// value file's line end only when Last is N, so that the files of
// consecutive parts, one after the other, are the job's value file.
struct RepetitionRange {
  std::int32_t First = 1;
  std::int32_t Last = -1;  // -1: N
  std::string FileName = ValueFileName;
  WriteMode Mode = WriteMode::Direct;
};

// Runs the job in the model: obtains its series, prepares it, writes the
// statistic of each of the N repetitions to the value file (one line, a CRLF
// at its end, 14 x N + 2 bytes) and releases the series. A singular matrix,
// in the preparation or in repetition k, keeps the k - 1 values written so
// far on disk, shows the fault and ends the program with exit code 20. A
// value file that cannot be created or written ends the program as well.
//
// The repetitions run on model.Workers threads (see ChooseWorkerCount):
// each worker takes pieces of consecutive repetitions, puts its generator at
// the first of them (the seed is read once, before the workers start), and
// the values reach the file in repetition order through a bounded set of
// pieces, so the value file is the same to the byte for any number of
// threads and memory stays the same for any N. Whatever thread meets a
// singular matrix, the lowest failing repetition decides.
//
// With a range, the progress counts the repetitions done within it, and a
// range that is empty or beyond 1..N throws std::out_of_range before
// anything is written.
void RunReplications(SimModel& model, FileService& files, Clock& clock, RunProgress& progress,
                     const RepetitionRange& range = {});

}  // namespace mirvo

#pragma once

#include <cstdint>
#include <string_view>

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
  // After repetition rep has written its value: the counter at column 66.
  virtual void RepetitionDone(std::int32_t rep) = 0;
  // After the last repetition: a line end.
  virtual void RepetitionsEnded() = 0;
  // A fatal error ends the run: a line break, the text, a line break.
  virtual void RunFault(std::string_view text) = 0;
};

// The value of one repetition as the value file holds it: "%12.6f" and two
// blanks, 14 characters when it fits its field.
void WriteValue(TextOutput& out, float value);

// Runs the job in the model: obtains its series, prepares it, writes the
// statistic of each of the N repetitions to the value file (one line, a CRLF
// at its end, 14 x N + 2 bytes) and releases the series. A singular matrix,
// in the preparation or in repetition k, keeps the k - 1 values written so
// far on disk, shows the fault and ends the program with exit code 20. A
// value file that cannot be created or written ends the program as well.
void RunReplications(SimModel& model, FileService& files, Clock& clock, RunProgress& progress);

}  // namespace mirvo

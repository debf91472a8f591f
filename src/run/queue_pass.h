#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/clock.h"
#include "platform/files/file_service.h"
#include "platform/text_output.h"
#include "model/job_queue.h"
#include "engine/replication_loop.h"
#include "engine/sim_model.h"
#include "run/run_context.h"

namespace mirvo {

// Where a pass over the queue shows what it does. The screen program writes
// everything on its text screen (ScreenQueueDisplay, in session/); the
// batch command sends the reports to standard output and its progress to
// standard error.
class QueueDisplay : public RunProgress {
 public:
  // The job's file has been read: its name and start time.
  virtual void JobStarted(const std::string& name, const DateTime& start) = 0;
  // Where "The data are being sorted" and the screen form of the report go.
  virtual TextOutput& Output() = 0;
  // A job that cannot run, in one line.
  virtual void JobSkipped(const std::string& line) = 0;
  // Another process runs a job in this directory; this one waits for it.
  virtual void WaitingForRun(const std::string& line) = 0;
};

// Plain text lines on a stdio stream; a line end is "\n".
class StreamOutput : public TextOutput {
 public:
  explicit StreamOutput(std::FILE* stream) : stream_(stream) {}
  void WriteText(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stream_); }
  void WriteLineEnd() override { std::fputc('\n', stream_); }
  std::FILE* Stream() const { return stream_; }

 private:
  std::FILE* stream_;
};

// The batch form: the reports' screen form on `out`, skipped jobs on `err`,
// and, when `showProgress` (standard error is a terminal), a progress bar
// per job on `err`, redrawn at most ten times a second. A bar left
// unfinished by any end (a fault, a termination signal) gets its line end,
// so that a report after it starts on a line of its own.
class BatchQueueDisplay : public QueueDisplay {
 public:
  BatchQueueDisplay(std::FILE* out, std::FILE* err, bool showProgress);
  ~BatchQueueDisplay() override;
  BatchQueueDisplay(const BatchQueueDisplay&) = delete;
  BatchQueueDisplay& operator=(const BatchQueueDisplay&) = delete;
  void JobStarted(const std::string& name, const DateTime& start) override;
  TextOutput& Output() override { return output_; }
  void JobSkipped(const std::string& line) override;
  void WaitingForRun(const std::string& line) override;
  void RepetitionsStarting(std::int32_t n) override;
  void RepetitionDone(std::int32_t rep) override;
  void RepetitionsEnded() override;
  void RunFault(std::string_view text) override;
  void Note(std::string_view line) override;

 private:
  using Moment = std::chrono::steady_clock::time_point;
  void DrawBar(std::int32_t done, Moment now);
  // Ends the bar's line if one is shown.
  void FinishBar();

  StreamOutput output_;
  std::FILE* err_;
  bool showProgress_;
  bool barShown_ = false;
  std::string name_;
  std::int32_t total_ = 0;
  std::int32_t done_ = 0;
  Moment started_{};
  Moment lastDrawn_{};
};

// One progress line of at most 79 characters: the job, a bar, repetitions
// done of n, the rate and the time left (or the time taken once done).
std::string FormatProgressBar(std::string_view name, std::int32_t done, std::int32_t n, double elapsedSeconds);

// The line that reports a job that cannot run.
std::string SkippedJobLine(const std::string& name, const std::string& reason);

// How far a job had come when a termination signal ended the pass.
enum class JobStage : std::uint8_t {
  Starting,   // its file read, no repetition under way
  Repeating,  // the value file is being written
  Sorting,    // the values are summarised
  Reporting,  // the result file and the report are written
};

struct StoppedJob {
  std::string name;
  JobStage stage = JobStage::Starting;
  std::int32_t done = 0;       // repetitions in the value file
  std::int32_t n = 0;          // repetitions of the job
  bool resultWritten = false;  // the result file has been replaced
};

// The one line on standard error, once the terminal is restored, that says
// what the signal stopped and in what state it left the files, e.g.
// "stopped during repetition 523 114 of SIM; SIM.OUT unchanged; ERASE.ME
// holds the values written so far". Counts are grouped by threes with
// blanks. A result file is only ever replaced whole, at the end of its job.
std::string StoppedRunLine(const StoppedJob& job);

// The file whose lock gives one process at a time the value file of the
// directory; it holds the name of the job that runs.
inline constexpr const char* RunLockFileName = ".ERASE.ME.lock";

// The line shown while another process runs job `holder` in the directory.
std::string WaitingLine(const std::string& holder);

// Takes the lock of RunLockFileName for the job `name`, waiting with
// WaitingLine on the display while another process holds it. A termination
// signal ends the wait and the program; a lock that cannot be taken throws
// the file's error (5).
std::unique_ptr<FileLock> LockRunDirectory(FileService& files, const std::string& name, QueueDisplay& display);

// A test hook, not for users: when the environment setting
// MIRVO_TEST_PAUSE_FD names an open socket, a pass writes one byte to it at
// two points of every job and then waits for one byte back: 'S' between
// the repetitions and the summary, 'R' right after the result file was
// renamed into place. Tests force the interleavings of two processes and
// of signals with it instead of hoping for them.
inline constexpr const char* PauseHookVariable = "MIRVO_TEST_PAUSE_FD";

// Step 1 of the main loop: runs every job queued when the pass begins, first
// in first out, through its job file (loaded into `model`), the
// replications, the summary and the result file, and adds it to `done`. A job whose file cannot be read
// or does not describe a job the program can run, whose result file cannot
// be made (its name too long for the file system), or whose value file
// would not fit on the disk is skipped with one line on the display and is
// not added to `done`; the pass goes on. Gives the number of jobs skipped.
// The queue is empty afterwards.
//
// The pass looks for a termination signal at named points, whatever the
// display: at a job's start, before its first repetition, after each
// repetition told, before and after the summary, before the result file's
// rename and once it is in place. A signal met during a job ends the
// program with StoppedRunLine as its report.
//
// Each job holds the lock of RunLockFileName from reading its job file to
// its result, so that two processes in one directory never share the value
// file; one that finds the lock taken says so on the display and waits (a
// termination signal ends the wait). The summary reads the values back
// through the value file's own open descriptor.
int RunQueuePass(RunContext& context, SimModel& model, JobList& queue, JobList& done, QueueDisplay& display);

}  // namespace mirvo

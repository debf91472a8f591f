#include "run/queue_pass.h"

#include <cmath>

#include "formats/job_file.h"
#include "formats/result_file.h"
#include "platform/screen/text_screen.h"
#include "platform/terminal/terminal_guard.h"
#include "model/job_queue.h"
#include "run/job_loading.h"
#include "summary/moments_quantiles.h"

namespace mirvo {
namespace {

constexpr int BarWidth = 20;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

std::string FormatDuration(double seconds) {
  const auto total = static_cast<long long>(std::llround(seconds));
  char buffer[32];
  if (total >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", total / 60, total % 60);
  }
  return buffer;
}

}  // namespace

void ShowJobStart(TextScreen& screen, const std::string& name, const DateTime& start) {
  screen.GotoXY(50, 23);
  screen.WriteText("This is the Job \"" + JobFileName(name) + "\"");
  screen.GotoXY(50, 24);
  screen.WriteInt(start.hour, 2);
  screen.WriteChar(':');
  screen.WriteInt(start.minute, 2);
  screen.WriteChar(':');
  screen.WriteInt(start.second, 2);
}


void ScreenQueueDisplay::JobStarted(const std::string& name, const DateTime& start) {
  ShowJobStart(screen_, name, start);
}

TextOutput& ScreenQueueDisplay::Output() { return screen_; }

void ScreenQueueDisplay::JobSkipped(const std::string& line) {
  screen_.WriteText(line);
  screen_.WriteLineEnd();
}

void ScreenQueueDisplay::RepetitionsStarting(std::int32_t) {
  screen_.GotoXY(50, 25);
  screen_.WriteText("Repetition no. ");
  // A job of a few milliseconds would otherwise end before the next throttled
  // push, and its job line and counter would never be seen where they stand.
  screen_.ShowNow();
}

void ScreenQueueDisplay::RepetitionDone(std::int32_t rep) {
  screen_.GotoXY(66, 25);
  screen_.WriteInt(rep, 6);
}

void ScreenQueueDisplay::RepetitionsEnded() {
  screen_.ShowNow();  // the final count, before the line end scrolls it up
  screen_.WriteLineEnd();
}

void ScreenQueueDisplay::RunFault(std::string_view text) {
  screen_.WriteLineEnd();
  screen_.WriteText(text);
  screen_.WriteLineEnd();
}

BatchQueueDisplay::BatchQueueDisplay(std::FILE* out, std::FILE* err, bool showProgress)
    : output_(out), err_(err), showProgress_(showProgress) {}

BatchQueueDisplay::~BatchQueueDisplay() { FinishBar(); }

void BatchQueueDisplay::JobStarted(const std::string& name, const DateTime&) {
  EndOnTerminationSignal();
  name_ = name;
}

void BatchQueueDisplay::JobSkipped(const std::string& line) {
  std::fprintf(err_, "%s\n", line.c_str());
  std::fflush(err_);
}

void BatchQueueDisplay::RepetitionsStarting(std::int32_t n) {
  total_ = n;
  done_ = 0;
  barShown_ = false;
  started_ = std::chrono::steady_clock::now();
  if (showProgress_) DrawBar(0, started_);
}

void BatchQueueDisplay::RepetitionDone(std::int32_t rep) {
  EndOnTerminationSignal();
  done_ = rep;
  if (!showProgress_) return;
  const Moment now = std::chrono::steady_clock::now();
  if (now - lastDrawn_ >= RedrawInterval) DrawBar(rep, now);
}

void BatchQueueDisplay::RepetitionsEnded() {
  if (!showProgress_) return;
  DrawBar(done_, std::chrono::steady_clock::now());
  std::fputc('\n', err_);
  std::fflush(err_);
  barShown_ = false;
}

void BatchQueueDisplay::RunFault(std::string_view) {
  // The fault's text reaches standard error through the program's end
  // report; the bar's line only has to be finished first.
  FinishBar();
}

void BatchQueueDisplay::FinishBar() {
  if (!barShown_) return;
  std::fputc('\n', err_);
  std::fflush(err_);
  barShown_ = false;
}

void BatchQueueDisplay::DrawBar(std::int32_t done, Moment now) {
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  // Standard output may be the same terminal: its report lines come first.
  std::fflush(output_.Stream());
  std::fprintf(err_, "\r%s\x1b[K", FormatProgressBar(name_, done, total_, elapsed).c_str());
  std::fflush(err_);
  lastDrawn_ = now;
  barShown_ = true;
}

std::string FormatProgressBar(std::string_view name, std::int32_t done, std::int32_t n, double elapsedSeconds) {
  const bool finished = done >= n;
  const double fraction = n > 0 ? static_cast<double>(done) / n : 1.0;
  const int filled = static_cast<int>(fraction * BarWidth);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(BarWidth - filled), '.');
  std::string rate = "     -/s";
  std::string time = finished ? "done in " + FormatDuration(elapsedSeconds) : "  -:-- left";
  if (done > 0 && elapsedSeconds > 0) {
    const double perSecond = done / elapsedSeconds;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%6.0f/s", perSecond);
    rate = buffer;
    if (!finished) time = FormatDuration((n - done) / perSecond) + " left";
  }
  char line[160];
  std::snprintf(line, sizeof line, "%-8.8s [%s] %7d/%-7d %s  %s", std::string(name).c_str(), bar.c_str(),
                static_cast<int>(done), static_cast<int>(n), rate.c_str(), time.c_str());
  std::string result = line;
  if (result.size() > 79) result.resize(79);
  return result;
}

std::string SkippedJobLine(const std::string& name, const std::string& reason) {
  return "Job \"" + JobFileName(name) + "\" skipped: " + reason;
}

int RunQueuePass(ProgramState& state, QueueDisplay& display) {
  FileService& files = state.platform.files;
  Clock& clock = state.platform.clock;
  SimModel& model = state.Model;
  int skipped = 0;
  const int jobs = state.JobQueue.count;
  for (int i = 1; i <= jobs; ++i) {
    const std::string name = QueueTakeFirst(state.JobQueue);
    const std::string problem = LoadJobForRun(state, name);
    if (!problem.empty()) {
      display.JobSkipped(SkippedJobLine(name, problem));
      ++skipped;
      continue;
    }
    display.JobStarted(name, model.JobStart);
    RunReplications(model, files, clock, display, state.Workers);
    SummarizeValues(files, model.N, ValueFileName, model.QuantileLast, model.QuantileProbs, model.Summary,
                    display.Output());
    WriteResults(files, clock, model, name, display.Output());
    QueueAdd(state.DoneList, name);
  }
  return skipped;
}

}  // namespace mirvo

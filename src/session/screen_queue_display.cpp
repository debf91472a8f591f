#include "session/screen_queue_display.h"

#include "platform/screen/text_screen.h"
#include "formats/job_file.h"

namespace mirvo {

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

void ScreenQueueDisplay::WaitingForRun(const std::string& line) {
  screen_.WriteText(line);
  screen_.WriteLineEnd();
  screen_.ShowNow();
}

void ScreenQueueDisplay::Note(std::string_view line) {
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

}  // namespace mirvo

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/clock.h"
#include "platform/text_output.h"
#include "run/queue_pass.h"

namespace mirvo {

class TextScreen;

// The job's two progress lines, at column 50 of rows 23 and 24: the text
// This is the Job "NAME.IN" and the start time h:m:s, each number in two
// columns.
void ShowJobStart(TextScreen& screen, const std::string& name, const DateTime& start);

// Everything on the text screen, whose whole area is the current window:
// the job's lines at column 50 of rows 23 and 24, the counter on row 25, the
// sorting line and the report at the cursor, scrolling the screen.
class ScreenQueueDisplay : public QueueDisplay {
 public:
  explicit ScreenQueueDisplay(TextScreen& screen) : screen_(screen) {}
  void JobStarted(const std::string& name, const DateTime& start) override;
  TextOutput& Output() override;
  void JobSkipped(const std::string& line) override;
  void WaitingForRun(const std::string& line) override;
  void RepetitionsStarting(std::int32_t n) override;
  void RepetitionDone(std::int32_t rep) override;
  void RepetitionsEnded() override;
  void RunFault(std::string_view text) override;
  void Note(std::string_view line) override;

 private:
  TextScreen& screen_;
};

}  // namespace mirvo

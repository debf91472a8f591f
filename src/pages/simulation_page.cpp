#include "pages/simulation_page.h"

#include <string>
#include <vector>

#include "platform/screen/text_screen.h"
#include "model/job_queue.h"
#include "formats/job_file.h"
#include "run/job_admission.h"
#include "toolkit/field_input.h"
#include "toolkit/messages.h"
#include "toolkit/screen_toolkit.h"
#include "session/program_state.h"
#include "pages/help_viewer.h"

namespace mirvo {

namespace {

constexpr std::uint8_t SimulationHelpPage = 6;

// The add box, the delete box and the lines under them that say why a job
// file was refused (their window is the add box's width and reaches down
// to the row above "?  Help", room for the longest reason).
constexpr std::uint8_t AddBoxX = 5, AddBoxY = 15, AddBoxWidth = 35;
constexpr std::uint8_t DeleteBoxX = 10, DeleteBoxY = 15, DeleteBoxWidth = 25;
constexpr std::uint8_t ReasonX = 5, ReasonY = 16, ReasonWidth = 35, ReasonRows = 5;

void WriteEntry(TextScreen& screen, int number, const std::string& name, std::string_view extension) {
  screen.WriteInt(number, 2);
  screen.WriteText(". ");
  screen.WriteText(name);
  screen.WriteText(".");
  screen.WriteText(extension);
}

void DrawPage(ProgramState& state) {
  TextScreen& screen = state.platform.screen;
  ShowPageTitle(screen, "Page 4  *  Simulation");
  screen.GotoXY(4, 4);
  screen.WriteText("1. Start simulations");
  screen.GotoXY(4, 7);
  screen.WriteText("2. Add a Job");
  screen.GotoXY(4, 8);
  screen.WriteText("3. Delete a Job");
  screen.GotoXY(4, 21);
  screen.WriteText("?  Help");
  screen.GotoXY(4, 23);
  screen.WriteText("0. To page 0");
  GotoXYColor(screen, 49, 3, HighlightColor, PageBackground);
  screen.WriteText("Job Queue");
  ShowQueue(screen, 40, 5, state.JobQueue, "IN", 0);
}

// The reason in rows of at most `width` characters, as many rows as the
// window has. Its phrases (the parts after a ":" or a ",") are kept whole
// on a row where they fit one, so that "T = 900 lies outside 2 to 800" is
// never cut in two; a longer phrase is wrapped at its words, and a word
// longer than a row is cut.
void WriteWrapped(TextScreen& screen, const std::string& text, int width, int rows) {
  const auto limit = static_cast<std::size_t>(width);
  std::vector<std::string> lines(1);
  auto add = [&](const std::string& word) {
    std::string& line = lines.back();
    if (!line.empty() && line.size() + 1 + word.size() > limit) lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word.substr(0, limit);
  };
  std::vector<std::string> phrase;
  auto endPhrase = [&] {
    std::size_t length = 0;
    for (const std::string& word : phrase) length += (length > 0 ? 1 : 0) + word.size();
    const std::string& line = lines.back();
    // A phrase that fits a row but not the rest of this one starts a row.
    if (!line.empty() && length <= limit && line.size() + 1 + length > limit) lines.emplace_back();
    for (const std::string& word : phrase) add(word);
    phrase.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find(' ', pos);
    const std::string word = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (word.empty()) continue;
    phrase.push_back(word);
    if (word.back() == ':' || word.back() == ',') endPhrase();
  }
  endPhrase();
  for (int row = 1; row <= rows && row <= static_cast<int>(lines.size()); ++row) {
    screen.GotoXY(1, row);
    screen.WriteText(lines[static_cast<std::size_t>(row - 1)]);
  }
}

// A job file that reads but that the run could not take (a hand-edited T of
// 900, say) is refused like a file of the wrong format; the reason stands
// under the name box while message 13 waits for its key, and goes with the
// page's next drawing.
void RefuseUnrunnableJob(ProgramState& state, const Error& reason) {
  TextScreen& screen = state.platform.screen;
  OpenWindow(screen, ReasonX, ReasonY, ReasonWidth, ReasonRows, PageBackground);
  screen.SetTextColor(LabelColor);
  WriteWrapped(screen, "Not queued: " + reason.Message(), ReasonWidth - 1, ReasonRows);
  ShowMessage(state, Message::BadFormat);
}

void AddJob(ProgramState& state) {
  TextScreen& screen = state.platform.screen;
  OpenWindow(screen, AddBoxX, AddBoxY, AddBoxWidth, 1, EntryBackground);
  screen.ClearWindow();
  screen.WriteText(" Name of the order ?");
  // The name starts as one character of code 0: Enter alone keeps it, and
  // no job file has such a name, so message 12 follows.
  std::string name(1, '\0');
  EditJobName(state, 30, AddBoxY, name);
  const std::uint8_t readResult = ReadJobFile(state.platform.files, name, state.Job);
  if (readResult != JobFileRead) {
    ShowJobFileMessage(state, readResult);
  } else if (const Status check = CheckJobFile(state.platform.files, name); !check) {
    RefuseUnrunnableJob(state, check.Failure());
  } else if (!QueueAdd(state.JobQueue, name)) {
    ShowMessage(state, Message::QueueFull);
  }
  ClearBox(screen, AddBoxX, AddBoxY, AddBoxWidth, 1);
}

void DeleteJob(ProgramState& state) {
  TextScreen& screen = state.platform.screen;
  OpenWindow(screen, DeleteBoxX, DeleteBoxY, DeleteBoxWidth, 1, 2);
  screen.ClearWindow();
  screen.WriteText(" Delete Order No.   > ");
  OpenWindow(screen, 32, DeleteBoxY, 3, 1, 2);
  std::int32_t number = 0;
  EditNumber(state, 2, FieldKind::DigitsField, number, 0, state.JobQueue.count);
  QueueDelete(state.JobQueue, number);
  ClearBox(screen, DeleteBoxX, DeleteBoxY, DeleteBoxWidth, 1);
}

}  // namespace

void ShowQueue(TextScreen& screen, std::uint8_t x, std::uint8_t y, const JobList& queue, std::string_view extension,
               std::uint8_t background) {
  OpenWindow(screen, x, y, 34, 20, background);
  screen.ClearWindow();
  const int n = queue.count;
  if (n == 0) {
    screen.GotoXY(4, 6);
    screen.WriteText("The Queue is EMPTY !");
  }
  for (int i = 1; i <= n / 2; ++i) {
    screen.GotoXY(1, i);
    WriteEntry(screen, 2 * i - 1, queue.Entry(2 * i - 1), extension);
    screen.GotoXY(18, i);
    WriteEntry(screen, 2 * i, queue.Entry(2 * i), extension);
  }
  if (n % 2 == 1) {
    screen.GotoXY(1, (n + 1) / 2);
    WriteEntry(screen, n, queue.Entry(n), extension);
  }
  OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
}

void SimulationPage(ProgramState& state) {
  TextScreen& screen = state.platform.screen;
  for (;;) {
    DrawPage(state);
    const std::uint8_t key = ReadMenuChoice(state, 3);
    state.LastKey = key;
    switch (key) {
      case '0':
        return;
      case '1':
        if (state.JobQueue.count == 0) {
          ShowMessage(state, Message::QueueEmpty);
          break;
        }
        state.LeaveMainMenu = true;
        state.QuitProgram = false;
        OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
        screen.ClearWindow();
        return;
      case '2':
        if (state.JobQueue.count >= QueueCapacity) {
          ShowMessage(state, Message::QueueFull);
        } else {
          AddJob(state);
        }
        break;
      case '3':
        if (state.JobQueue.count == 0) {
          ShowMessage(state, Message::QueueEmpty);
        } else {
          DeleteJob(state);
        }
        break;
      case '?':
        ShowHelpPage(state, SimulationHelpPage);
        break;
      default:
        break;
    }
  }
}

}  // namespace mirvo

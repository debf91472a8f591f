#include "pages/help_viewer.h"

#include <string>
#include <utility>

#include "platform/files/file_service.h"
#include "platform/files/text_files.h"
#include "platform/screen/text_screen.h"
#include "toolkit/field_input.h"
#include "toolkit/messages.h"
#include "toolkit/screen_toolkit.h"
#include "session/program_state.h"

namespace mirvo {

namespace {

// An index number is an unsigned 16-bit line number; a number that cannot
// be read (a damaged help file) reads as 0, and larger ones keep their low
// 16 bits, so no index can make the viewer read or scroll out of bounds.
std::uint16_t ReadIndexNumber(TextReader& reader) {
  std::int32_t value = 0;
  if (!reader.ReadNumber(value)) value = 0;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::unique_ptr<InputFile> OpenHelpFile(ProgramState& state, std::string* openedName) {
  FileService& files = state.platform.files;
  if (auto file = files.OpenForReading(HelpFileName)) {
    if (openedName != nullptr) *openedName = HelpFileName;
    return file;
  }
  for (const std::string& directory : state.HelpDirectories) {
    if (directory.empty()) continue;
    std::string name = directory + "/" + HelpFileName;
    if (auto file = files.OpenForReading(name)) {
      if (openedName != nullptr) *openedName = std::move(name);
      return file;
    }
  }
  return nullptr;
}

std::uint16_t ScrollHelp(std::uint8_t key, std::uint16_t top, std::uint16_t first, std::uint16_t last) {
  // Plain int arithmetic: first + 9 and last - 15 must neither wrap nor be
  // compared as unsigned.
  const int t = top;
  switch (key) {
    case KeyUp:
      return t > first ? static_cast<std::uint16_t>(t - 1) : top;
    case KeyDown:
      return t < last ? static_cast<std::uint16_t>(t + 1) : top;
    case KeyPgUp:
      return first + 9 < t ? static_cast<std::uint16_t>(t - 10) : first;
    case KeyPgDn:
      return last - 15 > t ? static_cast<std::uint16_t>(t + 10) : top;
    default:
      return top;
  }
}

void ShowHelpPage(ProgramState& state, std::uint8_t page) {
  std::unique_ptr<InputFile> file = OpenHelpFile(state);
  if (file == nullptr) {
    ShowMessage(state, Message::HelpMissing);
    return;
  }
  TextScreen& screen = state.platform.screen;
  ShowPageTitle(screen, page == 1 ? "Page 1  *  Short about Mirvo" : "?  *  Help");
  screen.GotoXY(4, 23);
  screen.WriteText("0. Exit help");

  TextReader reader(std::move(file));
  for (int skipped = 0; skipped < page + HelpIndexBase - 1; ++skipped) reader.SkipLine();
  const std::uint16_t first = ReadIndexNumber(reader);
  const std::uint16_t last = ReadIndexNumber(reader);

  std::uint16_t top = first;
  ShowHelpLines(state, top, last);
  for (;;) {
    const std::uint8_t key = ReadMenuChoice(state, 255);
    top = ScrollHelp(key, top, first, last);
    ShowHelpLines(state, top, last);
    if (key == '0') return;
  }
}

void ShowHelpLines(ProgramState& state, std::uint16_t top, std::uint16_t last) {
  TextScreen& screen = state.platform.screen;
  const ScreenState saved = SaveScreenState(screen);
  OpenWindow(screen, 3, 3, 76, 19, 1);
  screen.ClearWindow();
  OpenWindow(screen, 4, 4, 74, 18, 1);

  std::string openedName;
  std::unique_ptr<InputFile> file = OpenHelpFile(state, &openedName);
  if (file == nullptr) {
    FileFailure(FileOpenError, "cannot open the file", HelpFileName,
                "it has gone from the current directory and the help directories since help began");
  }
  TextReader reader(std::move(file));
  // Line numbers start at 1; a top of 0 (a damaged index) skips nothing.
  for (int skipped = 1; skipped < top; ++skipped) reader.SkipLine();
  for (int i = 1; i <= HelpBoxLines; ++i) {
    const std::string line = reader.ReadLine();
    reader.SkipLine();
    if (top + i - 1 <= last) {
      screen.WriteText(line);
      screen.WriteLineEnd();
    }
  }
  RestoreScreenState(screen, saved);
}

}  // namespace mirvo

#include "toolkit/messages.h"

#include <array>
#include <string_view>

#include "formats/job_file.h"
#include "platform/screen/text_screen.h"
#include "platform/terminal/program_end.h"
#include "model/job_model.h"
#include "run/program_state.h"
#include "toolkit/field_input.h"
#include "toolkit/screen_toolkit.h"

namespace mirvo {

namespace {

// Code 5 repeats the number 4 of code 4 on purpose; users know the two
// messages under that number. Code 14 gets the queue capacity appended.
constexpr std::array<std::string_view, MessageLast + 1> MessageTable = {
    "",
    "ERROR 1: These characters must be letters !",
    "ERROR 2: These characters must be digits !",
    "ERROR 3: These characters must be letters or digits !",
    "ERROR 4: This character must be a F or a R !",
    "ERROR 4: This character must be a C, a L or a M !",
    "ERROR 6: Out of range !",
    "ERROR 7: T <= # NonStat + # Res Drift.  Input a new T !",
    "ERROR 8: p-r < # UnRes Drift.  Input a new p-r !",
    "WARNING 9: Zero Function !  Dim := Dim-1  -  unless You press \"Esc\" !",
    "WARNING 10: N must be <= 10,000 or a multiplum of 10,000 to get quantiles !",
    "ERROR 11: N is to large. Not sufficient free bytes at the current drive !",
    "ERROR 12: File does not exist !",
    "ERROR 13: The file does not have the proper format !",
    "ERROR 14: Max length of the queue is ",
    "ERROR 15: The simulation queue is empty !",
    "ERROR 16: m-r + # Conditional Var > 17.  Input new values of these !",
    "ERROR 17: The screen is not VGA.  Thus no graphics !",
    "ERROR 18: The drift terms are linear dependent !",
    "ERROR 19: The file does not have the proper format !",
    "FATAL ERROR 20: Source Code has been changed in non proper way !",
    "ERROR 21: The Help File \"Mirvo.HLP\" does not exist !",
    "ERROR 22: m-r > 17.  Input new value of m-r !",
};

constexpr std::string_view KeyRequest = "  Press Any Key ! ";

}  // namespace

std::string MessageText(std::uint8_t code) {
  if (code == 14) return std::string(MessageTable[14]) + FormatInt(QueueCapacity) + " !";
  if (code > MessageLast) return "ERROR " + FormatInt(code);
  return std::string(MessageTable[code]);
}

MessageKind MessageKindOf(std::uint8_t code) {
  // Code 17 waits like the file messages: its caller draws the page again
  // at once, which would wipe a plain message before it could be read.
  switch (code) {
    case 10:
      return MessageKind::Warning;
    case 12:
    case 13:
    case 14:
    case 15:
    case 17:
    case 19:
    case 21:
      return MessageKind::Wait;
    case 20:
      return MessageKind::Fatal;
    default:
      return MessageKind::Plain;
  }
}

void ShowMessage(ProgramState& state, std::uint8_t code) {
  TextScreen& screen = state.platform.screen;
  const ScreenState saved = SaveScreenState(screen);
  OpenWindow(screen, 1, 2, ScreenColumns, 1, 0);
  screen.ClearWindow();
  if (code == 0) {
    state.InputAccepted = true;
    RestoreScreenState(screen, saved);
    return;
  }
  GotoXYColor(screen, 1, 1, 15, 4);
  state.InputAccepted = false;
  screen.WriteChar(' ');
  screen.WriteText(MessageText(code));
  switch (MessageKindOf(code)) {
    case MessageKind::Plain:
      screen.WriteChar(' ');
      break;
    case MessageKind::Warning:
      screen.WriteChar(' ');
      state.InputAccepted = true;
      break;
    case MessageKind::Wait:
      screen.WriteText(KeyRequest);
      ReadWholeKey(state.platform.keyboard);
      RestoreScreenState(screen, saved);
      ShowMessage(state, 0);
      break;
    case MessageKind::Fatal:
      screen.WriteChar(' ');
      ReadWholeKey(state.platform.keyboard);
      EndProgram(0);
  }
  RestoreScreenState(screen, saved);
}

void ShowJobFileMessage(ProgramState& state, std::uint8_t readResult) {
  switch (readResult) {
    case JobFileMissing:
      ShowMessage(state, 12);
      break;
    case JobFileBadFormat:
      ShowMessage(state, 13);
      break;
    case JobFileBadPieceCount:
      ShowMessage(state, 19);
      break;
    default:
      break;
  }
}

}  // namespace mirvo

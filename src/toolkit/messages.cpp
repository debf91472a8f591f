/*
 * Looks up numbered messages and draws them on screen row 2. One table, indexed by the message
 * number, holds each text together with its kind, and the kind decides whether ShowMessage returns
 * at once, waits for a key and clears the row, or ends the program. ShowMessage saves the caller's
 * window, colours and cursor before it draws and restores them afterwards. ShowJobFileMessage only
 * translates read results into message numbers and leaves the drawing to ShowMessage.
 */
#include "toolkit/messages.h"

#include <array>
#include <string_view>

#include "platform/screen/text_screen.h"
#include "platform/terminal/program_end.h"
#include "model/job_model.h"
#include "formats/job_file.h"
#include "toolkit/field_input.h"
#include "toolkit/screen_input.h"
#include "toolkit/screen_toolkit.h"

namespace mirvo {

namespace {

// Each number's text and how it is shown, in number order. Number 5
// repeats the 4 of number 4 on purpose; users know the two messages under
// that number. QueueFull gets the queue capacity appended. NoGraphics waits
// like the file messages: its caller draws the page again at once, which
// would wipe a plain message before it could be read.
struct MessageEntry {
  std::string_view text;
  MessageKind kind;
};

constexpr MessageKind Plain = MessageKind::Plain;
constexpr MessageKind Wait = MessageKind::Wait;

// The position is the message number, so entries must stay in step with the Message enum. Too many
// entries do not compile, but a missing one would leave the last slot as an empty Plain text
// without any complaint. A text shares a single row with its surrounding blanks: number 10 takes
// 75 characters plus 2 blanks.
constexpr std::array<MessageEntry, MessageLast + 1> MessageTable = {{
    {"", Plain},
    {"ERROR 1: These characters must be letters !", Plain},
    {"ERROR 2: These characters must be digits !", Plain},
    {"ERROR 3: These characters must be letters or digits !", Plain},
    {"ERROR 4: This character must be a F or a R !", Plain},
    {"ERROR 4: This character must be a C, a L or a M !", Plain},
    {"ERROR 6: Out of range !", Plain},
    {"ERROR 7: T <= # NonStat + # Res Drift.  Input a new T !", Plain},
    {"ERROR 8: p-r < # UnRes Drift.  Input a new p-r !", Plain},
    {"WARNING 9: Zero Function !  Dim := Dim-1  -  unless You press \"Esc\" !", Plain},
    {"WARNING 10: N must be <= 10,000 or a multiplum of 10,000 to get quantiles !", MessageKind::Warning},
    {"ERROR 11: N is to large. Not sufficient free bytes at the current drive !", Plain},
    {"ERROR 12: File does not exist !", Wait},
    {"ERROR 13: The file does not have the proper format !", Wait},
    {"ERROR 14: Max length of the queue is ", Wait},
    {"ERROR 15: The simulation queue is empty !", Wait},
    {"ERROR 16: m-r + # Conditional Var > 17.  Input new values of these !", Plain},
    {"ERROR 17: The screen is not VGA.  Thus no graphics !", Wait},
    {"ERROR 18: The drift terms are linear dependent !", Plain},
    {"ERROR 19: The file does not have the proper format !", Wait},
    {"FATAL ERROR 20: Source Code has been changed in non proper way !", MessageKind::Fatal},
    {"ERROR 21: The Help File \"Mirvo.HLP\" does not exist !", Wait},
    {"ERROR 22: m-r > 17.  Input new value of m-r !", Plain},
}};

constexpr std::string_view KeyRequest = "  Press Any Key ! ";

}  // namespace

std::string MessageText(Message message) {
  const auto code = static_cast<std::uint8_t>(message);
  // A number past the table, say 30, gives "ERROR 30" instead of an index beyond the last entry.
  if (code > MessageLast) return "ERROR " + FormatInt(code);
  std::string text(MessageTable[code].text);
  if (message == Message::QueueFull) text += FormatInt(QueueCapacity) + " !";
  return text;
}

MessageKind MessageKindOf(Message message) {
  const auto code = static_cast<std::uint8_t>(message);
  // Uses the same bound as MessageText, so an unknown number is shown without waiting for a key.
  return code > MessageLast ? MessageKind::Plain : MessageTable[code].kind;
}

void ShowMessage(ScreenInput& state, Message message) {
  TextScreen& screen = state.platform.screen;
  const ScreenState saved = SaveScreenState(screen);
  // The window is one row high, so ClearWindow wipes row 2 and nothing of the page below.
  OpenWindow(screen, 1, 2, ScreenColumns, 1, PageBackground);
  screen.ClearWindow();
  if (message == Message::None) {
    state.InputAccepted = true;
    RestoreScreenState(screen, saved);
    return;
  }
  GotoXYColor(screen, 1, 1, AlertColor, AlertBackground);
  state.InputAccepted = false;
  screen.WriteChar(' ');
  screen.WriteText(MessageText(message));
  switch (MessageKindOf(message)) {
    case MessageKind::Plain:
      screen.WriteChar(' ');
      break;
    case MessageKind::Warning:
      screen.WriteChar(' ');
      state.InputAccepted = true;
      break;
    case MessageKind::Wait:
      // KeyRequest brings its own leading and trailing blanks, so this kind writes no extra one.
      screen.WriteText(KeyRequest);
      ReadWholeKey(state.platform.keyboard);
      // Restoring first lets the nested call save the caller's state rather than the alert
      // colours. The restore after the switch then sets the same state once more.
      RestoreScreenState(screen, saved);
      ShowMessage(state, Message::None);
      break;
    case MessageKind::Fatal:
      screen.WriteChar(' ');
      ReadWholeKey(state.platform.keyboard);
      EndProgram(0);
  }
  RestoreScreenState(screen, saved);
}

void ShowJobFileMessage(ScreenInput& state, std::uint8_t readResult) {
  switch (readResult) {
    case JobFileMissing:
      ShowMessage(state, Message::FileMissing);
      break;
    case JobFileBadFormat:
      ShowMessage(state, Message::BadFormat);
      break;
    case JobFileBadPieceCount:
      ShowMessage(state, Message::BadPieceCount);
      break;
    default:
      break;
  }
}

}  // namespace mirvo

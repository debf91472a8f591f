#include "toolkit/messages.h"

#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "formats/job_file.h"
#include "toolkit/field_input.h"
#include "support/golden_screen.h"
#include "support/memory_platform.h"

namespace mirvo {
namespace {

// A page under the message: title, some text, and the cursor left inside a
// window of its own in its own colours.
void DrawPageWithCursorInAWindow(TextScreen& screen) {
  ShowPageTitle(screen, "Page 2: The Job Parameters");
  GotoXYColor(screen, 4, 5, 15, 0);
  screen.WriteText("1. Number of repetitions N");
  OpenWindow(screen, 40, 5, 12, 1, 2);
  screen.SetTextColor(14);
  screen.ClearWindow();
  screen.WriteText("1000");
}

// Captures the screen at each key read, so the screen that stands while a
// message waits can be checked.
class SnapshotKeys : public Keyboard {
 public:
  explicit SnapshotKeys(const TextScreen& screen) : screen_(screen) {}
  std::uint8_t ReadKey() override {
    if (!atFirstRead) atFirstRead = GridOf(screen_);
    if (next_ >= bytes.size()) throw KeysRanOut();
    return bytes[next_++];
  }
  std::string bytes = "k";
  std::optional<ScreenGrid> atFirstRead;

 private:
  const TextScreen& screen_;
  std::size_t next_ = 0;
};

// The program state on a page drawn with DrawPageWithCursorInAWindow, its
// keyboard taking a snapshot at the first key read.
struct SnapshotPlatform {
  SnapshotPlatform() { DrawPageWithCursorInAWindow(screen); }
  TextScreen screen;
  SnapshotKeys keys{screen};
  MemoryFiles files;
  ManualClock clock;
  ProgramState state{Platform{screen, keys, files, clock, nullptr}};
};

TEST(MessageText, TableTexts) {
  EXPECT_EQ(MessageText(Message::None), "");
  EXPECT_EQ(MessageText(Message::NotFOrR), "ERROR 4: This character must be a F or a R !");
  EXPECT_EQ(MessageText(Message::NotCLOrM), "ERROR 4: This character must be a C, a L or a M !");
  EXPECT_EQ(MessageText(Message::ZeroFunction),
            "WARNING 9: Zero Function !  Dim := Dim-1  -  unless You press \"Esc\" !");
  EXPECT_EQ(MessageText(Message::QueueFull), "ERROR 14: Max length of the queue is 30 !");
  EXPECT_EQ(MessageText(Message::HelpMissing), "ERROR 21: The Help File \"Mirvo.HLP\" does not exist !");
  EXPECT_EQ(MessageText(Message::NonStatTooLarge), "ERROR 22: m-r > 17.  Input new value of m-r !");
}

// What each number does on the line, seen from outside: the file, queue,
// help and graphics messages wait for a key and clear the line again (17
// too: the plot's page is drawn again at once after it), the quantile
// warning lets the input stand, the fatal one ends the program, and every
// other message refuses the input and stays without reading a key.
TEST(ShowMessage, EachNumberWaitsAcceptsOrEndsAsItsKindSays) {
  const std::set<int> waiting = {12, 13, 14, 15, 17, 19, 21};
  const std::set<int> accepting = {10};
  const std::set<int> ending = {20};
  for (int code = 1; code <= MessageLast; ++code) {
    MemoryPlatform p;
    p.keys.Type("k");
    DrawPageWithCursorInAWindow(p.screen);
    const int exit = ExitCodeOf([&] { ShowMessage(p.state, static_cast<Message>(code)); });
    const bool waits = waiting.count(code) == 1;
    const bool ends = ending.count(code) == 1;
    EXPECT_EQ(exit, ends ? 0 : -1) << "code " << code;
    EXPECT_EQ(p.keys.ReadCount(), waits || ends ? 1u : 0u) << "code " << code;
    if (ends) continue;
    EXPECT_EQ(p.state.InputAccepted, waits || accepting.count(code) == 1) << "code " << code;
    const bool blank = TextRow(p.screen, 2) == std::string(80, ' ');
    EXPECT_EQ(blank, waits) << "code " << code << ": " << TextRow(p.screen, 2);
  }
}

TEST(MessageText, EveryMessageFitsTheLineWithoutScrollingIt) {
  // Writing the 80th cell of the one-row message window would scroll it
  // and wipe the message.
  for (int code = 1; code <= MessageLast; ++code) {
    const auto c = static_cast<Message>(code);
    const std::size_t trailer = MessageKindOf(c) == MessageKind::Wait ? 18 : 1;
    EXPECT_LT(1 + MessageText(c).size() + trailer, 80u) << "code " << code;
  }
}

TEST(ShowMessage, PlainErrorSixStandsWhiteOnRed) {
  MemoryPlatform p;
  DrawPageWithCursorInAWindow(p.screen);
  ShowMessage(p.state, Message::OutOfRange);
  EXPECT_FALSE(p.state.InputAccepted);
  EXPECT_EQ(TextRow(p.screen, 2).substr(0, 25), " ERROR 6: Out of range ! ");
  for (int x = 1; x <= 80; ++x) {
    const ScreenCell& cell = p.screen.Cell(x, 2);
    EXPECT_EQ(cell.background, x <= 25 ? 4 : 0) << "column " << x;
    if (x <= 25) {
      EXPECT_EQ(cell.textColor, 15) << "column " << x;
    }
  }
  EXPECT_EQ(p.keys.ReadCount(), 0u);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "message_plain_6");
}

TEST(ShowMessage, CodeZeroClearsTheLineAndAccepts) {
  MemoryPlatform p;
  DrawPageWithCursorInAWindow(p.screen);
  const ScreenState before = SaveScreenState(p.screen);
  ShowMessage(p.state, Message::NonStatTooLarge);
  EXPECT_FALSE(p.state.InputAccepted);
  EXPECT_EQ(TextRow(p.screen, 2).substr(0, 47), " ERROR 22: m-r > 17.  Input new value of m-r ! ");
  ShowMessage(p.state, Message::None);
  EXPECT_TRUE(p.state.InputAccepted);
  EXPECT_EQ(TextRow(p.screen, 2), std::string(80, ' '));
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(p.screen.Cell(x, 2).background, 0) << "column " << x;
  EXPECT_EQ(SaveScreenState(p.screen), before) << before;
}

TEST(ShowMessage, WarningTenLeavesTheInputAcceptedUntilAnErrorFollows) {
  MemoryPlatform p;
  DrawPageWithCursorInAWindow(p.screen);
  ShowMessage(p.state, Message::NoQuantiles);
  EXPECT_TRUE(p.state.InputAccepted);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "message_warning_10");
  ShowMessage(p.state, Message::TTooSmall);
  EXPECT_FALSE(p.state.InputAccepted);
  EXPECT_EQ(TextRow(p.screen, 2), " ERROR 7: T <= # NonStat + # Res Drift.  Input a new T ! " + std::string(23, ' '));
}

TEST(ShowMessage, WaitFourteenShowsTheKeyRequestThenClears) {
  SnapshotPlatform p;
  const ScreenState before = SaveScreenState(p.screen);
  ShowMessage(p.state, Message::QueueFull);
  ASSERT_TRUE(p.keys.atFirstRead.has_value());
  EXPECT_TRUE(ScreenMatchesGolden(*p.keys.atFirstRead, "ui", "message_wait_14"));
  EXPECT_EQ(p.keys.atFirstRead->chars[1].substr(0, 60), " ERROR 14: Max length of the queue is 30 !  Press Any Key ! ");
  EXPECT_TRUE(p.state.InputAccepted);
  EXPECT_EQ(TextRow(p.screen, 2), std::string(80, ' '));
  EXPECT_EQ(SaveScreenState(p.screen), before) << before;
}

TEST(ShowMessage, WaitTakesAnExtendedKeyWholeAndIgnoresAltX) {
  MemoryPlatform p;
  p.keys.Press({KeyAltX, 'n'});
  EXPECT_EQ(ExitCodeOf([&] { ShowMessage(p.state, Message::QueueEmpty); }), -1);
  EXPECT_EQ(p.keys.Remaining(), 1u);  // both bytes of Alt+X were taken, 'n' is left
}

TEST(ShowMessage, FatalTwentyWaitsForAKeyAndEndsWithCodeZero) {
  MemoryPlatform p;
  p.keys.Type("q");
  EXPECT_EQ(ExitCodeOf([&] { ShowMessage(p.state, Message::SourceChanged); }), 0);
  EXPECT_EQ(p.keys.Remaining(), 0u);
  EXPECT_EQ(TextRow(p.screen, 2).substr(0, 66), " FATAL ERROR 20: Source Code has been changed in non proper way ! ");
}

TEST(ShowMessage, ThePageGoesOnWhereItWasAfterEveryCode) {
  for (int code = 0; code <= MessageLast; ++code) {
    if (code == 20) continue;  // ends the program
    MemoryPlatform p;
    p.keys.Type("k");
    DrawPageWithCursorInAWindow(p.screen);
    ShowMessage(p.state, static_cast<Message>(code));
    p.screen.WriteText("7");
    EXPECT_EQ(p.screen.Cell(44, 5), (ScreenCell{'7', 14, 2})) << "code " << code;
  }
}

// Page 0 item 3 and Page 4 item 2 read a job file and tell the user the
// same way why it did not read.
TEST(ShowJobFileMessage, ShowsTheMessageOfEachReadResult) {
  struct Case {
    std::uint8_t readResult;
    const char* shown;  // on the message line while it waits; "" for none
  };
  const Case cases[] = {
      {JobFileRead, ""},
      {JobFileMissing, " ERROR 12: File does not exist !  Press Any Key ! "},
      {JobFileBadFormat, " ERROR 13: The file does not have the proper format !  Press Any Key ! "},
      {JobFileBadPieceCount, " ERROR 19: The file does not have the proper format !  Press Any Key ! "},
  };
  for (const Case& c : cases) {
    SnapshotPlatform p;
    const ScreenGrid before = GridOf(p.screen);
    ShowJobFileMessage(p.state, c.readResult);
    const std::string shown(c.shown);
    if (shown.empty()) {
      EXPECT_FALSE(p.keys.atFirstRead.has_value()) << "result " << int{c.readResult} << ": no key is waited for";
      EXPECT_TRUE(GridOf(p.screen) == before) << "result " << int{c.readResult} << ": the page stands as it was";
    } else {
      ASSERT_TRUE(p.keys.atFirstRead.has_value()) << "result " << int{c.readResult};
      EXPECT_EQ(p.keys.atFirstRead->chars[1].substr(0, shown.size()), shown) << "result " << int{c.readResult};
      EXPECT_EQ(TextRow(p.screen, 2), std::string(80, ' '))
          << "result " << int{c.readResult} << ": cleared after the key";
    }
  }
}

}  // namespace
}  // namespace mirvo

// The real program in a real terminal (tmux): key bytes, colours on 8- and
// 256-colour terminal types, resizing, and the terminal left as it was
// after Alt+X and after SIGTERM.

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/golden_screen.h"
#include "support/tmux_session.h"

namespace mirvo {
namespace {

// The key check, then the exit code and the terminal modes as the shell
// finds them afterwards; the pane stays open for the checks.
// The shell runs a trap on SIGINT (not ignoring it, which the program
// would inherit), so that it carries on to the report after Ctrl+C.
std::string KeyCheckCommand(const std::string& term) {
  return "trap true INT; env TERM=" + term + " ESCDELAY=40 '" MIRVO_BINARY "' --key-test" + ReportAfterProgram;
}

class KeyCheckInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  std::unique_ptr<TmuxSession> Start(const std::string& term = "screen-256color") {
    auto session = std::make_unique<TmuxSession>(KeyCheckCommand(term));
    EXPECT_TRUE(session->Started());
    EXPECT_TRUE(session->WaitForText("Code  Key")) << session->CaptureText();
    return session;
  }

  // The rows of the code list, trimmed.
  static std::vector<std::string> ListedKeys(TmuxSession& session) {
    std::vector<std::string> keys;
    std::istringstream lines(session.CaptureText());
    std::string line;
    for (int row = 1; std::getline(lines, line) && row <= 24; ++row) {
      if (row < 9) continue;
      const auto first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      line = line.substr(first);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      keys.push_back(line);
    }
    return keys;
  }
};

TEST_F(KeyCheckInTmux, KeysArriveAsTheirCodes) {
  auto session = Start();
  session->SendKeys({"Up", "Down", "Left", "Right", "Home", "End", "PPage", "NPage", "IC", "DC", "BSpace", "Enter"});
  ASSERT_TRUE(session->WaitForText("13  Enter")) << session->CaptureText();
  // Esc alone, and the next key only once Esc has been told apart from the
  // start of a sequence.
  session->SendKeys({"Escape"});
  ASSERT_TRUE(session->WaitForText("27  Esc")) << session->CaptureText();
  session->SendKeys({"7"});
  ASSERT_TRUE(session->WaitForText("55  '7'")) << session->CaptureText();
  EXPECT_EQ(ListedKeys(*session),
            (std::vector<std::string>{"200  Up", "208  Down", "203  Left", "205  Right", "199  Home", "207  End",
                                      "201  PgUp", "209  PgDn", "210  Ins", "211  Del", "8  Backspace", "13  Enter",
                                      "27  Esc", "55  '7'"}));
  session->SendKeys({"M-x"});
  ExpectEndedAndRestored(*session, 0);
}

// ESC x, the meta byte, and the meta byte's character in UTF-8, as xterm
// sends Alt+x by default in a UTF-8 locale.
TEST_F(KeyCheckInTmux, AltXInEachFormEndsTheProgram) {
  for (const char* altX : {"\x1bx", "\xf8", "\xc3\xb8"}) {
    auto session = Start();
    session->SendBytes(altX);
    ExpectEndedAndRestored(*session, 0);
  }
}

TEST_F(KeyCheckInTmux, ColoursMatchThePageOnEveryTerminalType) {
  for (const std::string term : {"screen-256color", "xterm-256color", "screen", "xterm"}) {
    auto session = Start(term);
    EXPECT_TRUE(WaitForGolden(*session, "ui", "key_check")) << "TERM=" << term;
    session->SendKeys({"M-x"});
    ExpectEndedAndRestored(*session, 0);
  }
}

TEST_F(KeyCheckInTmux, ASmallTerminalShowsTheSizeNeededAndAltXStillWorks) {
  auto session = Start();
  session->Resize(80, 24);
  ASSERT_TRUE(session->WaitForText("This one has 80 x 24.")) << session->CaptureText();
  EXPECT_NE(session->CaptureText().find("Mirvo needs a terminal of 80 x 25 characters."), std::string::npos);
  session->SendKeys({"a"});  // not for a page the user cannot see
  // Dropped before the terminal grows, or it would be listed.
  ASSERT_TRUE(session->WaitUntilWaitingForKeys(TmuxSession::ChildPid(session->PanePid(), "mirvo")))
      << session->CaptureText();
  session->Resize(80, 25);
  EXPECT_TRUE(WaitForGolden(*session, "ui", "key_check"));
  session->Resize(60, 20);
  ASSERT_TRUE(session->WaitForText("This one has 60 x 20.")) << session->CaptureText();
  session->SendKeys({"M-x"});
  ExpectEndedAndRestored(*session, 0);
}

TEST_F(KeyCheckInTmux, SigtermRestoresTheTerminalAndEndsWith143) {
  auto session = Start();
  const int pid = TmuxSession::ChildPid(session->PanePid(), "mirvo");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ExpectEndedAndRestored(*session, 128 + SIGTERM);
}

TEST_F(KeyCheckInTmux, CtrlCRestoresTheTerminalAndEndsWith130) {
  auto session = Start();
  session->SendKeys({"C-c"});
  ExpectEndedAndRestored(*session, 128 + SIGINT);
}

}  // namespace
}  // namespace mirvo

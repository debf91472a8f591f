// The interactive program in a real terminal (tmux), from a fresh working
// directory that holds one job file: the welcome screen, Page 4, adding the
// job, its run, the queue-done screen, Page 0 and leaving.

#include <string>

#include <gtest/gtest.h>

#include "support/golden_file.h"
#include "support/golden_screen.h"
#include "support/job_builders.h"
#include "support/tmux_session.h"

namespace mirvo {
namespace {

// The program in `directory`, then the exit code and the terminal modes as
// the shell finds them afterwards; the pane stays open for the checks.
std::string ProgramCommand(const std::string& directory) {
  return "cd '" + directory + "' && env TERM=screen-256color ESCDELAY=40 '" MIRVO_BINARY "'" + ReportAfterProgram;
}

TEST(RunInteractive, QueuesAndRunsAJobFileAndLeavesTheTerminalAsItWas) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  testing::TempDir work;
  testing::WriteFileBytes(work.File("E2E.IN"), JobFileOf(2000, 100, 2));
  TmuxSession session(ProgramCommand(work.Path()));
  ASSERT_TRUE(session.Started());

  EXPECT_TRUE(WaitForGolden(session, "ui", "welcome"));
  session.SendKeys({"k"});
  ASSERT_TRUE(session.WaitForText("3. Initialise Default Values")) << session.CaptureText();

  session.SendKeys({"4"});
  ASSERT_TRUE(session.WaitForText("The Queue is EMPTY !")) << session.CaptureText();
  // Help is found although the working directory has no help file.
  session.SendKeys({"?"});
  ASSERT_TRUE(session.WaitForText("PAGE 4  -  SIMULATION")) << session.CaptureText();
  session.SendKeys({"0"});
  ASSERT_TRUE(session.WaitForText("2. Add a Job")) << session.CaptureText();

  session.SendKeys({"2"});
  ASSERT_TRUE(session.WaitForText("Name of the order ?")) << session.CaptureText();
  session.SendKeys({"E", "2", "E", "Enter"});
  ASSERT_TRUE(session.WaitForText(" 1. E2E.IN")) << session.CaptureText();

  session.SendKeys({"1"});
  ASSERT_TRUE(session.WaitForText("Press any key !", 60000)) << session.CaptureText();
  EXPECT_NE(session.CaptureText().find("The queue is now empty"), std::string::npos) << session.CaptureText();
  EXPECT_NE(session.CaptureText().find("\"E2E.OUT\""), std::string::npos) << session.CaptureText();
  session.SendKeys({"a"});
  ASSERT_TRUE(session.WaitForText("The results are written in:")) << session.CaptureText();
  EXPECT_NE(session.CaptureText().find(" 1. E2E.OUT"), std::string::npos) << session.CaptureText();
  session.SendKeys({"b"});
  ASSERT_TRUE(session.WaitForText("1. Short about Mirvo")) << session.CaptureText();

  session.SendKeys({"0"});
  ASSERT_TRUE(session.WaitForText("If You want to leave")) << session.CaptureText();
  session.SendKeys({"q"});
  ExpectEndedAndRestored(session, 0);

  const std::string result = testing::ReadFileBytes(work.File("E2E.OUT"));
  EXPECT_EQ(result.rfind("  * * * Result of Simulation performed by Mirvo * * *\r\n", 0), 0u) << result;
  EXPECT_NE(result.find("N = 2000,  T= 100,"), std::string::npos) << result;
}

}  // namespace
}  // namespace mirvo

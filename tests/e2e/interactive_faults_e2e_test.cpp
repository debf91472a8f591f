// Faults survived by the interactive program in a real terminal (tmux):
// the termination signals during a long run, the terminal resized on a
// page and during a run, a terminal too small at the start, and job files
// deleted or spoiled between queueing and running.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/replication_loop.h"
#include "support/golden_file.h"
#include "support/golden_screen.h"
#include "support/job_builders.h"
#include "support/kept_files.h"
#include "support/tmux_session.h"

namespace mirvo {
namespace {

using namespace std::chrono_literals;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The counter of row 25, or -1 when the row shows none.
long CounterOf(const ScreenGrid& grid) {
  std::smatch m;
  const std::string row = RowFrom(grid, 25, 50);
  static const std::regex counter("Repetition no\\. +([0-9]+) *");
  return std::regex_match(row, m, counter) ? std::stol(m[1]) : -1;
}

class InteractiveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // The program in the work directory, then the exit code and the terminal
  // modes as the shell finds them; the pane stays open for the checks. The
  // shell traps SIGINT rather than ignoring it (the program would inherit
  // that), so that it carries on to the report after Ctrl+C.
  // `before` runs in the same shell first (a file size limit, say).
  std::unique_ptr<TmuxSession> Start(int columns = 80, int rows = 25, const std::string& before = "") {
    auto session = std::make_unique<TmuxSession>("trap true INT; cd '" + dir.Path() + "' && " + before +
                                                     "env TERM=screen-256color ESCDELAY=40 '" MIRVO_BINARY "'" +
                                                     ReportAfterProgram,
                                                 columns, rows);
    EXPECT_TRUE(session->Started());
    return session;
  }

  // From the welcome screen to Page 4 with the named job files queued.
  static void QueueJobs(TmuxSession& session, const std::vector<std::string>& names) {
    ASSERT_TRUE(session.WaitForText("To continue - Press any key !")) << session.CaptureText();
    Step(session, {"k"}, "3. Initialise Default Values");
    Step(session, {"4"}, "The Queue is EMPTY !");
    for (std::size_t i = 0; i < names.size(); ++i) {
      Step(session, {"2"}, "Name of the order ?");
      std::vector<std::string> keys;
      for (char c : names[i]) keys.emplace_back(1, c);
      keys.emplace_back("Enter");
      std::string entry = " ";
      entry += std::to_string(i + 1);
      entry += ". ";
      entry += names[i];
      entry += ".IN";
      Step(session, keys, entry);
    }
  }

  // Polls the pane until its counter passes `after`.
  static bool WaitForCounterPast(TmuxSession& session, long after, ScreenGrid& grid) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      grid = session.CaptureGrid();
      if (CounterOf(grid) > after) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  TempDir dir;
};

// SIGINT (Ctrl+C), SIGTERM and SIGHUP while the repetitions run: the
// terminal is restored, the shell sees 128 + the signal's number, and no
// job or result file is damaged or left half-made.
TEST_F(InteractiveFaults, ATerminationSignalDuringARunRestoresTheTerminalAndDamagesNoFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directory(dir.Path());
    WriteFileBytes(dir.File("LONG.IN"), JobFileOf(1000000, 800, 3));
    WriteFileBytes(dir.File("NEXT.IN"), JobFileOf(10, 20));
    WriteFileBytes(dir.File("LONG.OUT"), "the older result of LONG\r\n");
    const auto before = KeptFiles(dir);

    auto session = Start();
    QueueJobs(*session, {"LONG", "NEXT"});
    Step(*session, {"1"}, "Repetition no. ");
    ScreenGrid grid;
    ASSERT_TRUE(WaitForCounterPast(*session, 0, grid)) << session->CaptureText();
    if (sig == SIGINT) {
      session->SendKeys({"C-c"});
    } else {
      const int pid = TmuxSession::ChildPid(session->PanePid(), "mirvo");
      ASSERT_GT(pid, 0);
      ASSERT_EQ(kill(pid, sig), 0);
    }
    ExpectEndedAndRestored(*session, 128 + sig);
    EXPECT_EQ(KeptFiles(dir), before);
    // One line, after the restore, says what was stopped and what is left
    // (the pane wraps it at 80 columns; the capture joins it again).
    static const std::regex stopped(
        "stopped during repetition [0-9][0-9 ]* of LONG; LONG\\.OUT unchanged; ERASE\\.ME holds the values written "
        "so far *\n");
    const std::string text = session->CaptureJoinedText();
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, stopped)) << text;
    EXPECT_TRUE(found.position(0) == 0 || text[static_cast<std::size_t>(found.position(0)) - 1] == '\n') << text;
  }
}

// A resize on a page: too small, the notice; back to 80 x 25 or larger,
// the page exactly as before.
TEST_F(InteractiveFaults, APageIsDrawnAgainAfterTheTerminalWasResized) {
  WriteFileBytes(dir.File("A.IN"), JobFileOf(10, 20));
  auto session = Start();
  QueueJobs(*session, {"A"});
  // The prompt row is drawn last, once the queue shows the job.
  ASSERT_TRUE(WaitUntil([&] { return RowFrom(session->CaptureGrid(), 25) == " >" + std::string(78, ' '); }))
      << session->CaptureText();
  const ScreenGrid page = session->CaptureGrid();
  const auto showsPage = [&] { return session->CaptureGrid() == page; };

  session->Resize(70, 20);
  ASSERT_TRUE(session->WaitForText("This one has 70 x 20.")) << session->CaptureText();
  session->Resize(80, 25);
  WaitUntil(showsPage);
  EXPECT_EQ(session->CaptureGrid(), page) << session->CaptureText();

  // Larger than needed: the page stays in the top left corner. The pane
  // keeps its text when it grows, so first the program's answer.
  std::size_t mark = session->OutputMark();
  session->Resize(100, 30);
  ASSERT_TRUE(WaitUntil([&] { return !session->OutputSince(mark).empty(); })) << session->CaptureText();
  WaitUntil(showsPage);
  EXPECT_EQ(session->CaptureGrid(), page) << session->CaptureText();
  mark = session->OutputMark();
  session->Resize(80, 25);
  ASSERT_TRUE(WaitUntil([&] { return !session->OutputSince(mark).empty(); })) << session->CaptureText();
  WaitUntil(showsPage);
  EXPECT_EQ(session->CaptureGrid(), page) << session->CaptureText();

  // The page still takes its keys.
  Step(*session, {"3"}, "Delete Order No.");
  session->SendKeys({"M-x"});
  ExpectEndedAndRestored(*session, 0);
}

// A resize during a run, which reads no keys: the notice, then the screen
// of the run as it was, with the counter going on.
TEST_F(InteractiveFaults, ARunIsDrawnAgainAfterTheTerminalWasResized) {
  WriteFileBytes(dir.File("LONG.IN"), JobFileOf(1000000, 800, 3));
  auto session = Start();
  QueueJobs(*session, {"LONG"});
  Step(*session, {"1"}, "Repetition no. ");
  ScreenGrid before;
  ASSERT_TRUE(WaitForCounterPast(*session, 0, before)) << session->CaptureText();
  EXPECT_EQ(RowFrom(before, 23, 50).rfind("This is the Job \"LONG.IN\"", 0), 0u) << session->CaptureText();

  session->Resize(60, 20);
  ASSERT_TRUE(session->WaitForText("This one has 60 x 20.")) << session->CaptureText();
  session->Resize(80, 25);
  ScreenGrid after;
  ASSERT_TRUE(WaitForCounterPast(*session, CounterOf(before), after)) << session->CaptureText();
  // Everything but the counter as before the resize.
  for (int y = 1; y <= ScreenRows - 1; ++y) {
    EXPECT_EQ(RowFrom(after, y, 1), RowFrom(before, y, 1)) << "row " << y;
  }
  EXPECT_EQ(after.textColors, before.textColors);
  EXPECT_EQ(after.backgrounds, before.backgrounds);

  const int pid = TmuxSession::ChildPid(session->PanePid(), "mirvo");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ExpectEndedAndRestored(*session, 128 + SIGTERM);
}

// Nothing is typed on the welcome screen, so it shows no cursor; Page 0's
// prompt does.
TEST_F(InteractiveFaults, TheCursorStandsOnlyWhereTheUserTypes) {
  auto session = Start();
  const auto cursorBecomes = [&](const char* flag) {
    return WaitUntil([&] { return session->Format("#{cursor_flag}") == flag; });
  };
  ASSERT_TRUE(session->WaitForText("To continue - Press any key !")) << session->CaptureText();
  EXPECT_TRUE(cursorBecomes("0")) << "welcome screen";
  Step(*session, {"k"}, "1. Short about Mirvo");
  EXPECT_TRUE(cursorBecomes("1")) << "Page 0";
  Step(*session, {"0"}, "If You want to leave");
  EXPECT_TRUE(cursorBecomes("0")) << "leave screen";
  session->Resize(70, 20);
  ASSERT_TRUE(session->WaitForText("This one has 70 x 20.")) << session->CaptureText();
  EXPECT_EQ(session->Format("#{cursor_flag}"), "0") << "the notice";
  session->SendBytes("\xc3\xb8");  // Alt+X as xterm sends it in a UTF-8 locale
  ExpectEndedAndRestored(*session, 0);
}

// The plot on a sixel terminal (tmux shows no sixel, so the pane stays
// blank where the picture would stand): the page and its prompt go, the
// cursor is hidden, a resize brings back the picture rather than the page,
// and the next key closes the plot.
// From the welcome screen to the plot of a new job's first drift function,
// on a sixel terminal (tmux shows no sixel, so the pane stays blank where
// the picture would stand).
void OpenThePlot(TmuxSession& session) {
  ASSERT_TRUE(session.WaitForText("To continue - Press any key !")) << session.CaptureText();
  Step(session, {"k"}, "1. Short about Mirvo");
  Step(session, {"2"}, "Name of the Job ?");
  Step(session, {"Enter"}, "Page 2  *  Edit a Job");
  session.SendKeys({"5", "1", "Enter"});  // one drift function with UnRestricted parameter
  Step(session, {"0"}, "# UnRes drift = 1");
  Step(session, {"1", "m", "Enter"}, "Page 3a  *  Mixed Drift");
  session.SendKeys({"7"});
  ASSERT_TRUE(session.WaitUntilInputTaken());
  EXPECT_TRUE(WaitUntil([&] { return session.CaptureText().find_first_not_of(" \n") == std::string::npos; }))
      << session.CaptureText();
}

TEST_F(InteractiveFaults, ThePlotStandsAloneThroughAResize) {
  auto session = Start(80, 25, "MIRVO_GRAPHICS=sixel ");
  OpenThePlot(*session);
  const auto blank = [&] {
    const std::string text = session->CaptureText();
    return text.find_first_not_of(" \n") == std::string::npos;
  };
  EXPECT_TRUE(blank()) << session->CaptureText();
  EXPECT_EQ(session->Format("#{cursor_flag}"), "0");

  // After a resize the program sends the whole picture again (a device
  // control string, ESC P to ESC backslash); tmux has taken in all before.
  const auto pictureSentAfter = [&](std::size_t mark) {
    return WaitUntil([&] {
      const std::string sent = session->OutputSince(mark);
      const auto start = sent.find("\x1bP");
      return start != std::string::npos && sent.find("\x1b\\", start) != std::string::npos;
    });
  };
  std::size_t mark = session->OutputMark();
  session->Resize(100, 30);
  ASSERT_TRUE(pictureSentAfter(mark)) << session->CaptureText();
  EXPECT_TRUE(blank()) << "the picture again, not the page:\n" << session->CaptureText();
  EXPECT_EQ(session->Format("#{cursor_flag}"), "0");
  mark = session->OutputMark();
  session->Resize(80, 25);
  ASSERT_TRUE(pictureSentAfter(mark)) << session->CaptureText();

  // One key closes the plot; the page takes the next one.
  Step(*session, {"x"}, "Page 3a  *  Mixed Drift");
  EXPECT_EQ(session->Format("#{cursor_flag}"), "1");
  session->SendKeys({"M-x"});
  ExpectEndedAndRestored(*session, 0);
}

// Alt+X while the plot stands ends the program at once, as on the pages,
// and the shell finds its terminal as it was.
TEST_F(InteractiveFaults, AltXOnThePlotEndsTheProgram) {
  auto session = Start(80, 25, "MIRVO_GRAPHICS=sixel ");
  OpenThePlot(*session);
  session->SendKeys({"M-x"});
  ExpectEndedAndRestored(*session, 0);
}

// Started in a terminal of 80 x 24: a plain request to enlarge it; other
// keys wait, Alt+X ends the program.
TEST_F(InteractiveFaults, ATerminalTooSmallAtTheStartAsksToBeEnlargedAndAltXEnds) {
  auto session = Start(80, 24);
  ASSERT_TRUE(session->WaitForText("This one has 80 x 24.")) << session->CaptureText();
  EXPECT_NE(session->CaptureText().find("Mirvo needs a terminal of 80 x 25 characters."), std::string::npos)
      << session->CaptureText();
  session->SendKeys({"k"});
  ASSERT_TRUE(session->WaitUntilWaitingForKeys(TmuxSession::ChildPid(session->PanePid(), "mirvo")))
      << session->CaptureText();
  EXPECT_NE(session->CaptureText().find("This one has 80 x 24."), std::string::npos) << session->CaptureText();
  session->SendKeys({"M-x"});
  ExpectEndedAndRestored(*session, 0);
}

TEST_F(InteractiveFaults, ATerminalTooSmallAtTheStartShowsTheWelcomeScreenOnceEnlarged) {
  auto session = Start(79, 25);
  ASSERT_TRUE(session->WaitForText("This one has 79 x 25.")) << session->CaptureText();
  session->Resize(80, 25);
  EXPECT_TRUE(WaitForGolden(*session, "ui", "welcome"));
  Step(*session, {"k"}, "3. Initialise Default Values");
  session->SendKeys({"M-x"});
  ExpectEndedAndRestored(*session, 0);
}

// A file failure on the pages and on the run's road: the program ends with
// the error number as exit code and, on the restored terminal, the report
// naming the file, the operation and the system's reason; the older file
// of the name stays whole and no temporary file is left.
TEST_F(InteractiveFaults, AnUncheckedFileFailureEndsWithItsReportOnARestoredTerminal) {
  {
    SCOPED_TRACE("the job file saved on a full disk");
    WriteFileBytes(dir.File("SIM.IN"), JobFileOf(10, 20));
    const auto before = KeptFiles(dir);
    // No file may grow at all; the program ignores SIGXFSZ, so the write fails.
    auto session = Start(80, 25, "ulimit -f 0 && ");
    ASSERT_TRUE(session->WaitForText("To continue - Press any key !")) << session->CaptureText();
    Step(*session, {"k"}, "1. Short about Mirvo");
    Step(*session, {"2"}, "Name of the Job ?");
    Step(*session, {"Enter"}, "Page 2  *  Edit a Job");
    Step(*session, {"0"}, "Page 3  *  Edit Drift Function");
    session->SendKeys({"0"});
    ExpectEndedAndRestored(*session, 101);
    EXPECT_NE(session->CaptureText().find("RUN TIME ERROR 101: cannot write the file \"SIM.IN\": File too large"),
              std::string::npos)
        << session->CaptureText();
    EXPECT_EQ(KeptFiles(dir), before);
  }
  {
    SCOPED_TRACE("a value file that is a symbolic link");
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directory(dir.Path());
    WriteFileBytes(dir.File("A.IN"), JobFileOf(10, 20));
    WriteFileBytes(dir.File("B.IN"), JobFileOf(10, 20));
    WriteFileBytes(dir.File("A.OUT"), "the older result of A\r\n");
    WriteFileBytes(dir.File("target"), "not the program's\n");
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File(ValueFileName).c_str()), 0);
    const auto before = KeptFiles(dir);
    auto session = Start();
    QueueJobs(*session, {"A", "B"});
    session->SendKeys({"1"});
    ExpectEndedAndRestored(*session, 5);
    // The terminal wraps the report after "and".
    EXPECT_NE(session->CaptureText().find("RUN TIME ERROR 5: cannot create the file \"ERASE.ME\": it is a symbolic "
                                          "link, and\nno file is written through one"),
              std::string::npos)
        << session->CaptureText();
    EXPECT_EQ(KeptFiles(dir), before);
    EXPECT_EQ(ReadFileBytes(dir.File("target")), "not the program's\n");
  }
}

// A result file that cannot be made (a directory has its name) is found
// before its job runs: the job is skipped with the reason, the others run,
// and a temporary file an earlier save left behind stands in no one's way.
TEST_F(InteractiveFaults, AResultFileInTheWaySkipsItsJobBeforeTheRun) {
  WriteFileBytes(dir.File("A.IN"), JobFileOf(10, 20));
  WriteFileBytes(dir.File("B.IN"), JobFileOf(10, 20));
  std::filesystem::create_directory(dir.File("A.OUT"));
  std::filesystem::create_directory(dir.File(".B.OUT.tmp"));
  auto session = Start();
  QueueJobs(*session, {"B", "A"});
  Step(*session, {"1"}, "Press any key !", 30000);
  const std::string shown = session->CaptureText();
  EXPECT_NE(shown.find("Job \"A.IN\" skipped: \"A.OUT\" is a directory"), std::string::npos) << shown;
  Step(*session, {"a"}, "The results are written in:");
  EXPECT_NE(session->CaptureText().find(" 1. B.OUT"), std::string::npos) << session->CaptureText();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("B.OUT")));
  Step(*session, {"b"}, "1. Short about Mirvo");
  session->SendKeys({"M-x"});
  ExpectEndedAndRestored(*session, 0);
}

// Job files queued on Page 4 and then deleted or spoiled by hand before
// the run: each is skipped with its line, the others run. (The skipped
// jobs come last here: a later job's report would scroll their lines away.)
TEST_F(InteractiveFaults, JobFilesChangedAfterQueueingAreSkippedAndTheRestRuns) {
  for (const std::string name : {"GOOD", "GONE", "SPOILED"}) WriteFileBytes(dir.File(name + ".IN"), JobFileOf(10, 20));
  auto session = Start();
  QueueJobs(*session, {"GOOD", "GONE", "SPOILED"});
  std::filesystem::remove(dir.File("GONE.IN"));
  WriteFileBytes(dir.File("SPOILED.IN"), JobFileOf(10, 20, 0));
  Step(*session, {"1"}, "Press any key !", 30000);
  const std::string shown = session->CaptureText();
  EXPECT_NE(shown.find("Job \"GONE.IN\" skipped: the file cannot be opened: No such file or directory"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Job \"SPOILED.IN\" skipped: p-r = 0, it must be at least 1"), std::string::npos) << shown;
  Step(*session, {"a"}, "The results are written in:");
  EXPECT_NE(session->CaptureText().find(" 1. GOOD.OUT"), std::string::npos) << session->CaptureText();
  EXPECT_EQ(session->CaptureText().find("SPOILED.OUT"), std::string::npos) << session->CaptureText();
  EXPECT_TRUE(std::filesystem::exists(dir.File("GOOD.OUT")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("SPOILED.OUT")));
  Step(*session, {"b"}, "1. Short about Mirvo");
  session->SendKeys({"M-x"});
  ExpectEndedAndRestored(*session, 0);
}

}  // namespace
}  // namespace mirvo

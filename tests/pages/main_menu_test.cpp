#include "pages/main_menu.h"

#include <string>

#include <gtest/gtest.h>

#include "toolkit/field_input.h"
#include "pages/help_viewer.h"
#include "support/golden_file.h"
#include "support/golden_screen.h"
#include "support/job_builders.h"
#include "support/memory_platform.h"

namespace mirvo {
namespace {

// Whether the screen looks like a freshly drawn Page 0: the same
// characters and backgrounds, and the same text colour wherever a character
// shows (blanks keep the colour of whatever cleared them).
::testing::AssertionResult LooksLikeFreshPageZero(const TextScreen& screen) {
  MemoryPlatform fresh;
  if (!RunsOutOfKeys([&] { MainMenu(fresh.state); })) return ::testing::AssertionFailure() << "Page 0 returned";
  const ScreenGrid expected = GridOf(fresh.screen);
  const ScreenGrid actual = GridOf(screen);
  for (std::size_t y = 0; y < ScreenRows; ++y) {
    for (std::size_t x = 0; x < ScreenColumns; ++x) {
      const bool shown = expected.chars[y][x] != ' ';
      if (expected.chars[y][x] != actual.chars[y][x] || expected.backgrounds[y][x] != actual.backgrounds[y][x] ||
          (shown && expected.textColors[y][x] != actual.textColors[y][x])) {
        return ::testing::AssertionFailure()
               << "differs at column " << x + 1 << ", row " << y + 1 << ": row reads |" << actual.chars[y] << "|";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

JobSpec LoadedJob() {
  JobSpec job;
  job.N = 2500;
  job.T = 123;
  job.NonStat = 3;
  job.UnResCount = 1;
  job.UnRes(1).Piece(1) = {0, 100, 100};
  job.FixedStart = 0;
  return job;
}

TEST(WelcomeScreen, ShowsTheBoxAndTheCreditLines) {
  MemoryPlatform p;
  EXPECT_TRUE(RunsOutOfKeys([&] { WelcomeScreen(p.state); }));
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "welcome");
  // The version line is centred by its computed column: (50 - 27) / 2 = 11
  // of the box, which starts in column 14.
  EXPECT_EQ(TextRow(p.screen, 13).substr(23, VersionLine.size()), VersionLine);
}

TEST(WelcomeScreen, KeyEndsItWithTheDefaults) {
  MemoryPlatform p;
  p.state.Job.N = 777;
  p.state.Job.JobName = "OLD";
  p.state.JobQueue.count = 3;
  p.state.DoneList.count = 2;
  p.keys.Type("k");
  WelcomeScreen(p.state);
  EXPECT_EQ(p.state.LastKey, 'k');
  EXPECT_EQ(p.state.Job, JobSpec{});
  EXPECT_EQ(p.state.JobQueue.count, 0);
  EXPECT_EQ(p.state.DoneList.count, 0);
}

TEST(WelcomeScreen, ExtendedKeyIsTakenWhole) {
  // An arrow key is 0 and a scan code; the scan code must not reach Page 0
  // as a key of its own.
  MemoryPlatform p;
  p.keys.Press(KeyUp);
  WelcomeScreen(p.state);
  EXPECT_EQ(p.keys.Remaining(), 0u);
  EXPECT_EQ(p.state.LastKey, 0);
}

TEST(CreditLines, EndBeforeColumn80) {
  for (std::string_view line : CreditLines) {
    EXPECT_FALSE(line.empty());
    EXPECT_LE(line.size(), 76u) << line;
  }
}

TEST(MainMenu, DrawsPageZero) {
  MemoryPlatform p;
  EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(p.state); }));
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "page0");
}

TEST(LeaveScreen, ShowsTheBoxAndTheCreditLines) {
  MemoryPlatform p;
  p.keys.Type("0");
  EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(p.state); }));
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "leave");
}

TEST(LeaveScreen, ZeroGoesBackAndAnyOtherKeyLeaves) {
  struct Case {
    const char* what;
    std::initializer_list<std::uint8_t> bytes;
    bool leaves;
  };
  const Case cases[] = {
      {"\"0\"", {'0'}, false},
      {"a letter", {'q'}, true},
      {"Esc", {27}, true},
      {"Enter", {13}, true},
      {"a digit", {'1'}, true},
      {"Alt+X, read as a plain key", {0, 45}, true},
      {"the meta byte of Alt+X", {0xF8}, true},
  };
  for (const Case& c : cases) {
    MemoryPlatform p;
    p.state.QuitProgram = !c.leaves;
    p.state.LeaveMainMenu = !c.leaves;
    for (std::uint8_t b : c.bytes) p.keys.Byte(b);
    LeaveScreen(p.state);
    EXPECT_EQ(p.state.QuitProgram, c.leaves) << c.what;
    EXPECT_EQ(p.state.LeaveMainMenu, c.leaves) << c.what;
    EXPECT_EQ(p.keys.Remaining(), 0u) << c.what;
  }
}

TEST(MainMenu, LeaveScreenZeroDrawsPageZeroAgain) {
  MemoryPlatform p;
  p.keys.Type("00");
  EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(p.state); }));
  EXPECT_FALSE(p.state.QuitProgram);
  EXPECT_TRUE(LooksLikeFreshPageZero(p.screen));
}

TEST(MainMenu, ConfirmedLeaveReturnsWithQuitProgram) {
  MemoryPlatform p;
  p.keys.Type("0x");
  MainMenu(p.state);
  EXPECT_TRUE(p.state.QuitProgram);
  EXPECT_TRUE(p.state.LeaveMainMenu);
}

TEST(MainMenu, InitialiseReportsAFileThatDoesNotLoad) {
  struct Case {
    const char* what;
    const char* file;  // contents of BAD.IN, nullptr for no file
    const char* message;
  };
  std::string header = JobFileOf(JobSpec{});
  std::string badHeader = header;
  badHeader.insert(badHeader.find("\r\n"), " ");
  std::string badPieceCount = header;
  badPieceCount[badPieceCount.find("\r\n") + 2] = '8';
  const Case cases[] = {
      {"missing file", nullptr, " ERROR 12: File does not exist !  Press Any Key ! "},
      {"empty file", "", " ERROR 12: File does not exist !  Press Any Key ! "},
      {"header with a blank at its end", badHeader.c_str(),
       " ERROR 13: The file does not have the proper format !  Press Any Key ! "},
      {"line 2 beginning with 8", badPieceCount.c_str(),
       " ERROR 19: The file does not have the proper format !  Press Any Key ! "},
  };
  for (const Case& c : cases) {
    MemoryPlatform p;
    if (c.file != nullptr) p.files.Put("BAD.IN", c.file);
    p.keys.Type("3BAD\r");
    EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(p.state); })) << c.what;
    EXPECT_TRUE(RowStartsWith(p.screen, 2, c.message)) << c.what << ": " << TextRow(p.screen, 2);
    // The typed name is the job's name even when its file does not load.
    EXPECT_EQ(p.state.Job.JobName, "BAD") << c.what;
  }
}

TEST(MainMenu, InitialiseLoadsTheStartingValuesForItemTwo) {
  MemoryPlatform p;
  p.files.Put("LOADED.IN", JobFileOf(LoadedJob()));
  // Item 3 loads LOADED.IN; item 2 with Enter on the offered name goes on
  // to Page 2 with the loaded values.
  p.keys.Type("3LOADED\r2\r");
  EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(p.state); }));
  JobSpec expected = LoadedJob();
  expected.JobName = "LOADED";
  EXPECT_EQ(p.state.Job, expected);
  EXPECT_EQ(TextRow(p.screen, 2), std::string(80, ' '));
  EXPECT_TRUE(RowStartsWith(p.screen, 1, " Page 2  *  Edit a Job ")) << TextRow(p.screen, 1);
  EXPECT_TRUE(RowStartsWith(p.screen, 4, "   Job file LOADED.IN")) << TextRow(p.screen, 4);
  EXPECT_EQ(TextRow(p.screen, 8).substr(59, 5), "2500 ");
}

TEST(MainMenu, EditNewJobAsksTheNameThenOpensPageTwo) {
  MemoryPlatform p;
  p.keys.Type("2");
  EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(p.state); }));
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "page0_job_name");

  MemoryPlatform q;
  q.keys.Type("2NEWJOB\r");
  EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(q.state); }));
  EXPECT_EQ(q.state.Job.JobName, "NEWJOB");
  EXPECT_TRUE(RowStartsWith(q.screen, 4, "   Job file NEWJOB.IN")) << TextRow(q.screen, 4);
}

TEST(MainMenu, EmptyNameEntryKeepsTheJobName) {
  MemoryPlatform p;
  p.state.Job.JobName = "KEPT";
  p.keys.Type("2\r");
  EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(p.state); }));
  EXPECT_EQ(p.state.Job.JobName, "KEPT");
}

TEST(MainMenu, HelpItemsOpenTheirHelpPages) {
  struct Case {
    const char* keys;
    const char* title;
  };
  const Case cases[] = {{"1", " Page 1  *  Short about Mirvo "}, {"?", " ?  *  Help "}};
  for (const Case& c : cases) {
    MemoryPlatform p;
    p.state.HelpDirectories = {"", ""};
    p.files.Put(HelpFileName, testing::ReadFileBytes(std::string(MIRVO_TEST_DIR) + "/pages/data/Mirvo.Hlp"));
    p.keys.Type(c.keys);
    EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(p.state); })) << c.keys;
    EXPECT_TRUE(RowStartsWith(p.screen, 1, c.title)) << c.keys << ": " << TextRow(p.screen, 1);
    // Page 1's section is 40..70, page 2's 80..85.
    EXPECT_TRUE(RowStartsWith(p.screen, 4, std::string("   Help line ") + (c.keys[0] == '1' ? "40" : "80"))) << c.keys;
  }
}

TEST(MainMenu, HelpItemWithoutHelpFileRedrawsPageZero) {
  MemoryPlatform p;
  p.state.HelpDirectories = {"", ""};
  p.keys.Type("?k");
  EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(p.state); }));
  EXPECT_TRUE(LooksLikeFreshPageZero(p.screen));
}

TEST(MainMenu, SimulationItemOpensPageFour) {
  MemoryPlatform p;
  p.keys.Type("4");
  EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(p.state); }));
  EXPECT_TRUE(RowStartsWith(p.screen, 1, " Page 4  *  Simulation ")) << TextRow(p.screen, 1);
  // "0. To page 0" comes back to a fresh Page 0.
  MemoryPlatform q;
  q.keys.Type("40");
  EXPECT_TRUE(RunsOutOfKeys([&] { MainMenu(q.state); }));
  EXPECT_TRUE(LooksLikeFreshPageZero(q.screen));
}

// What a run leaves on the screen before the queue-done screen: report
// lines scrolled up and the progress lines at the bottom.
void DrawRunLeftovers(TextScreen& screen) {
  OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
  screen.ClearWindow();
  screen.SetTextColor(15);
  for (int row = 1; row <= 20; ++row) {
    screen.GotoXY(1, row);
    screen.WriteText("Report line " + std::to_string(row) + " of the run, long enough to reach under the boxes.");
  }
  screen.GotoXY(50, 23);
  screen.WriteText("This is the Job \"C.IN\"");
  screen.GotoXY(50, 24);
  screen.WriteText(" 9: 5: 3");
}

TEST(QueueDoneScreen, AnnouncesTheEndOverTheRunThenListsTheResultFiles) {
  MemoryPlatform p;
  for (const char* name : {"ALPHA", "B2", "ALPHA"}) p.state.DoneList.entries[p.state.DoneList.count++] = name;
  DrawRunLeftovers(p.screen);
  EXPECT_TRUE(RunsOutOfKeys([&] { QueueDoneScreen(p.state); }));
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "queue_done_label");

  DrawRunLeftovers(p.screen);
  p.keys.Type("k");
  EXPECT_TRUE(RunsOutOfKeys([&] { QueueDoneScreen(p.state); }));
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "queue_done");

  p.keys.Type("kk");
  QueueDoneScreen(p.state);
  EXPECT_EQ(p.keys.Remaining(), 0u);
}

}  // namespace
}  // namespace mirvo

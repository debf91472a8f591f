#include "pages/help_viewer.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/posix_files.h"
#include "platform/files/text_files.h"
#include "toolkit/field_input.h"
#include "support/golden_file.h"
#include "support/golden_screen.h"
#include "support/memory_platform.h"
#include "support/test_platform.h"

namespace mirvo {
namespace {

// The test help file: index line 29 (page 1) holds 40 70, line 30 (page 2)
// holds 80 85; line n from 35 on reads "Help line n".
std::string TestHelpFile() { return testing::ReadFileBytes(std::string(MIRVO_TEST_DIR) + "/pages/data/Mirvo.Hlp"); }

// The help line shown in row `row` of the box (rows 1..17 are screen rows
// 4..20), without the trailing blanks.
std::string BoxLine(const TextScreen& screen, int row) {
  std::string text = TextRow(screen, row + 3).substr(3, 74);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Line(int n) { return "Help line " + std::to_string(n); }

// The test help file in the current directory and no other help directory.
void PutTestHelp(MemoryPlatform& p) {
  p.files.Put(HelpFileName, TestHelpFile());
  p.state.HelpDirectories = {"", ""};
}

// Runs the viewer on `page` with the scripted keys until they run out.
void ViewUntilKeysRunOut(MemoryPlatform& p, std::uint8_t page) {
  ASSERT_TRUE(RunsOutOfKeys([&] { ShowHelpPage(p.state, page); }));
}

struct ScrollCase {
  const char* what;
  std::uint8_t key;
  std::uint16_t top, first, last, expected;
};

std::ostream& operator<<(std::ostream& out, const ScrollCase& c) {
  return out << c.what << ": " << KeyCodeName(c.key) << " from top " << c.top << " in " << c.first << ".." << c.last;
}

TEST(ScrollHelp, FollowsTheLineAndTenLineRules) {
  const ScrollCase cases[] = {
      {"Down moves one line", KeyDown, 40, 40, 70, 41},
      {"Down stops at the last line", KeyDown, 70, 40, 70, 70},
      {"Down in a short section reaches its last line", KeyDown, 84, 80, 85, 85},
      {"Up moves one line", KeyUp, 42, 40, 70, 41},
      {"Up stops at the first line", KeyUp, 40, 40, 70, 40},
      {"PgDn moves ten lines while last - 15 lies above top", KeyPgDn, 40, 40, 70, 50},
      {"PgDn stays when last - 15 is not above top", KeyPgDn, 55, 40, 70, 55},
      {"PgDn may pass last - 15", KeyPgDn, 54, 40, 70, 64},
      {"PgDn in a short section stays", KeyPgDn, 80, 80, 85, 80},
      {"PgUp moves ten lines while first + 9 lies below top", KeyPgUp, 50, 40, 70, 40},
      {"PgUp from 45 goes back to the first line", KeyPgUp, 45, 40, 70, 40},
      {"PgUp from 60 goes back ten lines", KeyPgUp, 60, 40, 70, 50},
      {"\"0\" keeps the top", '0', 47, 40, 70, 47},
      {"PgDn near the top of the line numbers does not wrap", KeyPgDn, 65530, 1, 65535, 65530},
      {"PgUp with a first line near the top does not wrap", KeyPgUp, 65535, 65530, 65535, 65530},
      {"Up at line 0 of a damaged index stays", KeyUp, 0, 0, 0, 0},
  };
  for (const ScrollCase& c : cases) {
    EXPECT_EQ(ScrollHelp(c.key, c.top, c.first, c.last), c.expected) << c;
  }
}

TEST(ShowHelpPage, FirstPositionShowsSeventeenLinesOfTheSection) {
  MemoryPlatform p;
  PutTestHelp(p);
  ViewUntilKeysRunOut(p, 1);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "help_first");
  EXPECT_EQ(BoxLine(p.screen, 1), Line(40));
  EXPECT_EQ(BoxLine(p.screen, 17), Line(56));
}

TEST(ShowHelpPage, DownTwiceShowsLines42To58) {
  MemoryPlatform p;
  PutTestHelp(p);
  p.keys.Press({KeyDown, KeyDown});
  ViewUntilKeysRunOut(p, 1);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "help_down");
  EXPECT_EQ(BoxLine(p.screen, 1), Line(42));
  EXPECT_EQ(BoxLine(p.screen, 17), Line(58));
}

TEST(ShowHelpPage, PgDnGoesTenLinesOnAndThenStopsNearTheEnd) {
  MemoryPlatform p;
  PutTestHelp(p);
  p.keys.Press(KeyPgDn);
  ViewUntilKeysRunOut(p, 1);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "help_pgdn");
  EXPECT_EQ(BoxLine(p.screen, 1), Line(50));
  EXPECT_EQ(BoxLine(p.screen, 17), Line(66));

  // From top 60 (past 55) a further PgDn does nothing; the box ends with the
  // section's last line and leaves its other rows blue.
  p.keys.Press({KeyPgDn, KeyPgDn, KeyPgDn});
  ViewUntilKeysRunOut(p, 1);
  EXPECT_EQ(BoxLine(p.screen, 1), Line(60));
  EXPECT_EQ(BoxLine(p.screen, 11), Line(70));
  EXPECT_EQ(BoxLine(p.screen, 12), "");
  EXPECT_EQ(p.screen.Cell(4, 15).background, 1);
}

TEST(ShowHelpPage, PgUpFrom45GoesBackToTheFirstLine) {
  MemoryPlatform p;
  PutTestHelp(p);
  p.keys.Press({KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyPgUp});
  ViewUntilKeysRunOut(p, 1);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "help_pgup");
  EXPECT_EQ(BoxLine(p.screen, 1), Line(40));
}

TEST(ShowHelpPage, ShortSectionLeavesTheRestOfTheBoxBlue) {
  MemoryPlatform p;
  PutTestHelp(p);
  ViewUntilKeysRunOut(p, 2);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "help_short");
  EXPECT_EQ(BoxLine(p.screen, 6), Line(85));
  EXPECT_EQ(BoxLine(p.screen, 7), "");

  // Down still moves top up to 85, and then the box shows line 85 alone.
  for (int i = 0; i < 7; ++i) p.keys.Press(KeyDown);
  ViewUntilKeysRunOut(p, 2);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "help_short_end");
  EXPECT_EQ(BoxLine(p.screen, 1), Line(85));
  EXPECT_EQ(BoxLine(p.screen, 2), "");
}

TEST(ShowHelpPage, TitleNamesPageOneAndHelpOtherwise) {
  MemoryPlatform p;
  PutTestHelp(p);
  ViewUntilKeysRunOut(p, 1);
  EXPECT_EQ(TextRow(p.screen, 1).substr(0, 30), " Page 1  *  Short about Mirvo ");
  ViewUntilKeysRunOut(p, 6);
  EXPECT_EQ(TextRow(p.screen, 1).substr(0, 12), " ?  *  Help ");
  EXPECT_EQ(TextRow(p.screen, 23).substr(3, 12), "0. Exit help");
  EXPECT_EQ(BoxLine(p.screen, 1), Line(80));  // index line 34 holds 80 85
}

TEST(ShowHelpPage, ZeroRedrawsTheBoxAndReturns) {
  MemoryPlatform p;
  PutTestHelp(p);
  // "?" is no key of the viewer: it is echoed and the viewer goes on.
  p.keys.Press({KeyDown, '?', KeyDown, '0'});
  ShowHelpPage(p.state, 1);
  EXPECT_EQ(p.keys.Remaining(), 0u);
  EXPECT_EQ(BoxLine(p.screen, 1), Line(42));
  EXPECT_EQ(p.screen.WindowLeft(), 1);
  EXPECT_EQ(p.screen.WindowBottom(), 25);
}

TEST(ShowHelpLines, BoxKeepsTheCallersWindowColoursAndCursor) {
  MemoryPlatform p;
  PutTestHelp(p);
  OpenWindow(p.screen, 10, 10, 20, 5, 2);
  GotoXYColor(p.screen, 3, 4, 14, 2);
  const ScreenState before = SaveScreenState(p.screen);
  ShowHelpLines(p.state, 40, 70);
  EXPECT_EQ(SaveScreenState(p.screen), before);
  EXPECT_EQ(BoxLine(p.screen, 1), Line(40));
}

TEST(ShowHelpPage, WithoutAHelpFileShowsMessage21AndReturns) {
  MemoryPlatform p;
  p.state.HelpDirectories = {"/nowhere", ""};
  ShowPageTitle(p.screen, "Page 4  *  Simulation");
  p.keys.Type("k");
  ShowHelpPage(p.state, 6);
  // The message waited for its key and cleared the line; the page under it
  // is untouched.
  EXPECT_EQ(p.keys.Remaining(), 0u);
  EXPECT_EQ(TextRow(p.screen, 1).substr(0, 23), " Page 4  *  Simulation ");
  EXPECT_EQ(TextRow(p.screen, 2), std::string(80, ' '));

  MemoryPlatform q;
  q.state.HelpDirectories = {"", ""};
  EXPECT_TRUE(RunsOutOfKeys([&] { ShowHelpPage(q.state, 1); }));
  const std::string shown = " ERROR 21: The Help File \"Mirvo.HLP\" does not exist !  Press Any Key ! ";
  EXPECT_EQ(TextRow(q.screen, 2).substr(0, shown.size()), shown);
}

TEST(OpenHelpFile, CurrentDirectoryFirstThenTheHelpDirectoriesInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> present;
    const char* expected;  // the name opened, "" for none
  };
  const Case cases[] = {
      {"current directory", {"Mirvo.Hlp", "/inst/Mirvo.Hlp"}, "Mirvo.Hlp"},
      {"current directory in another letter case", {"MIRVO.HLP", "/inst/Mirvo.Hlp"}, "Mirvo.Hlp"},
      {"install directory", {"/inst/Mirvo.Hlp", "/src/data/Mirvo.Hlp"}, "/inst/Mirvo.Hlp"},
      {"source directory", {"/src/data/Mirvo.Hlp"}, "/src/data/Mirvo.Hlp"},
      {"nowhere", {"/elsewhere/Mirvo.Hlp"}, ""},
  };
  for (const Case& c : cases) {
    MemoryPlatform p;
    p.state.HelpDirectories = {"/inst", "/src/data"};
    for (const std::string& name : c.present) p.files.Put(name, "contents of " + name);
    std::string opened;
    const bool found = OpenHelpFile(p.state, &opened) != nullptr;
    EXPECT_EQ(found, *c.expected != '\0') << c.what;
    EXPECT_EQ(opened, c.expected) << c.what;
  }
}

TEST(ShowHelpPage, FindsTheInstalledHelpFileOnDisk) {
  testing::TempDir work;
  testing::TempDir install;
  testing::WriteFileBytes(install.File("Mirvo.Hlp"), TestHelpFile());
  TextScreen screen;
  ScriptedKeys keys;
  PosixFiles files(work.Path());
  ManualClock clock;
  ProgramState state{Platform{screen, keys, files, clock, nullptr}};
  state.HelpDirectories = {install.Path(), ""};
  keys.Press({KeyDown, '0'});
  ShowHelpPage(state, 1);
  EXPECT_EQ(BoxLine(screen, 1), Line(41));
}

TEST(ShowHelpPage, ShipsAHelpFileWithSixSectionsThatFitTheBox) {
  const std::string text = testing::ReadFileBytes(std::string(MIRVO_SOURCE_DATADIR) + "/Mirvo.Hlp");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "line " << lines.size() + 1 << " does not end with CR LF";
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_GT(lines.size(), 34u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 74u) << "line " << i + 1;
    EXPECT_EQ(lines[i].find_first_of("\t\n\r"), std::string::npos) << "line " << i + 1;
  }
  for (int page = 1; page <= HelpPageCount; ++page) {
    int first = 0, last = 0;
    ASSERT_EQ(std::sscanf(lines[static_cast<std::size_t>(HelpIndexBase + page - 1)].c_str(), "%d %d", &first, &last), 2)
        << "index of page " << page;
    EXPECT_GT(first, HelpIndexBase + HelpPageCount) << "page " << page;
    EXPECT_LE(first, last) << "page " << page;
    EXPECT_LE(last, static_cast<int>(lines.size())) << "page " << page;
    EXPECT_FALSE(lines[static_cast<std::size_t>(first - 1)].empty()) << "page " << page << " starts with a heading";
  }
}

TEST(ShowHelpPage, DamagedIndexNeitherCrashesNorLeavesTheFile) {
  const char* indexes[] = {"abc def", "0 0", "70 40", "65535 65535", "-5 99999", "", "1 200"};
  for (const char* index : indexes) {
    MemoryPlatform p;
    p.state.HelpDirectories = {"", ""};
    std::string file;
    for (int n = 1; n <= 28; ++n) file += "title\r\n";
    file += std::string(index) + "\r\nshort\r\n";
    p.files.Put(HelpFileName, file);
    p.keys.Press({KeyDown, KeyPgDn, KeyPgDn, KeyPgUp, KeyUp, KeyDown, '0'});
    ShowHelpPage(p.state, 1);
    EXPECT_EQ(p.keys.Remaining(), 0u) << index;
  }
}

TEST(ShowHelpLines, HelpFileGoneSinceHelpBeganEndsTheProgram) {
  MemoryPlatform p;
  p.state.HelpDirectories = {"", ""};
  EXPECT_EQ(testing::ErrorOf([&] { ShowHelpLines(p.state, 40, 70); }).Number(), FileOpenError);
}

}  // namespace
}  // namespace mirvo

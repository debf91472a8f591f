#include "platform/screen/curses_display.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace mirvo {
namespace {

TEST(CursesColorOf, SwapsRedAndBlue) {
  struct Row {
    int pc, curses;
    const char* name;
  } const rows[] = {{0, COLOR_BLACK, "black"},  {1, COLOR_BLUE, "blue"},        {2, COLOR_GREEN, "green"},
                    {3, COLOR_CYAN, "cyan"},    {4, COLOR_RED, "red"},          {5, COLOR_MAGENTA, "magenta"},
                    {6, COLOR_YELLOW, "brown"}, {7, COLOR_WHITE, "light grey"}, {9, COLOR_BLUE, "light blue"},
                    {15, COLOR_WHITE, "white"}};
  for (const Row& r : rows) EXPECT_EQ(CursesColorOf(r.pc), r.curses) << r.name;
}

TEST(SizeNoticeLines, SaysWhatIsNeededAndWhatThereIs) {
  const std::vector<std::string> wide = SizeNoticeLines(80, 24);
  ASSERT_EQ(wide.size(), 4u);
  EXPECT_EQ(wide[0], "Mirvo needs a terminal of 80 x 25 characters.");
  EXPECT_EQ(wide[1], "This one has 80 x 24.");
  EXPECT_EQ(wide[3], "Alt+X ends the program.");
  for (int columns : {47, 20, 12, 3, 0}) {
    const std::vector<std::string> lines = SizeNoticeLines(columns, 10);
    for (const std::string& line : lines) EXPECT_LE(line.size(), static_cast<std::size_t>(columns)) << columns;
  }
  EXPECT_EQ(SizeNoticeLines(30, 10)[1], "Has 30 x 10");
}

}  // namespace
}  // namespace mirvo

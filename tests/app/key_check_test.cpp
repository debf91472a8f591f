#include "app/key_check.h"

#include <gtest/gtest.h>

#include "toolkit/field_input.h"
#include "support/golden_screen.h"
#include "support/memory_platform.h"

namespace mirvo {
namespace {

// The same snapshot is compared with the real terminal's screen in the
// end-to-end tests, so this is what a terminal must show.
TEST(KeyCheckPage, ShowsTheColoursBeforeTheFirstKey) {
  TextScreen screen;
  ScriptedKeys keys;
  EXPECT_TRUE(RunsOutOfKeys([&] { KeyCheckPage(screen, keys); }));
  EXPECT_SCREEN_GOLDEN(screen, "ui", "key_check");
}

TEST(KeyCheckPage, ListsEachCodeAndEndsOnAltX) {
  TextScreen screen;
  ScriptedKeys keys;
  keys.Press({KeyUp, 'a', KeyEnter, KeyDel}).Byte(255).Press(KeyAltX);
  EXPECT_EQ(ExitCodeOf([&] { KeyCheckPage(screen, keys); }), 0);
  const ScreenGrid grid = GridOf(screen);
  EXPECT_EQ(grid.chars[8].substr(3, 12), " 200  Up    ");
  EXPECT_EQ(grid.chars[9].substr(3, 12), "  97  'a'   ");
  EXPECT_EQ(grid.chars[10].substr(3, 12), "  13  Enter ");
  EXPECT_EQ(grid.chars[11].substr(3, 12), " 211  Del   ");
  EXPECT_EQ(grid.chars[12].substr(3, 14), " 255  code 255");
}

TEST(KeyCheckPage, TheListScrollsInsideItsWindow) {
  TextScreen screen;
  ScriptedKeys keys;
  keys.Type("abcdefghijklmnopqrst");  // 20 keys in a window of 16 rows
  EXPECT_TRUE(RunsOutOfKeys([&] { KeyCheckPage(screen, keys); }));
  const ScreenGrid grid = GridOf(screen);
  EXPECT_EQ(grid.chars[7].substr(3, 9), "Code  Key");
  EXPECT_EQ(grid.chars[8].substr(3, 9), " 102  'f'");
  EXPECT_EQ(grid.chars[22].substr(3, 9), " 116  't'");
  EXPECT_EQ(grid.chars[23].substr(3, 9), "         ");
}

}  // namespace
}  // namespace mirvo

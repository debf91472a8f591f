/*
 * Checks the helpers that move the cursor, open and clear windows, draw page titles and save or
 * restore the screen state, plus a small minimum function. The screen tests draw on a fresh
 * TextScreen, often filled by DrawBusyPage so that wrongly cleared cells show up, then read back
 * single cells, the saved state, the whole grid or a golden picture. Windows are given as left,
 * top, width and height, counted from 1, while the cursor position is relative to the current
 * window.
 */
#include "toolkit/screen_toolkit.h"

#include <gtest/gtest.h>

#include "platform/screen/text_screen.h"
#include "support/golden_screen.h"
#include "support/memory_platform.h"

namespace mirvo {
namespace {

// A page-like screen: something on every row, drawn in a few colours.
void DrawBusyPage(TextScreen& screen) {
  for (int y = 1; y <= ScreenRows; ++y) {
    GotoXYColor(screen, 1, static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y % 16),
                static_cast<std::uint8_t>(y % 8));
    // Stops at 79 characters because filling column 80 would wrap the cursor, and on row 25 that
    // would scroll the page.
    for (int x = 0; x < 79; ++x) screen.WriteChar(static_cast<char>('A' + (x + y) % 26));
  }
}

TEST(GotoXYColor, MovesThenSetsBothColours) {
  TextScreen screen;
  OpenWindow(screen, 11, 3, 20, 5, 0);
  GotoXYColor(screen, 4, 2, 14, 5);
  EXPECT_EQ(screen.WhereX(), 4);
  EXPECT_EQ(screen.WhereY(), 2);
  screen.WriteChar('*');
  // Window-relative (4, 2) in a window at (11, 3) is screen column 11+4-1 = 14 and row 3+2-1 = 4.
  EXPECT_EQ(screen.Cell(14, 4), (ScreenCell{'*', 14, 5}));
}

TEST(OpenWindow, MakesTheRectangleCurrentWithoutClearing) {
  TextScreen screen;
  DrawBusyPage(screen);
  const ScreenCell before = screen.Cell(21, 6);  // the busy page ends in colour 25 % 16 = 9
  OpenWindow(screen, 21, 6, 10, 3, 2);
  EXPECT_EQ(screen.Cell(21, 6), before);
  // Right is 21+10-1 = 30 and bottom 6+3-1 = 8; the attribute is text colour plus 16 times
  // background, and the cursor goes home.
  EXPECT_EQ(SaveScreenState(screen), (ScreenState{21, 6, 30, 8, 9 + 16 * 2, 1, 1}));
}

TEST(OpenWindow, RectangleOffTheScreenKeepsThePreviousWindow) {
  // The rows cover a zero x, a zero y, a right edge of 81, a bottom edge of 26, a zero width and a
  // zero height.
  struct Row {
    std::uint8_t x, y, width, height;
  } const rows[] = {{0, 1, 10, 1}, {1, 0, 10, 1}, {75, 1, 7, 1}, {1, 20, 10, 7}, {5, 5, 0, 1}, {5, 5, 1, 0}};
  for (const Row& r : rows) {
    TextScreen screen;
    OpenWindow(screen, 3, 4, 5, 6, 0);
    OpenWindow(screen, r.x, r.y, r.width, r.height, 1);
    EXPECT_EQ(screen.WindowLeft(), 3) << int{r.x} << "," << int{r.y} << " " << int{r.width} << "x" << int{r.height};
    EXPECT_EQ(screen.WindowBottom(), 9) << int{r.x} << "," << int{r.y} << " " << int{r.width} << "x" << int{r.height};
  }
}

TEST(ClearBox, LeavesTheWholeScreenCurrentAndTheBoxBlack) {
  TextScreen screen;
  DrawBusyPage(screen);
  OpenWindow(screen, 30, 10, 20, 3, 2);
  screen.SetTextColor(13);
  ClearBox(screen, 5, 4, 12, 3);
  EXPECT_EQ(SaveScreenState(screen), (ScreenState{1, 1, 80, 25, 13, 1, 1}));
  EXPECT_SCREEN_GOLDEN(screen, "ui", "clear_box");
}

TEST(ClearBox, ABoxOffTheScreenClearsNothing) {
  TextScreen screen;
  DrawBusyPage(screen);
  const ScreenGrid before = GridOf(screen);
  OpenWindow(screen, 30, 10, 20, 3, 2);
  // The right edge would be 70+12-1 = 81. The old window is still given up for the whole screen.
  ClearBox(screen, 70, 4, 12, 3);
  EXPECT_EQ(GridOf(screen), before);
  EXPECT_EQ(screen.WindowRight(), 80);
}

TEST(ShowPageTitle, EmptyTitleWritesTwoBlanks) {
  TextScreen screen;
  DrawBusyPage(screen);
  ShowPageTitle(screen, "");
  screen.GotoXY(1, 3);
  screen.WriteText("white on black");
  EXPECT_SCREEN_GOLDEN(screen, "ui", "page_title_empty");
}

TEST(ShowPageTitle, TitleStandsWhiteOnBlueAndTheRestIsCleared) {
  TextScreen screen;
  DrawBusyPage(screen);
  ShowPageTitle(screen, "Page 4: The Simulation Queue");
  EXPECT_EQ(SaveScreenState(screen).TextAttr, 15);
  EXPECT_EQ(screen.WindowRight(), 80);
  EXPECT_EQ(screen.WindowBottom(), 25);
  EXPECT_SCREEN_GOLDEN(screen, "ui", "page_title");
}

TEST(RestoreScreenState, APageGoesOnWhereItWasAfterATemporaryWindow) {
  // The same writes once without and once with a temporary drawing in
  // between must leave the same screen outside that drawing.
  auto pageWrites = [](TextScreen& screen, bool interrupt) {
    ShowPageTitle(screen, "Save and restore");
    OpenWindow(screen, 5, 5, 30, 10, 0);
    GotoXYColor(screen, 3, 4, 2, 0);
    screen.WriteText("first half, ");
    if (interrupt) {
      const ScreenState saved = SaveScreenState(screen);
      OpenWindow(screen, 45, 20, 20, 3, 1);
      screen.SetTextColor(14);
      screen.ClearWindow();
      // The 33 characters overflow the 20 columns, so the cursor changes row before the state is
      // restored.
      screen.WriteText("a temporary box that wraps around");
      RestoreScreenState(screen, saved);
      EXPECT_EQ(SaveScreenState(screen), saved) << saved;
    }
    screen.WriteText("second half");
  };
  TextScreen plain;
  TextScreen interrupted;
  pageWrites(plain, false);
  pageWrites(interrupted, true);
  EXPECT_SCREEN_GOLDEN(interrupted, "ui", "save_restore");
  // The golden check comes first because this erases the temporary box. Text colours are not
  // compared below, as they do not show on blanks.
  ClearBox(interrupted, 45, 20, 20, 3);
  EXPECT_EQ(GridOf(interrupted).chars, GridOf(plain).chars);
  EXPECT_EQ(GridOf(interrupted).backgrounds, GridOf(plain).backgrounds);
}

TEST(MinLong, GivesTheSmaller) {
  struct Row {
    std::int32_t a, b, min;
  } const rows[] = {{5, 3, 3}, {-1, 0, -1}, {7, 7, 7}, {-2147483647 - 1, 2147483647, -2147483647 - 1}};
  // The last row pairs the two int32 extremes, where comparing by subtraction would overflow.
  for (const Row& r : rows) EXPECT_EQ(MinLong(r.a, r.b), r.min) << r.a << ", " << r.b;
}

}  // namespace
}  // namespace mirvo

#include "platform/screen/text_screen.h"

#include <string>

#include <gtest/gtest.h>

#include "support/golden_screen.h"

namespace mirvo {
namespace {

TEST(TextScreenWindow, WrapScrollAndRefusedCorners) {
  TextScreen screen;
  screen.SetTextColor(15);
  screen.WriteText("whole screen, row 1");
  ASSERT_TRUE(screen.SetWindow(10, 5, 19, 8));
  screen.SetTextColor(14);
  screen.SetBackground(1);
  screen.ClearWindow();
  // 23 characters in a 10-column window: two full rows and three more.
  screen.WriteText("abcdefghijKLMNOPQRSTuvw");
  EXPECT_EQ(screen.WhereX(), 4);
  EXPECT_EQ(screen.WhereY(), 3);
  // Corners outside the screen leave the window as it is.
  EXPECT_FALSE(screen.SetWindow(0, 5, 19, 8));
  EXPECT_FALSE(screen.SetWindow(70, 20, 81, 25));
  EXPECT_FALSE(screen.SetWindow(10, 5, 19, 26));
  EXPECT_FALSE(screen.SetWindow(19, 5, 10, 8));
  EXPECT_EQ(screen.WindowLeft(), 10);
  EXPECT_EQ(screen.WindowBottom(), 8);
  EXPECT_EQ(screen.WhereX(), 4);
  // Two line ends from row 3 reach the last row and scroll once; the new
  // row is blank in the current colours.
  screen.WriteLineEnd();
  screen.WriteLineEnd();
  screen.SetTextColor(10);
  screen.WriteText("last");
  EXPECT_EQ(screen.WhereY(), 4);
  EXPECT_SCREEN_GOLDEN(screen, "platform", "window_wrap_scroll");
}

TEST(TextScreenWindow, LastCellOfLastRowScrollsAtOnce) {
  TextScreen screen;
  ASSERT_TRUE(screen.SetWindow(1, 1, 80, 25));
  screen.GotoXY(1, 24);
  screen.WriteText("row 24");
  screen.GotoXY(75, 25);
  screen.WriteText("12345");  // columns 75..79: no scroll yet
  EXPECT_EQ(TextRow(screen, 24).substr(0, 6), "row 24");
  screen.WriteText("6");  // column 80 of row 25
  EXPECT_EQ(TextRow(screen, 23).substr(0, 6), "row 24");
  EXPECT_EQ(TextRow(screen, 24).substr(74, 6), "123456");
  EXPECT_EQ(TextRow(screen, 25), std::string(80, ' '));
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 25);
}

TEST(TextScreenWindow, OneRowWindowScrollsItsOwnRowOnly) {
  TextScreen screen;
  screen.WriteText("above");
  ASSERT_TRUE(screen.SetWindow(1, 2, 80, 2));
  screen.WriteText("message");
  screen.WriteLineEnd();
  EXPECT_EQ(TextRow(screen, 1).substr(0, 5), "above");
  EXPECT_EQ(TextRow(screen, 2), std::string(80, ' '));
}

TEST(TextScreenCursor, PositionsAreRelativeToTheWindow) {
  TextScreen screen;
  ASSERT_TRUE(screen.SetWindow(31, 11, 40, 15));
  screen.GotoXY(3, 2);
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 2);
  EXPECT_EQ(screen.CursorColumn(), 33);
  EXPECT_EQ(screen.CursorRow(), 12);
  // A position outside the window is ignored.
  screen.GotoXY(11, 1);
  screen.GotoXY(1, 6);
  screen.GotoXY(0, 1);
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 2);
  screen.WriteChar('x');
  EXPECT_EQ(screen.Cell(33, 12).ch, 'x');
}

TEST(TextScreenWrite, NumbersGoThroughTheTextOutput) {
  TextScreen screen;
  TextOutput& out = screen;
  out.WriteInt(-42, 6);
  out.WriteReal(2.385, 8, 2);
  out.WriteInt(19);
  // 2.385 is held as 2.38499..., so it rounds down.
  EXPECT_EQ(TextRow(screen, 1).substr(0, 16), "   -42    2.3819");
}

TEST(TextScreenWrite, CellsKeepBothColours) {
  TextScreen screen;
  screen.SetTextColor(9 + 16);  // only the low four bits count
  screen.SetBackground(4 + 8);
  screen.WriteChar('Q');
  EXPECT_EQ(screen.Cell(1, 1), (ScreenCell{'Q', 9, 4}));
  EXPECT_EQ(screen.TextColor(), 9);
  EXPECT_EQ(screen.Background(), 4);
}

TEST(ShownCharacter, ControlAndForeignBytesNeverReachTheTerminal) {
  struct Row {
    char in;
    char shown;
  } const rows[] = {{'a', 'a'},  {'~', '~'},    {' ', ' '},    {'\0', ' '},  {'\x1b', '?'},
                    {'\n', '?'}, {'\x7f', '?'}, {'\xad', '?'}, {'\xff', '?'}};
  for (const Row& r : rows) {
    EXPECT_EQ(ShownCharacter(r.in), r.shown) << "byte " << int{static_cast<unsigned char>(r.in)};
  }
}

class CountingObserver : public ScreenObserver {
 public:
  void ScreenChanged() override { ++changes; }
  void LineEnded() override { ++lineEnds; }
  int changes = 0;
  int lineEnds = 0;
};

TEST(TextScreenObserver, IsToldOfChangesAndLineEnds) {
  TextScreen screen;
  CountingObserver observer;
  screen.SetObserver(&observer);
  screen.WriteText("");
  EXPECT_EQ(observer.changes, 0);
  screen.WriteText("abc");
  screen.ClearWindow();
  screen.WriteLineEnd();
  EXPECT_EQ(observer.changes, 3);
  EXPECT_EQ(observer.lineEnds, 1);
}

}  // namespace
}  // namespace mirvo

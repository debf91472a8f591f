/*
 * Checks the text that the queue display and ShowJobStart leave on an in-memory screen, read back
 * row by row.
 */
#include "session/screen_queue_display.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/screen/text_screen.h"
#include "support/test_platform.h"

namespace mirvo {
namespace {

using testing::ScreenRow;

TEST(ScreenQueueDisplay, CounterAndSkipLinesGoWhereTheScreenShowsThem) {
  TextScreen screen;
  ScreenQueueDisplay display(screen);
  display.RepetitionsStarting(1000000);
  display.RepetitionDone(999999);
  // Index 49 is column 50; the 31 characters from there, trailing blanks included, reach column
  // 80.
  EXPECT_EQ(ScreenRow(screen, 25).substr(49), "Repetition no.  999999         ");
  display.RepetitionDone(1000000);
  EXPECT_EQ(ScreenRow(screen, 25).substr(49), "Repetition no.  1000000        ");
  screen.GotoXY(1, 3);
  display.JobSkipped("Job \"X.IN\" skipped: why");
  EXPECT_EQ(ScreenRow(screen, 3).substr(0, 25), "Job \"X.IN\" skipped: why  ");
  // The skip line was written at the cursor, on row 3, and moved it one row down.
  EXPECT_EQ(screen.CursorRow(), 4);
}

TEST(ShowJobStart, WritesTheJobLineAndTheStartTimeAtColumn50) {
  TextScreen screen;
  DateTime start;
  start.hour = 9;
  start.minute = 5;
  start.second = 3;
  ShowJobStart(screen, "SIM", start);
  EXPECT_EQ(ScreenRow(screen, 23).substr(49), "This is the Job \"SIM.IN\"       ");
  // Each part is padded with a blank, not a zero, to two places.
  EXPECT_EQ(ScreenRow(screen, 24).substr(49, 9), " 9: 5: 3 ");
  EXPECT_EQ(ScreenRow(screen, 23).substr(0, 49), std::string(49, ' '));
}

}  // namespace
}  // namespace mirvo

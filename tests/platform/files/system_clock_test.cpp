/*
 * Checks the real clock against the system's local time, by year and by the range of the other
 * fields, and the manual clock by its exact steps.
 */
#include "platform/files/system_clock.h"

#include <ctime>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

TEST(SystemClockNow, GivesTheLocalDateAndTimeWithHundredths) {
  const std::time_t before = std::time(nullptr);
  const DateTime now = SystemClock().Now();
  std::tm local{};
  ::localtime_r(&before, &local);
  EXPECT_EQ(now.year, local.tm_year + 1900);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.dayOfWeek, 6);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  EXPECT_LE(now.second, 59);
  EXPECT_LE(now.hundredths, 99);
}

TEST(ManualClockNow, StepsTheTimeOfDayAcrossCarries) {
  DateTime start;
  start.year = 1997;
  start.month = 4;
  start.day = 18;
  start.hour = 23;
  start.minute = 59;
  start.second = 59;
  start.hundredths = 90;
  // The first Now gives the start time itself and the second is 25 hundredths later: 90 + 25 = 115
  // leaves 15 and carries through seconds, minutes and hours to midnight. The day does not move.
  ManualClock clock(start, 25);
  EXPECT_EQ(clock.Now().hundredths, 90);
  const DateTime next = clock.Now();
  EXPECT_EQ(next.hour, 0);
  EXPECT_EQ(next.minute, 0);
  EXPECT_EQ(next.second, 0);
  EXPECT_EQ(next.hundredths, 15);
  EXPECT_EQ(next.day, 18);
}

}  // namespace
}  // namespace mirvo

/*
 * Checks two functions against tables of inputs: one reads a thread count from text, the other
 * picks a worker count from a request, an environment text and a core count.
 */
#include "run/thread_count.h"

#include <gtest/gtest.h>

namespace mirvo {
namespace {

TEST(ParseThreadCount, WholeNumbersFromOneToTheLimit) {
  struct Case {
    const char* text;
    int expected;  // 0: no count
  };
  // The whole text must be a number: "4x" gives no count rather than 4.
  const Case cases[] = {
      {"1", 1},  {"7", 7},  {"256", 256}, {"257", 0}, {"0", 0},   {"-3", 0},          {"", 0},
      {"4x", 0}, {" 4", 0}, {"4 ", 0},    {"+4", 0},  {"2.5", 0}, {"99999999999", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseThreadCount(c.text).value_or(0), c.expected) << '"' << c.text << '"';
  }
}

TEST(ChooseWorkerCount, RequestThenEnvironmentThenCores) {
  struct Case {
    int requested;
    const char* environment;
    int cores;
    int expected;  // 0: no count
  };
  // Unusable environment text falls through to the cores, so "many" with 15 cores gives 15; zero
  // cores still give 1 worker.
  const Case cases[] = {
      {3, "5", 15, 3},     {0, "5", 15, 5}, {0, nullptr, 15, 15},           {0, "many", 15, 15}, {0, "0", 15, 15},
      {1, nullptr, 15, 1}, {0, "1", 15, 1}, {1000, nullptr, 4, MaxWorkers}, {0, nullptr, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseWorkerCount(c.requested, c.environment, c.cores), c.expected)
        << c.requested << ", " << (c.environment != nullptr ? c.environment : "(unset)") << ", " << c.cores;
  }
}

}  // namespace
}  // namespace mirvo

/*
 * Checks that a loop shared among threads calls its body once for each index from 0 to parts - 1,
 * with no workers or more workers than parts too, and that an exception from one call reaches the
 * caller.
 */
#include "platform/work_sharing.h"

#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

TEST(ForEachPart, RunsEveryPartOnceWhateverTheThreadCount) {
  for (const int parts : {0, 1, 7, 100}) {
    for (const int workers : {0, 1, 3, 200}) {
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(parts));
      ForEachPart(parts, workers, [&](int k) { runs[static_cast<std::size_t>(k)].fetch_add(1); });
      for (int k = 0; k < parts; ++k) {
        EXPECT_EQ(runs[static_cast<std::size_t>(k)].load(), 1) << parts << " parts, " << workers << " workers";
      }
    }
  }
}

TEST(ForEachPart, ThrowsAPartsExceptionAfterTheOthersAreDone) {
  std::atomic<int> done{0};
  EXPECT_THROW(ForEachPart(50, 4,
                           [&](int k) {
                             if (k == 17) throw std::runtime_error("part 17");
                             done.fetch_add(1);
                           }),
               std::runtime_error);
  // Part 17 throws before it counts, so 50 parts leave 49: its failure must cancel none of the
  // others.
  EXPECT_EQ(done.load(), 49);
}

}  // namespace
}  // namespace mirvo

/*
 * Checks the job queue, a list of limited capacity with positions counted from 1, through adding,
 * deleting by position and taking from the front. ListOf and NamesOf convert between queue and
 * vector, so that a test can compare a whole queue at once.
 */
#include "model/job_queue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

JobList ListOf(const std::vector<std::string>& names) {
  JobList list;
  // The result of QueueAdd is dropped, so names beyond QueueCapacity would be missing from the
  // list without notice.
  for (const std::string& name : names) QueueAdd(list, name);
  return list;
}

std::vector<std::string> NamesOf(const JobList& list) {
  std::vector<std::string> names;
  for (int i = 1; i <= list.count; ++i) names.push_back(list.Entry(i));
  return names;
}

TEST(QueueAdd, AppendsUntilThirtyThenChangesNothing) {
  JobList list;
  for (int k = 1; k <= QueueCapacity; ++k) EXPECT_TRUE(QueueAdd(list, std::string(1, 'J').append(std::to_string(k))));
  EXPECT_FALSE(QueueAdd(list, "LATE"));
  ASSERT_EQ(list.count, QueueCapacity);
  EXPECT_EQ(list.Entry(1), "J1");
  EXPECT_EQ(list.Entry(QueueCapacity), "J30");
}

TEST(QueueAdd, KeepsDuplicatesAndEmptyNames) {
  const JobList list = ListOf({"SIM", "SIM", ""});
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"SIM", "SIM", ""}));
}

TEST(QueueDelete, RemovesOnePositionOrNothing) {
  struct Case {
    int position;
    std::vector<std::string> left;
  };
  // Positions outside 1 to count change nothing. Inside that range the later entries move up:
  // deleting position 2 of A, B, C leaves A, C.
  const Case cases[] = {
      {0, {"A", "B", "C"}}, {4, {"A", "B", "C"}}, {-1, {"A", "B", "C"}}, {255, {"A", "B", "C"}},
      {1, {"B", "C"}},      {2, {"A", "C"}},      {3, {"A", "B"}},
  };
  for (const Case& c : cases) {
    JobList list = ListOf({"A", "B", "C"});
    QueueDelete(list, c.position);
    EXPECT_EQ(NamesOf(list), c.left) << "position " << c.position;
  }
}

TEST(QueueTakeFirst, GivesTheEntriesFirstInFirstOut) {
  JobList list = ListOf({"A", "B", "A"});
  EXPECT_EQ(QueueTakeFirst(list), "A");
  EXPECT_EQ(QueueTakeFirst(list), "B");
  // Adding between two takes puts C behind the remaining A, not into the place that was freed.
  EXPECT_TRUE(QueueAdd(list, "C"));
  EXPECT_EQ(QueueTakeFirst(list), "A");
  EXPECT_EQ(QueueTakeFirst(list), "C");
  EXPECT_EQ(list.count, 0);
  // An empty queue throws instead of giving an empty name, which is itself a valid entry. Callers
  // have to look at count first.
  EXPECT_THROW(QueueTakeFirst(list), std::out_of_range);
}

}  // namespace
}  // namespace mirvo

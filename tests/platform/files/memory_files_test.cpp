#include "platform/files/memory_files.h"

#include <gtest/gtest.h>

namespace mirvo {
namespace {

std::string ReadAll(InputFile& file) {
  std::string bytes;
  for (int c = file.Get(); c >= 0; c = file.Get()) bytes.push_back(static_cast<char>(c));
  return bytes;
}

TEST(MemoryFilesOpen, MatchesThePosixServicesNamingRules) {
  MemoryFiles files;
  files.Put("SIM.IN", "job");
  auto exact = files.OpenForReading("SIM.IN");
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(ReadAll(*exact), "job");
  auto folded = files.OpenForReading("sim.in");
  ASSERT_NE(folded, nullptr);
  EXPECT_EQ(ReadAll(*folded), "job");
  std::string reason;
  EXPECT_EQ(files.OpenForReading("SIM.OUT", &reason), nullptr);
  EXPECT_EQ(reason, "No such file or directory");
}

TEST(MemoryFilesOpen, ReadsASnapshotNotLaterWrites) {
  MemoryFiles files;
  auto out = files.CreateForWriting("ERASE.ME");
  ASSERT_TRUE(out->Write("1 "));
  auto in = files.OpenForReading("ERASE.ME");
  ASSERT_TRUE(out->Write("2 "));
  EXPECT_EQ(ReadAll(*in), "1 ");
  EXPECT_EQ(files.Contents("ERASE.ME"), "1 2 ");
}

TEST(MemoryFilesFailures, InjectedFailuresBehaveLikeADisk) {
  MemoryFiles files;
  files.Put("SIM.OUT", "old result");
  files.FailCreate("SIM.OUT", "Read-only file system");
  files.FailOpen("SIM.IN");
  files.FailWritesAfter("ERASE.ME", 5);
  files.SetFreeSpace(-1);

  std::string reason;
  EXPECT_EQ(files.CreateForWriting("SIM.OUT", &reason), nullptr);
  EXPECT_EQ(reason, "Read-only file system");
  EXPECT_EQ(files.Contents("SIM.OUT"), "old result");

  files.Put("SIM.IN", "x");
  EXPECT_EQ(files.OpenForReading("sim.in", &reason), nullptr);
  EXPECT_EQ(reason, "Permission denied");

  auto out = files.CreateForWriting("ERASE.ME");
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->Write("abc"));
  EXPECT_FALSE(out->Write("defg"));
  EXPECT_EQ(out->Error(), "No space left on device");
  EXPECT_EQ(files.Contents("ERASE.ME"), "abcde");
  EXPECT_EQ(files.FreeSpace(), -1);
  EXPECT_EQ(files.WriteCalls(), 2u);
}

}  // namespace
}  // namespace mirvo

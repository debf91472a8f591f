#include "platform/files/posix_files.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/captured_text.h"
#include "support/golden_file.h"

namespace mirvo {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(PosixFilesCreate, OverwritesAnExistingFileAndKeepsEveryByte) {
  TempDir dir;
  PosixFiles files(dir.Path());
  WriteFileBytes(dir.File("SIM.OUT"), std::string(5000, 'x'));
  auto out = files.CreateForWriting("SIM.OUT");
  ASSERT_NE(out, nullptr);
  const std::string bytes = std::string("a\r\nb\0c\xff", 7) + std::string(70000, 'z');
  ASSERT_TRUE(out->Write(bytes));
  ASSERT_TRUE(out->Close());
  EXPECT_EQ(ReadFileBytes(dir.File("SIM.OUT")), bytes);
}

TEST(PosixFilesOpen, ReadsFromTheStartEachTimeAndPeeksWithoutTaking) {
  TempDir dir;
  PosixFiles files(dir.Path());
  WriteFileBytes(dir.File("ERASE.ME"), "12 34\r\n");
  for (int round = 0; round < 2; ++round) {
    auto in = files.OpenForReading("ERASE.ME");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->Peek(), '1');
    EXPECT_EQ(in->Get(), '1');
    EXPECT_EQ(ReadAll(*in), "2 34\r\n");
    EXPECT_EQ(in->Get(), -1);
    EXPECT_EQ(in->Peek(), -1);
    EXPECT_FALSE(in->Failed());
  }
}

TEST(PosixFilesOpen, FallsBackToAMatchThatDiffersOnlyInCase) {
  struct Case {
    const char* present;
    const char* asked;
    const char* expectedContents;  // null: cannot be opened
  };
  const Case cases[] = {
      {"SIM.IN", "sim.IN", "SIM.IN"},
      {"SIM.IN", "Sim.in", "SIM.IN"},
      {"sim.in", "SIM.IN", "sim.in"},
      {"SIM.IN", "SIMX.IN", nullptr},
      {"SIM.IN", "SIM.IN ", nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PosixFiles files(dir.Path());
    WriteFileBytes(dir.File(c.present), c.present);
    std::string reason;
    auto in = files.OpenForReading(c.asked, &reason);
    if (c.expectedContents == nullptr) {
      EXPECT_EQ(in, nullptr) << c.asked;
      EXPECT_EQ(reason, "No such file or directory") << c.asked;
    } else {
      ASSERT_NE(in, nullptr) << c.present << " asked as " << c.asked;
      EXPECT_EQ(ReadAll(*in), c.expectedContents) << c.asked;
    }
  }
}

TEST(PosixFilesOpen, PrefersTheExactNameOverOtherCases) {
  TempDir dir;
  PosixFiles files(dir.Path());
  WriteFileBytes(dir.File("SIM.IN"), "upper");
  WriteFileBytes(dir.File("sim.IN"), "mixed");
  WriteFileBytes(dir.File("sim.in"), "lower");
  auto exact = files.OpenForReading("sim.IN");
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(ReadAll(*exact), "mixed");
  // Of several other matches the smallest name in byte order is taken.
  auto other = files.OpenForReading("Sim.In");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(ReadAll(*other), "upper");
}

TEST(PosixFilesOpen, RefusesADirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("JOBS"));
  PosixFiles files(dir.Path());
  std::string reason;
  EXPECT_EQ(files.OpenForReading("jobs", &reason), nullptr);
  EXPECT_EQ(reason, "Is a directory");
}

TEST(PosixFilesCreate, ReportsTheSystemsReason) {
  TempDir dir;
  PosixFiles files(dir.Path());
  std::string reason;
  EXPECT_EQ(files.CreateForWriting("NO/SUCH.OUT", &reason), nullptr);
  EXPECT_EQ(reason, "No such file or directory");
}

TEST(PosixFilesWrite, ADeviceIsNotWrittenAsAFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  PosixFiles files("/dev");
  std::string reason;
  EXPECT_EQ(files.CreateForWriting("full", &reason), nullptr);
  EXPECT_EQ(reason, "it is a device, not a regular file");
}

TEST(PosixFilesRead, AFailingDeviceGivesItsReason) {
  // Address 0 of the process's own memory is never mapped: reading it fails
  // with an input/output error after the open succeeded.
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  PosixFiles files;
  auto in = files.OpenForReading("/proc/self/mem");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Get(), -1);
  EXPECT_TRUE(in->Failed());
  EXPECT_EQ(in->Error(), "Input/output error");
}

TEST(PosixFilesRename, ReplacesTheTargetAndRemoveDeletes) {
  TempDir dir;
  PosixFiles files(dir.Path());
  WriteFileBytes(dir.File("NEW"), "new");
  WriteFileBytes(dir.File("OLD"), "old");
  ASSERT_TRUE(files.Rename("NEW", "OLD"));
  EXPECT_EQ(ReadFileBytes(dir.File("OLD")), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.File("NEW")));
  ASSERT_TRUE(files.Remove("OLD"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("OLD")));
  std::string reason;
  EXPECT_FALSE(files.Remove("OLD", &reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(files.Rename("OLD", "X", &reason));
}

TEST(PosixFilesFreeSpace, IsAByteCountOrMinusOne) {
  TempDir dir;
  const std::int64_t free = PosixFiles(dir.Path()).FreeSpace();
  const auto info = std::filesystem::space(dir.Path());
  EXPECT_GT(free, 0);
  // Both count the blocks available to unprivileged users; others may write
  // between the two queries.
  const double difference = static_cast<double>(free) - static_cast<double>(info.available);
  EXPECT_LT(difference < 0 ? -difference : difference, 64.0 * 1024 * 1024);
  EXPECT_EQ(PosixFiles(dir.File("missing")).FreeSpace(), -1);
}

}  // namespace
}  // namespace mirvo

#include "formats/job_file.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/memory_files.h"
#include "platform/files/text_files.h"
#include "model/job_queue.h"
#include "summary/moments_quantiles.h"
#include "run/job_admission.h"
#include "support/golden_file.h"
#include "support/job_builders.h"
#include "support/test_platform.h"

namespace mirvo {

// A failing comparison of jobs prints them as data.
void PrintTo(const JobSpec& job, std::ostream* os) {
  *os << "{" << job.JobName << " fixed " << int{job.FixedStart} << " N " << job.N << " T " << job.T << " p-r "
      << job.NonStat << " res " << job.ResCount << " unres " << job.UnResCount << " cond " << job.CondVarCount;
  for (int f = 1; f <= 2 * DriftGroupSize; ++f) {
    const DriftFunction& d = f <= DriftGroupSize ? job.UnRes(f) : job.Res(f - DriftGroupSize);
    *os << (f <= DriftGroupSize ? " U" : " R") << " [";
    for (const LinePiece& p : d.pieces) *os << " " << p.y1 << "," << p.x2 << "," << p.y2;
    *os << " ]";
  }
  *os << "}";
}

namespace {

using testing::MatchesGolden;
using testing::ReadGolden;
using testing::TestPlatform;

// A job far from the defaults in every field.
JobSpec UnusualJob() {
  JobSpec job;
  job.JobName = "ODD";
  job.FixedStart = 0;
  job.N = 123457;
  job.T = 333;
  job.NonStat = 5;
  job.ResCount = 2;
  job.UnResCount = 3;
  job.CondVarCount = 4;
  job.UnRes(1).Piece(1) = {100, 100, 100};
  job.UnRes(2).Piece(1) = {0, 100, 100};
  job.UnRes(3).Piece(1) = {-37, 13, 58};
  job.UnRes(3).Piece(2) = {58, 13, -100};
  job.UnRes(3).Piece(3) = {99, 100, -1};
  job.Res(1).Piece(1) = {50, 100, 50};
  for (int p = 1; p <= DimLinepiece; ++p) job.Res(3).Piece(p) = {p * 3 - 100, p * 14 + 2, 100 - p * 7};
  return job;
}

TEST(WriteJobFile, TheDefaultJobGivesTheDefaultFileAndIsQueued) {
  TestPlatform t;
  EXPECT_TRUE(WriteAndQueueJob(t.state, "SIM"));
  EXPECT_TRUE(MatchesGolden("files/SIM.IN", t.files.Contents("SIM.IN")));
  ASSERT_EQ(t.state.JobQueue.count, 1);
  EXPECT_EQ(t.state.JobQueue.Entry(1), "SIM");
}

TEST(WriteJobFile, AConstantFunctionIsItsPieceAndEighteenZeros) {
  TestPlatform t;
  t.state.Job.UnRes(1).Piece(1) = {100, 100, 100};
  t.state.Job.Res(3).Piece(7) = {-5, 100, 12};
  WriteAndQueueJob(t.state, "C");
  const std::string file = t.files.Contents("C.IN");
  std::string zeros;
  for (int k = 0; k < 18; ++k) zeros += "0 ";
  EXPECT_NE(file.find("parameter:\r\n100 100 100 " + zeros + "\r\nThe second"), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 16), "0 0 -5 100 12 \r\n");
}

TEST(WriteJobFile, AFullQueueLeavesTheFileWrittenAndReportsIt) {
  TestPlatform t;
  for (int k = 1; k <= QueueCapacity; ++k) QueueAdd(t.state.JobQueue, std::string(1, 'J').append(std::to_string(k)));
  EXPECT_FALSE(WriteAndQueueJob(t.state, "SIM"));
  EXPECT_TRUE(t.files.Exists("SIM.IN"));
  EXPECT_EQ(t.state.JobQueue.count, QueueCapacity);
  EXPECT_EQ(t.state.JobQueue.Entry(QueueCapacity), "J30");
}

TEST(WriteJobFile, AFailureEndsTheProgramAndKeepsTheOlderFile) {
  struct Case {
    const char* fault;
    void (*inject)(MemoryFiles&);
    int code;
    const char* report;
  };
  const Case cases[] = {
      {"directory not writable", [](MemoryFiles& f) { f.SetReadOnly(); }, FileCreateError,
       "RUN TIME ERROR 5: cannot create the file \"SIM.IN\": Read-only file system"},
      {"disk full", [](MemoryFiles& f) { f.FailWritesAfter(TemporaryNameOf("SIM.IN"), 300); }, FileWriteError,
       "RUN TIME ERROR 101: cannot write the file \"SIM.IN\": No space left on device"},
  };
  for (const Case& c : cases) {
    TestPlatform t;
    t.files.Put("SIM.IN", "the older job");
    c.inject(t.files);
    const Error exit = testing::ErrorOf([&] { WriteAndQueueJob(t.state, "SIM"); });
    EXPECT_EQ(exit.Number(), c.code) << c.fault;
    EXPECT_EQ(exit.Text(), c.report) << c.fault;
    EXPECT_EQ(t.files.Contents("SIM.IN"), "the older job") << c.fault;
    EXPECT_EQ(t.files.Names(), std::vector<std::string>{"SIM.IN"}) << c.fault;
    EXPECT_EQ(t.state.JobQueue.count, 0) << c.fault;
  }
}

TEST(ReadJobFile, GivesBackWhatWriteJobFileWrote) {
  TestPlatform t;
  t.state.Job = UnusualJob();
  WriteAndQueueJob(t.state, "ODD");
  JobSpec read;
  read.JobName = "KEPT";
  EXPECT_EQ(ReadJobFile(t.files, "ODD", read), JobFileRead);
  JobSpec expected = UnusualJob();
  expected.JobName = "KEPT";
  EXPECT_EQ(read, expected);
}

TEST(ReadJobFile, ResultCodes) {
  struct Case {
    const char* what;
    bool present;
    std::string contents;
    std::uint8_t code;
  };
  const std::string header = JobFileHeader;
  const std::string lfOnly = [] {
    std::string s = ReadGolden("files/SIM.IN");
    std::string out;
    for (char c : s) {
      if (c != '\r') out += c;
    }
    return out;
  }();
  const Case cases[] = {
      {"missing file", false, "", JobFileMissing},
      {"empty file", true, "", JobFileMissing},
      {"the default file", true, ReadGolden("files/SIM.IN"), JobFileRead},
      {"line feeds alone", true, lfOnly, JobFileRead},
      {"header with a trailing blank", true, DefaultFileWithLine(1, header + " "), JobFileBadFormat},
      {"header alone", true, header, JobFileBadPieceCount},
      {"line 2 begins with 8", true, DefaultFileWithLine(2, "8   Note"), JobFileBadPieceCount},
      {"line 2 begins with 0", true, DefaultFileWithLine(2, "0   Note"), JobFileBadPieceCount},
      {"line 2 begins with a blank", true, DefaultFileWithLine(2, " 7   Note"), JobFileBadPieceCount},
      {"line 2 empty", true, DefaultFileWithLine(2, ""), JobFileBadPieceCount},
      {"line 2 a star, seven pieces read", true, DefaultFileWithLine(2, "*"), JobFileRead},
      {"line 2 a star, three pieces held", true, WithLine(DefaultFileWithLine(2, "*"), 11, "0 0 0 0 0 0 0 0 0 "),
       JobFileBadFormat},
      {"line 3 begins with 2", true, DefaultFileWithLine(3, "2          = Fixed"), JobFileBadFormat},
      {"a letter inside N", true, DefaultFileWithLine(4, "10a00          = N"), JobFileBadFormat},
      {"a decimal point in T", true, DefaultFileWithLine(5, "400.0"), JobFileBadFormat},
      {"a letter inside a piece", true, DefaultFileWithLine(13, "0 0 0 0 0 O 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "),
       JobFileBadFormat},
      {"cut short after line 3", true, header + "\r\n7   Note\r\n0          = Fixed Random Start, 1=True, 0=False\r\n",
       JobFileRead},
  };
  for (const Case& c : cases) {
    MemoryFiles files;
    if (c.present) files.Put("SIM.IN", c.contents);
    JobSpec job = UnusualJob();
    EXPECT_EQ(ReadJobFile(files, "SIM", job), c.code) << c.what;
  }
}

TEST(ReadJobFile, StopsStoringAtTheFirstFault) {
  MemoryFiles files;
  files.Put("SIM.IN", DefaultFileWithLine(3, "2          = Fixed"));
  JobSpec job = UnusualJob();
  EXPECT_EQ(ReadJobFile(files, "SIM", job), JobFileBadFormat);
  EXPECT_EQ(job, UnusualJob());

  // A fault in T: N, read before it, keeps its new value.
  files.Put("SIM.IN", DefaultFileWithLine(5, "4x0"));
  EXPECT_EQ(ReadJobFile(files, "SIM", job), JobFileBadFormat);
  EXPECT_EQ(job.FixedStart, 1);
  EXPECT_EQ(job.N, 10000);
  EXPECT_EQ(job.T, 333);
  EXPECT_EQ(job.NonStat, 5);
}

TEST(ReadJobFile, AFileCutShortReadsAsZeros) {
  MemoryFiles files;
  files.Put("SIM.IN", std::string(JobFileHeader) + "\r\n7\r\n1\r\n");
  JobSpec job = UnusualJob();
  ASSERT_EQ(ReadJobFile(files, "sim", job), JobFileRead);
  EXPECT_EQ(job.N, 0);
  EXPECT_EQ(job.T, 0);
  EXPECT_EQ(job.CondVarCount, 0);
  EXPECT_EQ(job.Res(3), DriftFunction{});
}

}  // namespace
}  // namespace mirvo

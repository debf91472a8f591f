#include "files/job_file.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/text_files.h"
#include "platform/files/memory_files.h"
#include "run/job_queue.h"
#include "summary/moments_quantiles.h"
#include "support/golden_file.h"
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
using testing::ScreenRow;
using testing::TestPlatform;

// The file with line `line` (1-based) replaced.
std::string WithLine(std::string file, int line, const std::string& text) {
  std::size_t start = 0;
  for (int k = 1; k < line; ++k) start = file.find("\r\n", start) + 2;
  const std::size_t end = file.find("\r\n", start);
  return file.replace(start, end - start, text);
}

std::string DefaultFileWithLine(int line, const std::string& text) {
  return WithLine(ReadGolden("files/SIM.IN"), line, text);
}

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
  EXPECT_TRUE(WriteJobFile(t.state, "SIM"));
  EXPECT_TRUE(MatchesGolden("files/SIM.IN", t.files.Contents("SIM.IN")));
  ASSERT_EQ(t.state.JobQueue.count, 1);
  EXPECT_EQ(t.state.JobQueue.Entry(1), "SIM");
}

TEST(WriteJobFile, AConstantFunctionIsItsPieceAndEighteenZeros) {
  TestPlatform t;
  t.state.Job.UnRes(1).Piece(1) = {100, 100, 100};
  t.state.Job.Res(3).Piece(7) = {-5, 100, 12};
  WriteJobFile(t.state, "C");
  const std::string file = t.files.Contents("C.IN");
  std::string zeros;
  for (int k = 0; k < 18; ++k) zeros += "0 ";
  EXPECT_NE(file.find("parameter:\r\n100 100 100 " + zeros + "\r\nThe second"), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 16), "0 0 -5 100 12 \r\n");
}

TEST(WriteJobFile, AFullQueueLeavesTheFileWrittenAndReportsIt) {
  TestPlatform t;
  for (int k = 1; k <= QueueCapacity; ++k) QueueAdd(t.state.JobQueue, std::string(1, 'J').append(std::to_string(k)));
  EXPECT_FALSE(WriteJobFile(t.state, "SIM"));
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
    const ProgramExit exit = testing::ExitOf([&] { WriteJobFile(t.state, "SIM"); });
    EXPECT_EQ(exit.code, c.code) << c.fault;
    EXPECT_EQ(exit.report, c.report) << c.fault;
    EXPECT_EQ(t.files.Contents("SIM.IN"), "the older job") << c.fault;
    EXPECT_EQ(t.files.Names(), std::vector<std::string>{"SIM.IN"}) << c.fault;
    EXPECT_EQ(t.state.JobQueue.count, 0) << c.fault;
  }
}

TEST(ReadJobFile, GivesBackWhatWriteJobFileWrote) {
  TestPlatform t;
  t.state.Job = UnusualJob();
  WriteJobFile(t.state, "ODD");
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
      {"line 2 a star, three pieces held", true,
       WithLine(DefaultFileWithLine(2, "*"), 11, "0 0 0 0 0 0 0 0 0 "), JobFileBadFormat},
      {"line 3 begins with 2", true, DefaultFileWithLine(3, "2          = Fixed"), JobFileBadFormat},
      {"a letter inside N", true, DefaultFileWithLine(4, "10a00          = N"), JobFileBadFormat},
      {"a decimal point in T", true, DefaultFileWithLine(5, "400.0"), JobFileBadFormat},
      {"a letter inside a piece", true, DefaultFileWithLine(13, "0 0 0 0 0 O 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "),
       JobFileBadFormat},
      {"cut short after line 3", true,
       header + "\r\n7   Note\r\n0          = Fixed Random Start, 1=True, 0=False\r\n", JobFileRead},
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

class LoadJobForRunTest : public ::testing::Test {
 protected:
  // Fills the model with values that no file gives, so that the test sees
  // what the load wrote.
  void SetUp() override {
    for (CompactDrift& d : t.state.Model.UnResDrift) {
      for (CompactPiece& p : d.pieces) p = {9, 9, 9};
    }
    t.state.Model.QuantileLast = 3;
  }
  TestPlatform t;
};

TEST_F(LoadJobForRunTest, AStarFileLoadsThreePiecesAndZerosTheRest) {
  // A star on line 2, and pieces lines of nine numbers.
  std::string star = std::string(JobFileHeader) + "\r\n*\r\n1\r\n20\r\n50\r\n2\r\n1\r\n1\r\n0\r\n";
  const char* pieces[] = {"0 30 -7 -7 60 100 100 100 100 ", "0 0 0 0 0 0 0 0 0 ", "0 0 0 0 0 0 0 0 0 ",
                          "0 100 100 0 0 0 0 0 0 ",          "0 0 0 0 0 0 0 0 0 ", "0 0 0 0 0 0 0 0 0 "};
  for (const char* line : pieces) star += std::string("The drift function:\r\n") + line + "\r\n";
  t.files.Put("STAR.IN", star);

  EXPECT_EQ(LoadJobForRun(t.state, "STAR"), "");
  const SimModel& m = t.state.Model;
  EXPECT_EQ(m.UnResDrift[0].Piece(1).x2, 30);
  EXPECT_EQ(m.UnResDrift[0].Piece(2).y1, -7);
  EXPECT_EQ(m.UnResDrift[0].Piece(2).x2, 60);
  EXPECT_EQ(m.UnResDrift[0].Piece(3).y2, 100);
  for (int p = 4; p <= DimLinepiece; ++p) {
    EXPECT_EQ(m.UnResDrift[0].Piece(p).x2, 0) << p;
    EXPECT_EQ(m.UnResDrift[0].Piece(p).y1, 0) << p;
  }
  EXPECT_EQ(m.UnResDrift[1].Piece(1).y1, 0);
  EXPECT_EQ(m.ResDrift[0].Piece(1).x2, 100);
  EXPECT_EQ(m.N, 20);
  EXPECT_EQ(m.T, 50);
  EXPECT_EQ(m.WalkCount, 2);
  EXPECT_EQ(m.LevelCount, 3);
}

TEST_F(LoadJobForRunTest, KeepsTheLowBitsOfEachField) {
  struct Case {
    int line;
    std::string text;
    const char* field;
    int expected;
  };
  const Case cases[] = {
      {5, "70000", "T", 4464},
      {5, "-1", "T", 65535},
      {6, "257", "NonStat", 1},
      {9, "-255", "CondVarCount", 1},
      {7, "256", "UnResCount", 0},
      {11, "300 100 -129 ", "y1", 44},
      {11, "300 100 -129 ", "y2", 127},
      {11, "0 356 0 ", "x2", 100},
  };
  for (const Case& c : cases) {
    t.files.Put("SIM.IN", DefaultFileWithLine(c.line, c.text));
    LoadJobForRun(t.state, "SIM");
    const SimModel& m = t.state.Model;
    const std::string field = c.field;
    const int got = field == "T"              ? m.T
                    : field == "NonStat"      ? m.NonStat
                    : field == "CondVarCount" ? m.CondVarCount
                    : field == "UnResCount"   ? m.UnResCount
                    : field == "y1"           ? m.UnResDrift[0].Piece(1).y1
                    : field == "y2"           ? m.UnResDrift[0].Piece(1).y2
                                              : m.UnResDrift[0].Piece(1).x2;
    EXPECT_EQ(got, c.expected) << "line " << c.line << " \"" << c.text << "\", " << c.field;
  }
}

TEST_F(LoadJobForRunTest, ATooLongSampleIsRefusedWithItsValueAsWritten) {
  t.files.Put("SIM.IN", DefaultFileWithLine(5, "70000          = T"));
  EXPECT_EQ(LoadJobForRun(t.state, "SIM"), "T = 70000 lies outside 2 to 800");
  EXPECT_EQ(t.state.Model.T, 4464);
}

// A hand-edited value is judged as written, before the run keeps its low
// bits: none slips through as another value, and the reason names it.
TEST_F(LoadJobForRunTest, HandEditedValuesAreCheckedInFullWidth) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> lines;  // line number, new text
    std::string reason;
  };
  const std::pair<int, std::string> oneConstant = {7, "1"};
  const Case cases[] = {
      {"N at the top of 32 bits", {{4, "2147483647"}}, "N = 2147483647 lies outside 0 to 1000000"},
      {"N negative", {{4, "-1"}}, "N = -1 lies outside 0 to 1000000"},
      {"N at the editor's limit", {{4, "1000000"}}, ""},
      {"T wrapping to 2", {{5, "65538"}}, "T = 65538 lies outside 2 to 800"},
      {"T wrapping to 4464", {{5, "70000"}}, "T = 70000 lies outside 2 to 800"},
      {"p-r wrapping to 5", {{6, "261"}}, "p-r plus the conditional variables make 261 random walks, at most 17 fit"},
      {"p-r and conditional variables beyond 32 bits", {{6, "2147483647"}, {9, "2147483647"}},
       "p-r plus the conditional variables make 4294967294 random walks, at most 17 fit"},
      {"negative conditional variables", {{6, "3"}, {9, "-1"}}, "-1 conditional variables, at least 0 are needed"},
      {"restricted count wrapping to 0", {{8, "256"}}, "256 drift functions with Restricted parameter, at most 3 fit"},
      {"negative unrestricted count", {{7, "-255"}},
       "-255 drift functions with UnRestricted parameter, at least 0 are needed"},
      {"a piece end wrapping to 100", {oneConstant, {11, "100 356 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
       "the first drift function with UnRestricted parameter, piece 1: x2 = 356 lies outside 1 to 100"},
      {"a level beyond a byte", {oneConstant, {11, "1000 100 1000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
       "the first drift function with UnRestricted parameter, piece 1: y1 = 1000 lies outside -100 to 100"},
      {"an end level beyond the editor's", {oneConstant, {11, "100 100 101 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
       "the first drift function with UnRestricted parameter, piece 1: y2 = 101 lies outside -100 to 100"},
      {"levels at the editor's limits", {oneConstant, {11, "-100 50 100 100 100 -100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
       ""},
  };
  for (const Case& c : cases) {
    TestPlatform fresh;
    std::string file = ReadGolden("files/SIM.IN");
    for (const auto& [line, text] : c.lines) file = WithLine(file, line, text);
    fresh.files.Put("SIM.IN", file);
    EXPECT_EQ(LoadJobForRun(fresh.state, "SIM"), c.reason) << c.what;
    EXPECT_EQ(CheckJobFile(fresh.files, "SIM"), c.reason) << c.what;
  }
}

TEST_F(LoadJobForRunTest, SetsTheQuantileTableAndTheStartTime) {
  t.files.Put("SIM.IN", ReadGolden("files/SIM.IN"));
  ASSERT_EQ(LoadJobForRun(t.state, "SIM"), "");
  const SimModel& m = t.state.Model;
  EXPECT_EQ(m.QuantileLast, 24);
  EXPECT_EQ(m.QuantileProbs, StandardQuantileProbs);
  EXPECT_EQ(static_cast<double>(m.QuantileProbs[7]), 0.3499999940395355);
  EXPECT_EQ(m.JobStart.hour, 14);
  EXPECT_EQ(m.JobStart.minute, 29);
  EXPECT_EQ(m.JobStart.second, 58);
  EXPECT_EQ(m.JobStart.year, 1997);
  EXPECT_TRUE(m.FixedStart);
  EXPECT_EQ(m.UnResDrift[0].Piece(1).x2, 0);
}

TEST_F(LoadJobForRunTest, AnUnknownStartCharacterKeepsThePreviousJobsChoice) {
  t.files.Put("SIM.IN", ReadGolden("files/SIM.IN"));
  t.files.Put("ODD.IN", DefaultFileWithLine(3, "x          = Fixed Random Start"));
  t.files.Put("RND.IN", DefaultFileWithLine(3, "0          = Fixed Random Start"));
  EXPECT_FALSE(t.state.Model.FixedStart);  // before the first job
  LoadJobForRun(t.state, "ODD");
  EXPECT_FALSE(t.state.Model.FixedStart);
  LoadJobForRun(t.state, "SIM");
  LoadJobForRun(t.state, "ODD");
  EXPECT_TRUE(t.state.Model.FixedStart);
  LoadJobForRun(t.state, "RND");
  EXPECT_FALSE(t.state.Model.FixedStart);
}

TEST_F(LoadJobForRunTest, FilesThatCannotBeReadSayWhy) {
  struct Case {
    const char* what;
    bool present;
    std::string contents;
    std::string reason;
    std::size_t readable = std::string::npos;  // bytes before the device fails
  };
  const Case cases[] = {
      {"missing", false, "", "the file cannot be opened: No such file or directory"},
      {"device fails in N", true, ReadGolden("files/SIM.IN"), "the file cannot be read: Input/output error", 150},
      {"device fails in the last pieces", true, ReadGolden("files/SIM.IN"),
       "the file cannot be read: Input/output error", 900},
      {"letter in T", true, DefaultFileWithLine(5, "4O0"), "T (line 5) cannot be read"},
      {"letter in a piece", true, DefaultFileWithLine(17, "0 0 x"),
       "the pieces of the first drift function with Restricted parameter cannot be read"},
      {"seven pieces announced, three held", true, DefaultFileWithLine(11, "0 100 100 0 0 0 0 0 0 "),
       "the pieces of the first drift function with UnRestricted parameter cannot be read"},
      {"line 2 a digit 9", true, DefaultFileWithLine(2, "9"), "line 2 begins with neither \"*\" nor a digit 1 to 7"},
  };
  for (const Case& c : cases) {
    TestPlatform fresh;
    if (c.present) fresh.files.Put("SIM.IN", c.contents);
    if (c.readable != std::string::npos) fresh.files.FailReadsAfter("SIM.IN", c.readable);
    EXPECT_EQ(LoadJobForRun(fresh.state, "SIM"), c.reason) << c.what;
    EXPECT_EQ(CheckJobFile(fresh.files, "SIM"), c.reason) << c.what;
  }
}

// A job that runs: p-r 3, one unrestricted constant, one restricted
// linear function broken at 40 %.
SimModel RunnableModel() {
  SimModel m;
  m.N = 100;
  m.T = 400;
  m.NonStat = 3;
  m.UnResCount = 1;
  m.ResCount = 1;
  m.WalkCount = 3;
  m.LevelCount = 4;
  m.UnResDrift[0].Piece(1) = {100, 100, 100};
  m.ResDrift[0].Piece(1) = {0, 40, 40};
  m.ResDrift[0].Piece(2) = {-20, 100, 100};
  return m;
}

TEST(CheckJobForRun, RefusesWhatTheEngineCannotHold) {
  struct Case {
    const char* what;
    void (*change)(SimModel&, int&);
    std::string reason;  // empty: the job runs
  };
  const Case cases[] = {
      {"the runnable job", [](SimModel&, int&) {}, ""},
      {"pieces count 0", [](SimModel&, int& pc) { pc = 0; }, "line 2 begins with neither \"*\" nor a digit 1 to 7"},
      {"a star file", [](SimModel&, int& pc) { pc = 3; }, ""},
      {"T 1", [](SimModel& m, int&) { m.T = 1; }, "T = 1 lies outside 2 to 800"},
      {"T 801", [](SimModel& m, int&) { m.T = 801; }, "T = 801 lies outside 2 to 800"},
      {"T 2", [](SimModel& m, int&) { m.T = 2; }, ""},
      {"T 800", [](SimModel& m, int&) { m.T = 800; }, ""},
      {"p-r 0", [](SimModel& m, int&) { m.NonStat = 0; m.UnResCount = 0; }, "p-r = 0, it must be at least 1"},
      {"18 walks",
       [](SimModel& m, int&) {
         m.NonStat = 17;
         m.CondVarCount = 1;
         m.WalkCount = 18;
       },
       "p-r plus the conditional variables make 18 random walks, at most 17 fit"},
      {"300 walks wrapped to 44",
       [](SimModel& m, int&) {
         m.NonStat = 200;
         m.CondVarCount = 100;
         m.WalkCount = 44;
         m.LevelCount = 45;
       },
       "p-r plus the conditional variables make 300 random walks, at most 17 fit"},
      {"17 walks and 3 restricted functions",
       [](SimModel& m, int&) {
         m.NonStat = 14;
         m.CondVarCount = 3;
         m.WalkCount = 17;
         m.ResCount = 3;
         m.LevelCount = 20;
       },
       ""},
      {"4 unrestricted",
       [](SimModel& m, int&) {
         m.NonStat = 5;
         m.WalkCount = 5;
         m.UnResCount = 4;
       },
       "4 drift functions with UnRestricted parameter, at most 3 fit"},
      {"more unrestricted than p-r",
       [](SimModel& m, int&) {
         m.NonStat = 1;
         m.WalkCount = 1;
         m.LevelCount = 2;
         m.UnResCount = 2;
       },
       "2 drift functions with UnRestricted parameter exceed p-r = 1"},
      {"4 restricted", [](SimModel& m, int&) { m.ResCount = 4; },
       "4 drift functions with Restricted parameter, at most 3 fit"},
      {"x2 above 100", [](SimModel& m, int&) { m.UnResDrift[0].Piece(1).x2 = 120; },
       "the first drift function with UnRestricted parameter, piece 1: x2 = 120 lies outside 1 to 100"},
      {"x2 below 0", [](SimModel& m, int&) { m.ResDrift[0].Piece(2).x2 = -5; },
       "the first drift function with Restricted parameter, piece 2: x2 = -5 lies outside 1 to 100"},
      {"x2 decreasing", [](SimModel& m, int&) { m.ResDrift[0].Piece(2).x2 = 30; m.ResDrift[0].Piece(3).x2 = 100; },
       "the first drift function with Restricted parameter, piece 2: x2 = 30 lies before the end of the piece "
       "before, 40"},
      {"ending before 100", [](SimModel& m, int&) { m.UnResDrift[0].Piece(1).x2 = 80; },
       "the first drift function with UnRestricted parameter ends at 80, not at 100"},
      {"a piece of zero length", [](SimModel& m, int&) { m.ResDrift[0].Piece(2) = {5, 40, 5}; m.ResDrift[0].Piece(3) = {0, 100, 1}; },
       ""},
      {"a gap between pieces", [](SimModel& m, int&) { m.ResDrift[0].Piece(3) = m.ResDrift[0].Piece(2); m.ResDrift[0].Piece(2) = {}; },
       ""},
      {"a function in use with no piece", [](SimModel& m, int&) { m.ResDrift[0] = CompactDrift{}; }, ""},
      {"a broken function beyond the count", [](SimModel& m, int&) { m.ResDrift[1].Piece(1).x2 = -90; }, ""},
  };
  for (const Case& c : cases) {
    SimModel m = RunnableModel();
    int pieceCount = DimLinepiece;
    c.change(m, pieceCount);
    EXPECT_EQ(CheckJobForRun(m, pieceCount), c.reason) << c.what;
  }
}

TEST(ShowJobStart, WritesTheJobLineAndTheStartTimeAtColumn50) {
  TextScreen screen;
  DateTime start;
  start.hour = 9;
  start.minute = 5;
  start.second = 3;
  ShowJobStart(screen, "SIM", start);
  EXPECT_EQ(ScreenRow(screen, 23).substr(49), "This is the Job \"SIM.IN\"       ");
  EXPECT_EQ(ScreenRow(screen, 24).substr(49, 9), " 9: 5: 3 ");
  EXPECT_EQ(ScreenRow(screen, 23).substr(0, 49), std::string(49, ' '));
}

}  // namespace
}  // namespace mirvo

#include "run/job_loading.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "summary/moments_quantiles.h"
#include "formats/job_file.h"
#include "run/job_admission.h"
#include "support/golden_file.h"
#include "support/job_builders.h"
#include "support/test_platform.h"

namespace mirvo {
namespace {

using testing::ReadGolden;
using testing::ReasonOf;
using testing::TestPlatform;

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
                          "0 100 100 0 0 0 0 0 0 ",         "0 0 0 0 0 0 0 0 0 ", "0 0 0 0 0 0 0 0 0 "};
  for (const char* line : pieces) star += std::string("The drift function:\r\n") + line + "\r\n";
  t.files.Put("STAR.IN", star);

  EXPECT_EQ(ReasonOf(LoadJobForRun(t.context, "STAR", t.state.Model)), "");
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
      {5, "70000", "T", 4464},          {5, "-1", "T", 65535},       {6, "257", "NonStat", 1},
      {9, "-255", "CondVarCount", 1},   {7, "256", "UnResCount", 0}, {11, "300 100 -129 ", "y1", 44},
      {11, "300 100 -129 ", "y2", 127}, {11, "0 356 0 ", "x2", 100},
  };
  for (const Case& c : cases) {
    t.files.Put("SIM.IN", DefaultFileWithLine(c.line, c.text));
    (void)LoadJobForRun(t.context, "SIM", t.state.Model);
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
  EXPECT_EQ(ReasonOf(LoadJobForRun(t.context, "SIM", t.state.Model)), "T = 70000 lies outside 2 to 800");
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
      {"p-r and conditional variables beyond 32 bits",
       {{6, "2147483647"}, {9, "2147483647"}},
       "p-r plus the conditional variables make 4294967294 random walks, at most 17 fit"},
      {"negative conditional variables", {{6, "3"}, {9, "-1"}}, "-1 conditional variables, at least 0 are needed"},
      {"restricted count wrapping to 0", {{8, "256"}}, "256 drift functions with Restricted parameter, at most 3 fit"},
      {"negative unrestricted count",
       {{7, "-255"}},
       "-255 drift functions with UnRestricted parameter, at least 0 are needed"},
      {"a piece end wrapping to 100",
       {oneConstant, {11, "100 356 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
       "the first drift function with UnRestricted parameter, piece 1: x2 = 356 lies outside 1 to 100"},
      {"a level beyond a byte",
       {oneConstant, {11, "1000 100 1000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
       "the first drift function with UnRestricted parameter, piece 1: y1 = 1000 lies outside -100 to 100"},
      {"an end level beyond the editor's",
       {oneConstant, {11, "100 100 101 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
       "the first drift function with UnRestricted parameter, piece 1: y2 = 101 lies outside -100 to 100"},
      {"levels at the editor's limits",
       {oneConstant, {11, "-100 50 100 100 100 -100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
       ""},
  };
  for (const Case& c : cases) {
    TestPlatform fresh;
    std::string file = ReadGolden("files/SIM.IN");
    for (const auto& [line, text] : c.lines) file = WithLine(file, line, text);
    fresh.files.Put("SIM.IN", file);
    EXPECT_EQ(ReasonOf(LoadJobForRun(fresh.context, "SIM", fresh.state.Model)), c.reason) << c.what;
    EXPECT_EQ(ReasonOf(CheckJobFile(fresh.files, "SIM")), c.reason) << c.what;
  }
}

TEST_F(LoadJobForRunTest, SetsTheQuantileTableAndTheStartTime) {
  t.files.Put("SIM.IN", ReadGolden("files/SIM.IN"));
  ASSERT_EQ(ReasonOf(LoadJobForRun(t.context, "SIM", t.state.Model)), "");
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
  (void)LoadJobForRun(t.context, "ODD", t.state.Model);
  EXPECT_FALSE(t.state.Model.FixedStart);
  (void)LoadJobForRun(t.context, "SIM", t.state.Model);
  (void)LoadJobForRun(t.context, "ODD", t.state.Model);
  EXPECT_TRUE(t.state.Model.FixedStart);
  (void)LoadJobForRun(t.context, "RND", t.state.Model);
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
    EXPECT_EQ(ReasonOf(LoadJobForRun(fresh.context, "SIM", fresh.state.Model)), c.reason) << c.what;
    EXPECT_EQ(ReasonOf(CheckJobFile(fresh.files, "SIM")), c.reason) << c.what;
  }
}

}  // namespace
}  // namespace mirvo

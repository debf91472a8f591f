#include "pages/drift_functions_page.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "model/job_queue.h"
#include "engine/matrix_kernels.h"
#include "formats/job_file.h"
#include "toolkit/field_input.h"
#include "toolkit/messages.h"
#include "support/golden_screen.h"
#include "support/job_builders.h"
#include "support/memory_platform.h"

namespace mirvo {
namespace {

constexpr float Untouched = -12345.0f;

const DriftFunction Constant = Drift({{100, 100, 100}});
const DriftFunction Linear = Drift({{0, 100, 100}});
const DriftFunction Unset = Drift({});

class SampleDriftFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocSeries(rows, 2);
    for (int i = 1; i <= 2; ++i) rows[i].values.fill(Untouched);
  }
  void TearDown() override { FreeSeries(rows, 2); }
  // Samples f into row 1 and checks that nothing beyond 0..grid was written.
  const Series& Sample(const DriftFunction& f, int grid) {
    int count = 0;
    SampleDriftFunction(f, static_cast<std::uint16_t>(grid), rows, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(rows[1](-1), Untouched);
    EXPECT_EQ(rows[1](grid + 1), Untouched);
    EXPECT_EQ(rows[2](0), Untouched) << "only one row is appended";
    return rows[1];
  }
  SeriesSet rows;
};

TEST_F(SampleDriftFunctionTest, LinearOnAGridOfThreeSteps) {
  const Series& row = Sample(Linear, 3);
  EXPECT_EQ(row(0), 0.0f);
  EXPECT_FLOAT_EQ(row(1), 100.0f / 3);
  EXPECT_FLOAT_EQ(row(2), 200.0f / 3);
  EXPECT_FLOAT_EQ(row(3), 100.0f);
}

TEST_F(SampleDriftFunctionTest, BrokenTrendSharesItsBreakPoint) {
  // 0.50 falling to 0.30 at 0.40, then flat: the second piece writes the
  // shared grid point 80 last.
  const Series& row = Sample(Drift({{50, 40, 30}, {100, 100, 30}}), 200);
  for (int j = 0; j < 80; ++j) ASSERT_FLOAT_EQ(row(j), 50.0f - 0.25f * static_cast<float>(j)) << "j " << j;
  EXPECT_EQ(row(80), 100.0f);
  for (int j = 81; j <= 200; ++j)
    ASSERT_EQ(row(j), 100.0f + static_cast<float>(j - 80) * (-70.0f / 60 / 2)) << "j " << j;
}

TEST_F(SampleDriftFunctionTest, ZeroLengthPieceCoversItsGridPointWithY1) {
  // Piece 2 ends where piece 1 ends; piece 3 of the same length at 1.00 is
  // what only a hand-edited file holds.
  const Series& row = Sample(Drift({{10, 100, 20}, {70, 100, 90}}), 200);
  EXPECT_EQ(row(199), 10.0f + 199 * (10.0f / 100 / 2));
  EXPECT_EQ(row(200), 70.0f);
  const Series& inner = Sample(Drift({{10, 40, 20}, {70, 40, 90}, {-30, 100, -30}}), 200);
  for (int j = 0; j <= 200; ++j) ASSERT_TRUE(std::isfinite(inner(j))) << "j " << j;
  EXPECT_EQ(inner(80), -30.0f);
}

TEST_F(SampleDriftFunctionTest, FunctionWithoutPiecesIsZero) {
  const Series& row = Sample(Unset, 200);
  for (int j = 0; j <= 200; ++j) ASSERT_EQ(row(j), 0.0f) << "j " << j;
}

TEST_F(SampleDriftFunctionTest, HandEditedPiecesStayInsideTheGrid) {
  struct Case {
    const char* name;
    DriftFunction f;
    int grid;
  };
  const Case cases[] = {
      {"beyond 1.00", Drift({{0, 500, 100}}), 200},
      {"negative end", Drift({{20, -50, 10}, {30, 100, 30}}), 200},
      {"extreme values", Drift({{-2147483647, 2147483647, 2147483647}}), 200},
      {"decreasing ends", Drift({{0, 80, 100}, {5, 30, 5}, {7, 100, 7}}), 10},
      {"empty grid", Linear, 0},
  };
  for (const Case& c : cases) {
    rows[1].values.fill(Untouched);
    const Series& row = Sample(c.f, c.grid);
    for (int j = 0; j <= c.grid; ++j) ASSERT_NE(row(j), Untouched) << c.name << ", j " << j;
  }
}

TEST(GridLength, AtMostTwoHundredSteps) {
  EXPECT_EQ(GridLength(3), 3);
  EXPECT_EQ(GridLength(200), 200);
  EXPECT_EQ(GridLength(400), 200);
  EXPECT_EQ(GridLength(-5), 0);
}

JobSpec Job(int T, std::initializer_list<DriftFunction> unres, std::initializer_list<DriftFunction> res) {
  JobSpec job;
  job.T = T;
  job.UnResCount = static_cast<std::int32_t>(unres.size());
  job.ResCount = static_cast<std::int32_t>(res.size());
  int i = 1;
  for (const DriftFunction& f : unres) job.UnRes(i++) = f;
  i = 1;
  for (const DriftFunction& f : res) job.Res(i++) = f;
  return job;
}

TEST(DriftTermsIndependent, KindsAndCounts) {
  const DriftFunction brokenTrend = Drift({{0, 40, 40}, {40, 100, 100}});
  struct Case {
    const char* name;
    JobSpec job;
    bool independent;
  };
  const Case cases[] = {
      {"no functions", Job(400, {}, {}), true},
      {"constant and linear", Job(400, {Constant, Linear}, {}), true},
      {"constant, linear and broken trend", Job(400, {Constant, Linear}, {brokenTrend}), true},
      {"linear twice, across the groups", Job(400, {Linear}, {Linear}), false},
      {"a function never given a kind", Job(400, {Constant}, {Unset}), false},
      {"zero function alone", Job(400, {Drift({{0, 100, 0}})}, {}), false},
      {"three constants at different levels", Job(400, {Constant, Drift({{50, 100, 50}})}, {Constant}), false},
      {"linear on a grid of two steps", Job(2, {Constant, Linear}, {}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(DriftTermsIndependent(c.job), c.independent) << c.name;
}

TEST(DriftTermsIndependent, TwoConstantsFollowTheNoToleranceRule) {
  // Two constants of 1.00 give G = T' x 10,000 in all three places. The
  // second pivot, G - (G / sqrt(G))^2 in doubles, is exactly 0 for T' = 200,
  // 7.3e-12 for T' = 6 and -2.9e-11 for T' = 19 (checked by hand in double
  // arithmetic): only the positive one passes.
  struct Case {
    int T;
    bool independent;
  };
  for (const Case c : {Case{400, false}, Case{200, false}, Case{6, true}, Case{19, false}, Case{7, true}}) {
    const double g = c.T * 10000.0;
    const double l21 = g / std::sqrt(g);
    ASSERT_EQ(g - l21 * l21 > 0.0, c.independent) << "hand value for T " << c.T;
    EXPECT_EQ(DriftTermsIndependent(Job(c.T, {Constant}, {Constant})), c.independent) << "T " << c.T;
  }
}

TEST(DriftTermsIndependent, HandEditedCountsAreLimitedToTheGroups) {
  JobSpec job = Job(400, {Constant, Linear, Drift({{0, 50, 100}, {100, 100, 100}})}, {});
  job.UnResCount = 9;
  job.ResCount = -4;
  EXPECT_TRUE(DriftTermsIndependent(job));
  job.ResCount = 200;
  EXPECT_FALSE(DriftTermsIndependent(job)) << "three unset restricted functions sample to zero";
}

class DriftFunctionsPageTest : public ::testing::Test {
 protected:
  // Runs the page on the scripted keys; true when it returned (the job
  // saved), false when it still waited for a key after the last one.
  bool Run() {
    return !RunsOutOfKeys([&] { DriftFunctionsPage(p.state); });
  }
  // Menu item, the kind key and Enter.
  void Choose(char item, char kind) { p.keys.Type(std::string(1, item)).Type(std::string(1, kind)).Press(KeyEnter); }
  // The job file read back, as the editor's reader sees it.
  JobSpec ReadBack() {
    JobSpec read;
    read.JobName = p.state.Job.JobName;
    EXPECT_EQ(ReadJobFile(p.files, p.state.Job.JobName, read), JobFileRead);
    return read;
  }
  MemoryPlatform p;
  JobSpec& job = p.state.Job;
};

TEST_F(DriftFunctionsPageTest, GoldenWithBothCountsZero) {
  ASSERT_FALSE(Run());
  EXPECT_SCREEN_GOLDEN(p.screen, "editor", "page3_no_functions");
}

TEST_F(DriftFunctionsPageTest, WithoutFunctionsTheJobIsSavedAndQueuedAtOnce) {
  p.keys.Type("0");
  ASSERT_TRUE(Run());
  EXPECT_EQ(p.keys.Remaining(), 0u);
  EXPECT_EQ(ReadBack(), job);
  ASSERT_EQ(p.state.JobQueue.count, 1);
  EXPECT_EQ(p.state.JobQueue.Entry(1), "SIM");
  EXPECT_EQ(p.state.LastKey, '0');
}

TEST_F(DriftFunctionsPageTest, GoldenWithThreePlusThreeFunctions) {
  job.JobName = "BREAK7";
  job.N = 20000;
  job.T = 250;
  job.NonStat = 3;
  job.UnResCount = 3;
  job.ResCount = 3;
  job.UnRes(1) = Constant;
  job.UnRes(2) = Linear;
  job.UnRes(3) = Drift({{0, 40, 40}, {40, 100, 100}});
  job.Res(2) = Drift({{50, 100, 50}});
  job.Res(3) = Drift({{0, 100, 0}});
  ASSERT_FALSE(Run());
  EXPECT_SCREEN_GOLDEN(p.screen, "editor", "page3_six_functions");
}

TEST_F(DriftFunctionsPageTest, ConstantPlusLinearIsAccepted) {
  job.UnResCount = 2;
  Choose('1', 'c');
  Choose('2', 'L');
  p.keys.Type("0");
  ASSERT_TRUE(Run());
  EXPECT_EQ(job.UnRes(1), Constant);
  EXPECT_EQ(job.UnRes(2), Linear);
  const JobSpec saved = ReadBack();
  EXPECT_EQ(saved, job);
  EXPECT_EQ(p.state.JobQueue.count, 1);
}

TEST_F(DriftFunctionsPageTest, FunctionWithoutKindIsRefusedWithMessage18) {
  job.UnResCount = 1;
  job.ResCount = 1;
  job.Res(1) = Linear;
  p.keys.Type("0");
  ASSERT_FALSE(Run());
  EXPECT_FALSE(p.files.Exists("SIM.IN"));
  EXPECT_EQ(p.state.JobQueue.count, 0);
  EXPECT_SCREEN_GOLDEN(p.screen, "editor", "page3_message18");

  Choose('1', 'c');
  p.keys.Type("0");
  ASSERT_TRUE(Run());
  EXPECT_EQ(job.UnRes(1), Constant);
  EXPECT_EQ(ReadBack(), job);
}

TEST_F(DriftFunctionsPageTest, MessageEighteenStandsUntilTheNextEntry) {
  job.UnResCount = 1;
  p.keys.Type("01");
  ASSERT_FALSE(Run());
  EXPECT_EQ(MessageLine(p.screen), MessageText(Message::LinearDependent));
  EXPECT_EQ(TextRow(p.screen, 19).substr(29, 25), "   Choose C, L or M      ");
  EXPECT_EQ(TextRow(p.screen, 21).substr(29, 25), "    > ???                ");
  EXPECT_EQ(p.screen.Cell(53, 21).background, 2);
  EXPECT_EQ(p.screen.Cell(54, 21).background, 0);

  p.keys.Type("01").Press(KeyEnter);
  ASSERT_FALSE(Run());
  EXPECT_EQ(MessageLine(p.screen), "") << "the entry cleared the line and the page was drawn without it";
}

TEST_F(DriftFunctionsPageTest, TwoConstantFunctionsFollowTheNoToleranceRule) {
  job.UnResCount = 1;
  job.ResCount = 1;
  job.UnRes(1) = Constant;
  job.Res(1) = Constant;
  job.T = 6;  // second pivot 7.3e-12: independent
  p.keys.Type("0");
  EXPECT_TRUE(Run());
  job.T = 200;  // second pivot exactly 0
  p.keys.Type("0");
  EXPECT_FALSE(Run());
  EXPECT_EQ(MessageLine(p.screen), MessageText(Message::LinearDependent));
}

TEST_F(DriftFunctionsPageTest, KeysForFunctionsNotInUseDoNothing) {
  job.UnResCount = 1;
  job.UnRes(1) = Linear;
  p.keys.Type("2456");
  ASSERT_FALSE(Run());
  EXPECT_EQ(p.screen.Cell(30, 19).background, 0) << "no kind box";
  EXPECT_EQ(job.UnRes(1), Linear);
  EXPECT_EQ(job.Res(1), Unset);
}

TEST_F(DriftFunctionsPageTest, HandEditedCountsShowAtMostThreeFunctions) {
  job.NonStat = 9;
  job.UnResCount = 7;
  job.ResCount = -2;
  job.UnRes(1) = Constant;
  job.UnRes(2) = Linear;
  job.UnRes(3) = Drift({{0, 50, 100}, {100, 100, 100}});
  p.keys.Type("4");
  ASSERT_FALSE(Run());
  EXPECT_EQ(TextRow(p.screen, 13).substr(64, 8), "Mixed   ");
  EXPECT_EQ(TextRow(p.screen, 14), std::string(80, ' '));
  EXPECT_EQ(TextRow(p.screen, 15), std::string(80, ' '));
  p.keys.Type("0");
  EXPECT_TRUE(Run());
}

TEST_F(DriftFunctionsPageTest, FullQueueShowsMessage14AndTheFileStaysWritten) {
  for (int i = 1; i <= QueueCapacity; ++i) {
    ASSERT_TRUE(QueueAdd(p.state.JobQueue, std::string(1, 'J').append(std::to_string(i))));
  }
  p.keys.Type("0");
  ASSERT_FALSE(Run()) << "message 14 waits for a key";
  EXPECT_EQ(MessageLine(p.screen), MessageText(Message::QueueFull) + "  Press Any Key !");
  EXPECT_EQ(ReadBack(), job);
  EXPECT_EQ(p.state.JobQueue.count, QueueCapacity);
  EXPECT_EQ(p.state.JobQueue.Entry(QueueCapacity), "J30");
}

TEST(ApplyDriftKind, KindsRebuildOrKeepThePieces) {
  const DriftFunction broken = Drift({{20, 30, 60}, {-10, 100, 40}});
  struct Case {
    const char* name;
    DriftFunction before;
    std::int32_t kind;
    DriftFunction after;
  };
  const Case cases[] = {
      {"constant", broken, 1, Constant},
      {"constant again", Drift({{50, 100, 50}}), 1, Constant},
      {"linear", broken, 2, Linear},
      {"none", broken, 0, broken},
  };
  for (const Case& c : cases) {
    MemoryPlatform p;
    DriftFunction f = c.before;
    std::int32_t count = 2;
    ApplyDriftKind(p.state, f, count, c.kind);
    EXPECT_EQ(f, c.after) << c.name;
    EXPECT_EQ(count, 2) << c.name;
    EXPECT_EQ(p.keys.ReadCount(), 0u) << c.name;
  }
}

TEST(ApplyDriftKind, MixedKeepsThePiecesAndOpensPage3a) {
  struct Case {
    const char* name;
    DriftFunction before;
    const char* pieceLine;
  };
  const Case cases[] = {
      {"a function without pieces", Unset, "1.  LinePiece No 1:  (0.00, 0.00) -> (1.00, 0.00)"},
      {"a constant", Constant, "1.  LinePiece No 1:  (0.00, 1.00) -> (1.00, 1.00)"},
      {"a broken trend", Drift({{20, 30, 60}, {-10, 100, 40}}), "1.  LinePiece No 1:  (0.00, 0.20) -> (0.30, 0.60)"},
  };
  for (const Case& c : cases) {
    MemoryPlatform p;
    DriftFunction f = c.before;
    std::int32_t count = 1;
    ASSERT_TRUE(RunsOutOfKeys([&] { ApplyDriftKind(p.state, f, count, 3); })) << c.name;
    EXPECT_EQ(TextRow(p.screen, 1).substr(0, 25), " Page 3a  *  Mixed Drift ") << c.name;
    EXPECT_EQ(TextRow(p.screen, 4).substr(3, 49), c.pieceLine) << c.name;
    DriftFunction expected = c.before;
    if (expected.Piece(1).x2 == 0) expected.Piece(1).x2 = 100;
    EXPECT_EQ(f, expected) << c.name;
  }
}

TEST_F(DriftFunctionsPageTest, ZeroMixedFunctionLowersTheCountOnPage3a) {
  job.UnResCount = 2;
  job.UnRes(1) = Constant;
  // Item 2 as Mixed: Esc keeps Page 3a, another key leaves it one function
  // fewer.
  Choose('2', 'm');
  p.keys.Type("0").Press(KeyEsc).Type("0").Type("x");
  ASSERT_FALSE(Run());
  EXPECT_EQ(job.UnResCount, 1);
  const std::string counts = "N = 10000,   T = 400,   p-r = 1,   # UnRes drift = 1,   # Res drift = 0";
  EXPECT_EQ(TextRow(p.screen, 6).substr(3, counts.size() + 1), counts + " ");
  EXPECT_EQ(TextRow(p.screen, 12), std::string(80, ' '));
  p.keys.Type("0");
  EXPECT_TRUE(Run());
  EXPECT_EQ(ReadBack().UnResCount, 1);
}

}  // namespace
}  // namespace mirvo

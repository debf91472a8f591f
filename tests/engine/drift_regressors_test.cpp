#include "engine/drift_regressors.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "engine/matrix_kernels.h"

namespace mirvo {
namespace {

constexpr float Untouched = -12345.0f;

CompactDrift Drift(std::initializer_list<CompactPiece> pieces) {
  CompactDrift d;
  int k = 1;
  for (const CompactPiece& p : pieces) d.Piece(k++) = p;
  return d;
}

const CompactDrift Constant = Drift({{100, 100, 100}});
const CompactDrift Linear = Drift({{0, 100, 100}});
const CompactDrift Zero = Drift({});

class BuildDriftRegressorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocSeries(x, DriftGroupSize);
    for (int i = 1; i <= DriftGroupSize; ++i) x[i].values.fill(Untouched);
  }
  std::uint8_t Build(int T, std::uint8_t count, std::array<CompactDrift, DriftGroupSize> defs) {
    BuildDriftRegressors(x, T, count, defs);
    return count;
  }
  SeriesSet x;
};

TEST_F(BuildDriftRegressorsTest, ConstantAndLinearAtT400) {
  ASSERT_EQ(Build(400, 2, {Constant, Linear, Zero}), 2);
  for (int k = 0; k <= 400; ++k) {
    ASSERT_EQ(x[1](k), 100.0f) << "k " << k;
    ASSERT_EQ(x[2](k), static_cast<float>(0.25 * k)) << "k " << k;
  }
  EXPECT_EQ(x[2](400), 100.0f);
  EXPECT_EQ(x[1](401), Untouched);
  EXPECT_EQ(x[1](-1), Untouched);
}

TEST_F(BuildDriftRegressorsTest, TwoPiecesAtT333ShareIndex166) {
  ASSERT_EQ(Build(333, 1, {Drift({{0, 50, 100}, {100, 100, 100}}), Zero, Zero}), 1);
  const double slope = 100.0 / 50.0 / 3.33;
  for (int k = 0; k <= 165; ++k) ASSERT_EQ(x[1](k), static_cast<float>(k * slope)) << "k " << k;
  EXPECT_NEAR(166 * slope, 99.7, 0.01) << "what the first piece would leave at 166";
  for (int k = 166; k <= 333; ++k) ASSERT_EQ(x[1](k), 100.0f) << "k " << k;
  EXPECT_EQ(x[1](334), Untouched);
}

TEST_F(BuildDriftRegressorsTest, BreakAtTenPercentOfT130FallsOnIndex13) {
  ASSERT_EQ(Build(130, 1, {Drift({{0, 10, 50}, {100, 100, 100}}), Zero, Zero}), 1);
  EXPECT_EQ(x[1](12), static_cast<float>(12 * (50.0 / 10.0 / 1.3)));
  EXPECT_EQ(x[1](13), 100.0f) << "the value after the jump stands at the shared index";
  EXPECT_EQ(x[1](130), 100.0f);
}

TEST_F(BuildDriftRegressorsTest, DroppedFunctionsLowerTheCount) {
  struct Case {
    const char* name;
    int T;
    std::uint8_t count;
    std::array<CompactDrift, DriftGroupSize> defs;
    std::uint8_t kept;
  } cases[] = {
      {"only function unused", 400, 1, {Zero, Zero, Zero}, 0},
      {"unused then constant", 400, 2, {Zero, Constant, Zero}, 1},
      {"count 0 builds nothing", 400, 0, {Constant, Constant, Constant}, 0},
      {"pieces in use but zero", 400, 1, {Drift({{0, 40, 0}, {0, 100, 0}}), Zero, Zero}, 0},
      {"non-zero only at T", 100, 1, {Drift({{0, 99, 0}, {0, 100, 100}}), Zero, Zero}, 0},
      {"non-zero only at index 0", 100, 1, {Drift({{100, 1, 0}, {0, 100, 0}}), Zero, Zero}, 0},
      {"T = 2 looks at t = 1 alone", 2, 1, {Drift({{0, 50, 0}, {0, 100, 100}}), Zero, Zero}, 0},
      {"T = 2 linear kept", 2, 1, {Linear, Zero, Zero}, 1},
      {"zero between two kept", 400, 3, {Linear, Drift({{0, 100, 0}}), Constant}, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Build(c.T, c.count, c.defs), c.kept) << c.name;
  }
}

TEST_F(BuildDriftRegressorsTest, UnusedDefinitionLeavesItsSeriesUntouched) {
  ASSERT_EQ(Build(400, 1, {Zero, Zero, Zero}), 0);
  for (int k = -1; k <= 800; ++k) ASSERT_EQ(x[1](k), Untouched) << "k " << k;
}

TEST_F(BuildDriftRegressorsTest, KeptFunctionsArePackedInJobOrder) {
  ASSERT_EQ(Build(400, 3, {Zero, Linear, Constant}), 2);
  EXPECT_EQ(x[1](400), 100.0f);
  EXPECT_EQ(x[1](200), 50.0f);
  EXPECT_EQ(x[2](200), 100.0f);
  EXPECT_EQ(x[3](200), Untouched);
}

TEST_F(BuildDriftRegressorsTest, ZeroLengthPieceWritesItsStartValue) {
  ASSERT_EQ(Build(100, 1, {Drift({{0, 100, 50}, {80, 100, -20}}), Zero, Zero}), 1);
  EXPECT_EQ(x[1](99), static_cast<float>(99 * 0.5));
  EXPECT_EQ(x[1](100), 80.0f);
}

// Definitions the editor cannot produce: whatever they hold, indices outside
// 0..T stay untouched and every index 1..T of a kept function gets a finite value.
TEST_F(BuildDriftRegressorsTest, MalformedDefinitionsStayInsideTheSeries) {
  struct Case {
    const char* name;
    int T;
    CompactDrift def;
  } cases[] = {
      {"end above 100", 400, Drift({{10, 127, 90}})},
      {"negative end", 400, Drift({{50, -128, 50}})},
      {"negative then normal", 333, Drift({{50, -20, 50}, {50, 100, 100}})},
      {"decreasing ends", 400, Drift({{10, 80, 20}, {30, 20, 40}})},
      {"last ends short", 130, Drift({{20, 30, 60}})},
      {"gap slots", 400, Drift({{0, 0, 0}, {10, 50, 10}, {0, 0, 0}, {20, 100, 20}})},
      {"all zero length", 400, Drift({{40, 0, 0}, {40, 0, 0}})},
      {"extreme values", 800, Drift({{-128, 1, 127}, {127, 1, -128}, {-128, 127, 127}})},
  };
  for (const Case& c : cases) {
    SetUp();
    const std::uint8_t kept = Build(c.T, 1, {c.def, Zero, Zero});
    for (int k = c.T + 1; k <= 800; ++k) ASSERT_EQ(x[1](k), Untouched) << c.name << " k " << k;
    EXPECT_EQ(x[1](-1), Untouched) << c.name;
    if (kept == 0) continue;
    for (int k = 1; k <= c.T; ++k) {
      ASSERT_TRUE(std::isfinite(x[1](k)) && x[1](k) != Untouched) << c.name << " k " << k;
    }
  }
}

TEST_F(BuildDriftRegressorsTest, ShortDefinitionHoldsItsLastValue) {
  ASSERT_EQ(Build(130, 1, {Drift({{20, 30, 60}}), Zero, Zero}), 1);
  EXPECT_EQ(x[1](39), 60.0f);
  for (int k = 40; k <= 130; ++k) ASSERT_EQ(x[1](k), 60.0f) << "k " << k;
}

TEST_F(BuildDriftRegressorsTest, SizesBeyondTheFixedOnesAreRefused) {
  std::uint8_t four = 4;
  std::uint8_t one = 1;
  const std::array<CompactDrift, DriftGroupSize> defs{Constant, Constant, Constant};
  EXPECT_THROW(BuildDriftRegressors(x, 400, four, defs), std::out_of_range);
  EXPECT_THROW(BuildDriftRegressors(x, 801, one, defs), std::out_of_range);
  EXPECT_THROW(BuildDriftRegressors(x, 0, one, defs), std::out_of_range);
  SeriesSet empty;
  EXPECT_THROW(BuildDriftRegressors(empty, 400, one, defs), std::out_of_range);
}

TEST(IsNonZeroSeries, ThresholdAndIndicesSummed) {
  SeriesSet x;
  AllocSeries(x, 1);
  struct Case {
    const char* name;
    float atOne, atTwo, atZero, atT;
    bool expected;
  } cases[] = {
      {"just below 0.389331", 0.389f, 0.0003f, 0, 0, false}, {"just above 0.389331", 0.389f, 0.0004f, 0, 0, true},
      {"absolute values", -0.2f, 0.2f, 0, 0, true},          {"index 0 not summed", 0, 0, 1000.0f, 0, false},
      {"index T not summed", 0, 0, 0, 1000.0f, false},
  };
  const int T = 10;
  for (const Case& c : cases) {
    x[1].values.fill(0.0f);
    x[1](1) = c.atOne;
    x[1](2) = c.atTwo;
    x[1](0) = c.atZero;
    x[1](T) = c.atT;
    EXPECT_EQ(IsNonZeroSeries(x, 1, T), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace mirvo

#include "engine/random_numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "engine/matrix_kernels.h"

namespace mirvo {
namespace {

std::string SixDecimals(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", x);
  return text;
}

// The state that steps to the given one: 2^32 - 1 steps ahead is one back.
std::uint32_t Predecessor(std::uint32_t state) { return AdvanceGenerator(state, 0xFFFFFFFFull); }

TEST(NextUniform, FixedStartStatesAndUniforms) {
  // States of the worked example; uniforms |s| / 2^31 with s the signed state.
  const std::uint32_t states[] = {1u, 134775814u, 3698175007u, 870078620u, 1172187917u, 2884733762u};
  RandomGenerator gen;
  for (std::uint32_t expected : states) {
    const double u = NextUniform(gen);
    EXPECT_EQ(gen.SeedState, expected);
    EXPECT_EQ(u, UniformOfState(expected));
  }
  RandomGenerator fresh;
  EXPECT_EQ(NextUniform(fresh), std::ldexp(1.0, -31));
  EXPECT_NEAR(NextUniform(fresh), 0.0627598790, 1e-10);
}

TEST(UniformOfState, ReadsTheStateAsSigned) {
  struct Case {
    std::uint32_t state;
    double expected;
  } cases[] = {
      {0u, 0.0},
      {1u, std::ldexp(1.0, -31)},
      {0x80000000u, 1.0},  // |INT32_MIN| = 2^31
      {0xFFFFFFFFu, std::ldexp(1.0, -31)},
      {0x7FFFFFFFu, 1.0 - std::ldexp(1.0, -31)},
      {3698175007u, 596792289.0 / 2147483648.0},
  };
  for (const Case& c : cases) EXPECT_EQ(UniformOfState(c.state), c.expected) << "state " << c.state;
  EXPECT_NEAR(UniformOfState(3698175007u), 0.27790306555, 1e-11);
}

TEST(GaussPair, FixedStartFirstThreePairs) {
  const char* expected[3][2] = {{"6.052426", "2.518583"}, {"-1.324493", "0.898156"}, {"-0.608803", "-0.916629"}};
  RandomGenerator gen;
  for (int k = 0; k < 3; ++k) {
    float a = 0, b = 0;
    GaussPair(gen, a, b);
    EXPECT_EQ(SixDecimals(a), expected[k][0]) << "pair " << k + 1;
    EXPECT_EQ(SixDecimals(b), expected[k][1]) << "pair " << k + 1;
  }
}

TEST(GaussPair, FirstPairUsesSingleRadiusAndAngle) {
  // r and theta are rounded to single before the products: r = 6.5555415,
  // theta = 0.39433196 for the fixed start.
  const float r = static_cast<float>(std::sqrt(62.0 * std::log(2.0)));
  const float theta = static_cast<float>(6.28318530718 * 0.0627598790);
  EXPECT_EQ(SixDecimals(r), "6.555542");
  EXPECT_NEAR(theta, 0.39433196f, 1e-7f);
  RandomGenerator gen;
  float a = 0, b = 0;
  GaussPair(gen, a, b);
  const float thetaExact = static_cast<float>(AngleFactor * UniformOfState(134775814u));
  EXPECT_EQ(a, static_cast<float>(static_cast<double>(r) * std::cos(static_cast<double>(thetaExact))));
  EXPECT_EQ(b, static_cast<float>(static_cast<double>(r) * std::sin(static_cast<double>(thetaExact))));
}

TEST(GaussPair, UniformOneGivesZeroRadius) {
  RandomGenerator gen{Predecessor(0x80000000u)};
  float a = 1, b = 1;
  GaussPair(gen, a, b);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 0.0f);
  EXPECT_FALSE(std::signbit(a));
  EXPECT_FALSE(std::signbit(b));
}

TEST(GaussPair, UniformZeroRadiusUsesSmallestUniform) {
  // u1 = 0 takes 2^-31 instead, the radius of the fixed start's first pair.
  RandomGenerator gen{Predecessor(0u)};
  float a = 0, b = 0;
  GaussPair(gen, a, b);
  ASSERT_TRUE(std::isfinite(a));
  ASSERT_TRUE(std::isfinite(b));
  const double r = static_cast<float>(std::sqrt(62.0 * std::log(2.0)));
  EXPECT_NEAR(std::hypot(a, b), r, 1e-5);
  EXPECT_EQ(gen.SeedState, 1u) << "both uniforms drawn";
}

class DrawInnovationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocSeries(innov, 3);
    for (int i = 1; i <= 3; ++i) innov[i].values.fill(-7.0f);
  }
  SeriesSet innov;
};

TEST_F(DrawInnovationsTest, OddLengthKeepsCosineAndDrawsBothUniforms) {
  RandomGenerator gen;
  DrawInnovations(gen, innov, 2, 3);
  EXPECT_EQ(gen.SeedState, AdvanceGenerator(0, 8)) << "2 series x 2 pairs x 2 uniforms";

  RandomGenerator ref;
  float p[4][2];
  for (auto& pair : p) GaussPair(ref, pair[0], pair[1]);
  EXPECT_EQ(innov[1](1), p[0][0]);
  EXPECT_EQ(innov[1](2), p[0][1]);
  EXPECT_EQ(innov[1](3), p[1][0]);
  EXPECT_EQ(innov[2](1), p[2][0]) << "series 2 begins with the fifth uniform";
  EXPECT_EQ(innov[2](2), p[2][1]);
  EXPECT_EQ(innov[2](3), p[3][0]);
  for (int i = 1; i <= 2; ++i) {
    for (int t : {-1, 0, 4, 800}) EXPECT_EQ(innov[i](t), -7.0f) << "series " << i << " index " << t;
  }
  EXPECT_EQ(innov[3](1), -7.0f) << "series beyond count untouched";
}

TEST_F(DrawInnovationsTest, CountBeyondTheSetIsRefused) {
  RandomGenerator gen;
  EXPECT_THROW(DrawInnovations(gen, innov, 4, 10), std::out_of_range) << "series 4 not obtained";
  EXPECT_THROW(DrawInnovations(gen, innov, 21, 10), std::out_of_range);
  EXPECT_THROW(DrawInnovations(gen, innov, 1, 801), std::out_of_range);
}

TEST(UniformsPerRepetition, TwoPerPairRoundedUp) {
  struct Case {
    int count, T;
    std::uint64_t expected;
  } cases[] = {{1, 2, 2}, {1, 3, 4}, {2, 3, 8}, {1, 400, 400}, {17, 799, 13600}, {17, 800, 13600}, {0, 400, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(UniformsPerRepetition(c.count, c.T), c.expected) << "count " << c.count << " T " << c.T;
  }
}

TEST(AdvanceGenerator, JumpEqualsStepping) {
  const std::uint32_t starts[] = {0u, 1u, 0x80000000u, 0xDEADBEEFu, 3698175007u};
  const std::uint64_t jumps[] = {0, 1, 2, 3, 7, 8, 255, 1000, 13600, 65537, 1234567};
  for (std::uint32_t start : starts) {
    for (std::uint64_t k : jumps) {
      RandomGenerator gen{start};
      for (std::uint64_t s = 0; s < k; ++s) NextUniform(gen);
      EXPECT_EQ(AdvanceGenerator(start, k), gen.SeedState) << "start " << start << " k " << k;
    }
  }
}

TEST(AdvanceGenerator, FullPeriod) {
  const std::uint64_t period = 1ull << 32;
  EXPECT_EQ(AdvanceGenerator(12345u, period), 12345u);
  EXPECT_EQ(AdvanceGenerator(12345u, 3 * period + 5), AdvanceGenerator(12345u, 5));
  EXPECT_NE(AdvanceGenerator(12345u, period / 2), 12345u);
}

class FixedClock : public Clock {
 public:
  explicit FixedClock(DateTime t) : time(t) {}
  DateTime Now() override { return time; }
  DateTime time;
};

TEST(SeedFromClock, PacksTimeOfDayIntoTheState) {
  struct Case {
    std::uint16_t hour, minute, second, hundredths;
    std::uint32_t expected;
  } cases[] = {
      {0, 0, 0, 0, 0u},
      {13, 45, 27, 61, ((27u * 256 + 61) << 16) + (13u * 256 + 45)},
      {23, 59, 59, 99, 0x3B63173Bu},
      {0, 1, 0, 0, 1u},
      {0, 0, 0, 1, 0x10000u},
  };
  for (const Case& c : cases) {
    DateTime now;
    now.hour = c.hour;
    now.minute = c.minute;
    now.second = c.second;
    now.hundredths = c.hundredths;
    RandomGenerator gen{777u};
    SeedFromClock(gen, now);
    EXPECT_EQ(gen.SeedState, c.expected) << c.hour << ":" << c.minute << ":" << c.second << "." << c.hundredths;
    FixedClock clock(now);
    RandomGenerator viaClock{777u};
    SeedFromClock(viaClock, clock);
    EXPECT_EQ(viaClock.SeedState, c.expected);
  }
}

}  // namespace
}  // namespace mirvo

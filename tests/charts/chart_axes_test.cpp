#include "charts/chart_axes.h"

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

struct TickCase {
  double lo, hi;
  int target;
  std::vector<std::string> labels;
  friend void PrintTo(const TickCase& c, std::ostream* out) {
    *out << "[" << c.lo << ", " << c.hi << "] target " << c.target;
  }
};

class NiceTicksTest : public ::testing::TestWithParam<TickCase> {};

// Ranges of the pictures: a density's x from zero and its y up to the
// peak, 1/T to T = 50, quantile axes that do not start at zero, ranges
// across zero, and steps of a tenth that print without binary noise.
INSTANTIATE_TEST_SUITE_P(Ranges, NiceTicksTest,
                         ::testing::Values(TickCase{0, 34.3, 4, {"0", "10", "20", "30"}},
                                           TickCase{0, 0.0933, 5, {"0", "0.02", "0.04", "0.06", "0.08"}},
                                           TickCase{0, 0.0208, 5, {"0", "0.005", "0.010", "0.015", "0.020"}},
                                           TickCase{9.83, 17.6, 8, {"10", "11", "12", "13", "14", "15", "16", "17"}},
                                           TickCase{0.3, 0.9, 6, {"0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9"}},
                                           TickCase{251, 347, 5, {"260", "280", "300", "320", "340"}},
                                           TickCase{-3.7, 2.1, 6, {"-3", "-2", "-1", "0", "1", "2"}},
                                           TickCase{2.385, 2.391, 3, {"2.386", "2.388", "2.390"}},
                                           TickCase{
                                               0, 100000, 5, {"0", "20000", "40000", "60000", "80000", "100000"}}));

TEST_P(NiceTicksTest, GivesRoundLabelsInsideTheRange) {
  const TickCase& c = GetParam();
  const std::vector<Tick> ticks = NiceTicks(c.lo, c.hi, c.target);
  std::vector<std::string> labels;
  for (const Tick& t : ticks) labels.push_back(t.label);
  EXPECT_EQ(labels, c.labels);
  for (const Tick& t : ticks) {
    EXPECT_GE(t.value, c.lo - 1e-12);
    EXPECT_LE(t.value, c.hi + 1e-12);
    EXPECT_EQ(t.value, std::stod(t.label)) << "the value is the label's number";
  }
}

TEST_P(NiceTicksTest, StepsAreOneTwoOrFiveTimesAPowerOfTen) {
  const TickCase& c = GetParam();
  const double step = NiceStep(c.lo, c.hi, c.target);
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9)
      << "step " << step;
  const std::vector<Tick> ticks = NiceTicks(c.lo, c.hi, c.target);
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i].value - ticks[i - 1].value, step, step * 1e-9);
}

TEST(NiceTicks, DegenerateRanges) {
  EXPECT_TRUE(NiceTicks(1, 0, 5).empty()) << "reversed";
  EXPECT_TRUE(NiceTicks(0, NAN, 5).empty());
  EXPECT_TRUE(NiceTicks(-INFINITY, 1, 5).empty());
  const std::vector<Tick> single = NiceTicks(3.84, 3.84, 5);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].label, "3.84");
}

struct FormatCase {
  double value;
  int decimals;
  const char* text;
};

TEST(FormatFixed, RoundsInTheCLocaleWithoutNegativeZero) {
  const FormatCase cases[] = {{3.8415, 2, "3.84"}, {21.005, 1, "21.0"}, {-0.0001, 2, "0.00"},
                              {-0.4, 0, "0"},      {-1.25, 1, "-1.2"},  {123456.789, 2, "123456.79"}};
  for (const FormatCase& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
}

TEST(FormatPValue, ThreeDecimalsTwoDigitsInTheTailAndABoundBelowThem) {
  const std::pair<double, const char*> cases[] = {
      {0.0463, "p = 0.046"},    {0.5, "p = 0.500"},       {1, "p = 1.000"},        {0.01, "p = 0.010"},
      {0.00996, "p = 0.010"},   {0.0099, "p = 0.0099"},   {0.00214, "p = 0.0021"}, {0.001, "p = 0.0010"},
      {0.00099, "p = 0.00099"}, {0.00046, "p = 0.00046"}, {0.0001, "p = 0.00010"}, {0.000099, "p < 0.0001"},
      {0, "p < 0.0001"}};
  for (const auto& [p, text] : cases) EXPECT_EQ(FormatPValue(p), text) << p;
  // The standard error, where known, with the p-value's decimals.
  const std::tuple<double, double, const char*> withSe[] = {{0.1149, 0.0031, "p = 0.115 (0.003)"},
                                                            {0.0021, 0.00016, "p = 0.0021 (0.0002)"},
                                                            {0.4, 0, "p = 0.400"},
                                                            {0.5, NAN, "p = 0.500"},
                                                            {0.00005, 0.00001, "p < 0.0001"}};
  for (const auto& [p, se, text] : withSe) EXPECT_EQ(FormatPValue(p, se), text) << p << " " << se;
}

TEST(LinearScale, MapsBothWaysAlsoWhenPixelsRunBackwards) {
  const LinearScale y{0, 0.08, 400, 50};  // a y axis: data up, pixels down
  EXPECT_DOUBLE_EQ(y.ToPixel(0), 400);
  EXPECT_DOUBLE_EQ(y.ToPixel(0.08), 50);
  EXPECT_DOUBLE_EQ(y.ToPixel(0.02), 312.5);
  EXPECT_NEAR(y.ToData(y.ToPixel(0.0385)), 0.0385, 1e-15);
  EXPECT_TRUE(y.Contains(0.08));
  EXPECT_FALSE(y.Contains(0.0801));
}

}  // namespace
}  // namespace mirvo

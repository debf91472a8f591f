#include "charts/chart_estimates.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "charts/chart_fixtures.h"

namespace mirvo {
namespace {

double Integral(const std::vector<CurvePoint>& curve) {
  double sum = 0;
  for (std::size_t i = 1; i < curve.size(); ++i)
    sum += (curve[i].x - curve[i - 1].x) * (curve[i].y + curve[i - 1].y) / 2;
  return sum;
}

double GammaPdf(double shape, double scale, double x) {
  return std::exp((shape - 1) * std::log(x) - x / scale - std::lgamma(shape) - shape * std::log(scale));
}

DensityPanel ValuesPanel(std::vector<double> values) {
  DensityPanel panel;
  panel.values = std::move(values);
  return panel;
}

TEST(Histogram, FromValuesIsAShareOverTheWidthCountingValuesOutsideTheRange) {
  // Five values, one beyond the range: each bin of width 1 holds 1/5 per
  // value in it.
  const SampleDistribution sample = PrepareDistribution(ValuesPanel({2.5, 0.5, 1.5, 1.5, 7.25}));
  const std::vector<HistogramBin> bins = Histogram(sample, 0, 4, 4);
  ASSERT_EQ(bins.size(), 4u);
  const double expected[] = {0.2, 0.4, 0.2, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(bins[i].lo, static_cast<double>(i));
    EXPECT_DOUBLE_EQ(bins[i].density, expected[i]) << "bin " << i;
  }
  EXPECT_DOUBLE_EQ(Histogram(sample, 0, 4, 1)[0].density, 0.2) << "four of five values over a width of 4";
}

TEST(Histogram, FromQuantilesFollowsTheStraightLineDistributionFunction) {
  // The quantiles of the uniform distribution on [0, 10], with a piece
  // steeper between 0.5 and 0.6: there the density is 0.1 / 0.5.
  DensityPanel panel;
  for (int k = 1; k <= 9; ++k) {
    const double p = k / 10.0;
    const double v = p <= 0.5 ? 10 * p : p <= 0.6 ? 5 + (p - 0.5) * 5 : 10 * p - 0.5;
    panel.quantiles.push_back({p, v});
  }
  const SampleDistribution sample = PrepareDistribution(panel);
  ASSERT_EQ(sample.reason, "");
  const std::vector<HistogramBin> bins = Histogram(sample, 0, 10, 20);
  EXPECT_NEAR(bins[0].density, 0.1, 1e-12) << "the first slope continued down to zero";
  EXPECT_NEAR(bins[10].density, 0.2, 1e-12) << "5.0 to 5.5";
  EXPECT_NEAR(bins[19].density, 0.0, 1e-12) << "the last slope reaches 1 at 9.5";
  double mass = 0;
  for (const HistogramBin& b : bins) mass += b.density * (b.hi - b.lo);
  EXPECT_NEAR(mass, 1, 1e-12);
}

TEST(SmoothDensity, BinnedKernelEstimateMatchesTheDirectSum) {
  const std::vector<double> values = testing::GammaSample(12, 24, 2000, 99);
  const SampleDistribution sample = PrepareDistribution(ValuesPanel(values));
  const std::vector<CurvePoint> curve = SmoothDensity(sample, 0, 40, 81);
  // Silverman's bandwidth, computed here from its definition.
  const double n = static_cast<double>(values.size());
  double mean = 0;
  for (const double v : values) mean += v / n;
  double ss = 0;
  for (const double v : values) ss += (v - mean) * (v - mean);
  const double sd = std::sqrt(ss / (n - 1));
  const double iqr = sample.Quantile(0.75) - sample.Quantile(0.25);
  const double h = 0.9 * std::min(sd, iqr / 1.34) * std::pow(n, -0.2);
  double peak = 0;
  for (const CurvePoint& p : curve) peak = std::max(peak, p.y);
  for (const CurvePoint& p : curve) {
    double direct = 0;
    for (const double v : values) {
      direct += std::exp(-0.5 * std::pow((p.x - v) / h, 2)) + std::exp(-0.5 * std::pow((p.x + v) / h, 2));
    }
    direct /= n * h * std::sqrt(2 * std::numbers::pi);
    EXPECT_NEAR(p.y, direct, 0.002 * peak) << "at " << p.x;
  }
  EXPECT_NEAR(Integral(SmoothDensity(sample, 0, 80, 2001)), 1, 0.002);
}

TEST(SmoothDensity, NonNegativeValuesKeepTheirMassAboveZero) {
  // Values piled up at zero, like a chi-square with one degree of freedom.
  std::vector<double> values;
  for (int i = 0; i < 5000; ++i) values.push_back(std::pow((i + 0.5) / 5000.0, 2) * 4);
  const SampleDistribution sample = PrepareDistribution(ValuesPanel(values));
  const std::vector<CurvePoint> curve = SmoothDensity(sample, -1, 6, 1401);
  for (const CurvePoint& p : curve) {
    if (p.x < 0) {
      EXPECT_EQ(p.y, 0) << "at " << p.x;
    }
  }
  EXPECT_NEAR(Integral(curve), 1, 0.003);
}

TEST(SmoothDensity, ADensityThatFallsToZeroIsNotLiftedThere) {
  // Gamma(2.1, 1.95), like a trace statistic for one dimension: zero at
  // zero. A mirror at zero would give it a third of its peak there.
  const std::vector<double> values = testing::GammaSample(4.1, 8, 100000, 5);
  const SampleDistribution sample = PrepareDistribution(ValuesPanel(values));
  const std::vector<CurvePoint> curve = SmoothDensity(sample, 0, 10, 101);
  double peak = 0;
  for (const CurvePoint& p : curve) peak = std::max(peak, p.y);
  EXPECT_LT(curve[0].y, 0.1 * peak);
  DensityPanel quantiles;
  quantiles.quantiles = testing::QuantilesAt(values, testing::FineProbabilities());
  quantiles.sampleCount = values.size();
  EXPECT_LT(SmoothDensity(PrepareDistribution(quantiles), 0, 10, 101)[0].y, 0.1 * peak);
}

TEST(SmoothDensity, FromFineQuantilesFollowsTheTrueDensity) {
  // 221 quantiles of 100,000 Gamma(6, 2) values, the values themselves not
  // kept: the rebuilt density stays within a few percent of the peak of
  // the true one, without the noise of the quantiles' spacing.
  const DensityPanel panel = testing::TracePanel(2, 100, 12, 24, 100000, false);
  const SampleDistribution sample = PrepareDistribution(panel);
  ASSERT_EQ(sample.reason, "");
  ASSERT_FALSE(sample.FromValues());
  const std::vector<CurvePoint> curve = SmoothDensity(sample, 0, 40, 401);
  const double peak = GammaPdf(6, 2, 10);
  double roughness = 0;
  for (std::size_t i = 0; i < curve.size(); ++i) {
    if (curve[i].x > 0) {
      EXPECT_NEAR(curve[i].y, GammaPdf(6, 2, curve[i].x), 0.04 * peak) << "at " << curve[i].x;
    }
    if (i >= 2) roughness = std::max(roughness, std::abs(curve[i].y - 2 * curve[i - 1].y + curve[i - 2].y));
  }
  // The true density's second difference on this grid is below 0.0001.
  EXPECT_LT(roughness, 0.0004) << "jagged";
  EXPECT_NEAR(Integral(curve), 1, 0.003);
}

TEST(GammaOfMoments, ShapeAndScaleFromMeanAndVariance) {
  const std::optional<GammaMatch> gamma = GammaOfMoments(12, 24);
  ASSERT_TRUE(gamma);
  EXPECT_DOUBLE_EQ(gamma->shape, 6);
  EXPECT_DOUBLE_EQ(gamma->scale, 2);
  EXPECT_FALSE(GammaOfMoments(0, 24));
  EXPECT_FALSE(GammaOfMoments(12, 0));
  EXPECT_FALSE(GammaOfMoments(-3, 2));
  EXPECT_FALSE(GammaOfMoments(NAN, 1));
}

TEST(GammaDensity, KnownValuesAndZeroBelowZero) {
  // x^5 e^(-x/2) / (5! 2^6) at x = 10: 10^5 e^-5 / 7680.
  const std::vector<CurvePoint> curve = GammaDensity({6, 2}, -10, 10, 3);
  EXPECT_EQ(curve[0].y, 0);
  EXPECT_EQ(curve[1].y, 0);
  EXPECT_NEAR(curve[2].y, 1e5 * std::exp(-5.0) / 7680, 1e-15);
  // A shape below one has no bound at zero; no exception, a large value.
  const std::vector<CurvePoint> steep = GammaDensity({0.5, 2}, 0, 1e-300, 2);
  EXPECT_GT(steep[1].y, 1e100);
}

struct BadPanelCase {
  const char* what;
  DensityPanel panel;
  const char* reason;
};

TEST(PrepareDistribution, RefusesInputThatCannotBeDrawn) {
  const auto quantiles = [](std::vector<QuantilePoint> q) {
    DensityPanel p;
    p.quantiles = std::move(q);
    return p;
  };
  const BadPanelCase cases[] = {
      {"not a number", ValuesPanel({1, NAN, 2}), "a simulated value is not a finite number"},
      {"infinite", ValuesPanel({1, INFINITY}), "a simulated value is not a finite number"},
      {"falling", quantiles({{0.1, 2}, {0.5, 1}, {0.9, 3}}), "the quantiles do not rise with their probabilities"},
      {"probability 1", quantiles({{0.1, 2}, {0.5, 3}, {1.0, 4}}),
       "a quantile is not a number or its probability is not between 0 and 1"},
      {"two points", quantiles({{0.1, 2}, {0.5, 3}}), "fewer than three distinct quantiles"},
      {"ties leave two", quantiles({{0.1, 2}, {0.5, 2}, {0.9, 3}}), "fewer than three distinct quantiles"},
      {"nothing", DensityPanel{}, "fewer than three distinct quantiles"},
  };
  for (const BadPanelCase& c : cases) EXPECT_EQ(PrepareDistribution(c.panel).reason, c.reason) << c.what;
}

TEST(PrepareDistribution, EqualQuantilesMergeIntoTheLargerProbability) {
  DensityPanel panel;
  panel.quantiles = {{0.1, 1}, {0.2, 2}, {0.3, 2}, {0.4, 2}, {0.9, 5}};
  const SampleDistribution sample = PrepareDistribution(panel);
  ASSERT_EQ(sample.reason, "");
  ASSERT_EQ(sample.quantiles.size(), 3u);
  EXPECT_DOUBLE_EQ(sample.quantiles[1].prob, 0.4);
  EXPECT_DOUBLE_EQ(sample.Quantile(0.65), 3.5);
}

}  // namespace
}  // namespace mirvo

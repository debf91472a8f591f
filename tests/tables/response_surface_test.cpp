#include "tables/response_surface.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

std::vector<SurfacePoint> PointsOf(const std::vector<double>& lengths, double t0, double t1, double t2, double t3,
                                   double se, const std::vector<double>& noise = {}) {
  std::vector<SurfacePoint> points;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const double T = lengths[i];
    const double e = noise.empty() ? 0.0 : noise[i] * se;
    points.push_back({T, t0 + t1 / T + t2 / (T * T) + t3 / (T * T * T) + e, se});
  }
  return points;
}

const std::vector<double> FiveLengths = {50, 100, 200, 400, 800};

TEST(FitSurface, RecoversAQuadraticInOneOverT) {
  const Surface s = FitSurface(PointsOf(FiveLengths, 3.8415, -21.7, 512.0, 0.0, 0.01));
  ASSERT_EQ(s.coef.size(), 3u);
  EXPECT_NEAR(s.coef[0], 3.8415, 1e-9);
  EXPECT_NEAR(s.coef[1], -21.7, 1e-6);
  EXPECT_NEAR(s.coef[2], 512.0, 1e-4);
  EXPECT_NEAR(s.rss, 0.0, 1e-12);
  EXPECT_EQ(s.dof, 2);
  EXPECT_NEAR(EvaluateSurface(s, std::numeric_limits<double>::infinity()).value, 3.8415, 1e-9);
  EXPECT_NEAR(EvaluateSurface(s, 100).value, 3.8415 - 0.217 + 0.0512, 1e-9);
}

TEST(FitSurface, TakesTheTermsItIsGivenWhateverTheFit) {
  // A strong 1/T^3 term that the quadratic cannot follow within the errors:
  // the three-term fit says so by its goodness of fit but stays three terms,
  // so that a table's neighbouring probabilities share one model.
  const std::vector<SurfacePoint> points = PointsOf(FiveLengths, 10.0, 5.0, -300.0, 2.0e6, 0.001);
  const Surface three = FitSurface(points);
  EXPECT_EQ(three.coef.size(), 3u);
  EXPECT_LT(three.fitP, 1e-6);
  const Surface four = FitSurface(points, 4);
  ASSERT_EQ(four.coef.size(), 4u);
  EXPECT_NEAR(four.coef[3], 2.0e6, 1.0);
  EXPECT_EQ(four.dof, 1);
  // Four terms through four lengths: an exact fit, no degree of freedom.
  const Surface exact = FitSurface(PointsOf({50, 100, 200, 400}, 10.0, 5.0, -300.0, 2.0e6, 0.001), 4);
  EXPECT_EQ(exact.dof, 0);
  EXPECT_NEAR(exact.coef[0], 10.0, 1e-6);
  for (int terms : {2, 5}) EXPECT_THROW(FitSurface(points, terms), std::invalid_argument) << terms;
}

TEST(PoolAdjacentViolators, PoolsCrossingQuantilesByWeightAndLeavesTheRest) {
  const struct {
    const char* what;
    std::vector<double> values, ses;
    std::vector<bool> thin;
    std::vector<double> wantValues, wantSes;
  } cases[] = {
      {"increasing: untouched", {1, 2, 3}, {0.1, 0.2, 0.3}, {false, false, false}, {1, 2, 3}, {0.1, 0.2, 0.3}},
      // Weights 1/se^2 = 100 and 25: (100 x 2 + 25 x 1.5) / 125 = 1.9; the
      // pooled se the weighted mean of the two, (100 x 0.1 + 25 x 0.2) / 125.
      {"one crossing",
       {1, 2, 1.5, 3},
       {0.1, 0.1, 0.2, 0.1},
       {false, false, false, false},
       {1, 1.9, 1.9, 3},
       {0.1, 0.12, 0.12, 0.1}},
      // A pool that grows backwards over several earlier points.
      {"a run", {3, 2, 1}, {1, 1, 1}, {false, false, false}, {2, 2, 2}, {1, 1, 1}},
      // Thin points follow the well-estimated ones instead of pulling them.
      {"thin follows",
       {5, 6, 4, 3},
       {0.5, 0.5, 0.1, 0.1},
       {false, false, true, true},
       {5, 6, 6, 6},
       {0.5, 0.5, 0.5, 0.5}},
  };
  for (const auto& c : cases) {
    std::vector<double> values = c.values;
    std::vector<double> ses = c.ses;
    PoolAdjacentViolators(values, ses, c.thin);
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_NEAR(values[i], c.wantValues[i], 1e-6) << c.what << " " << i;
      EXPECT_NEAR(ses[i], c.wantSes[i], 1e-6) << c.what << " " << i;
    }
  }
  std::vector<double> v = {1, 2};
  std::vector<double> se = {1};
  EXPECT_THROW(PoolAdjacentViolators(v, se, {false, false}), std::invalid_argument);
}

TEST(FitSurface, GoodnessOfFitIsTheWeightedResidualSumAgainstChiSquare) {
  const std::vector<double> noise = {0.5, -1.0, 1.5, -0.5, 0.25};
  const Surface s = FitSurface(PointsOf(FiveLengths, 5.0, 10.0, 100.0, 0.0, 0.02, noise));
  double rss = 0;
  for (const SurfacePoint& p : PointsOf(FiveLengths, 5.0, 10.0, 100.0, 0.0, 0.02, noise)) {
    const double r = (p.value - EvaluateSurface(s, p.T).value) / p.se;
    rss += r * r;
  }
  EXPECT_NEAR(s.rss, rss, 1e-9);
  // P(chi2(2) > x) = exp(-x / 2).
  EXPECT_NEAR(s.fitP, std::exp(-s.rss / 2), 1e-12);
}

TEST(FitSurface, StandardErrorsScaleWithThePointsAndDoNotDependOnTheResiduals) {
  const Surface a = FitSurface(PointsOf(FiveLengths, 5.0, 10.0, 100.0, 0.0, 0.02));
  const Surface b = FitSurface(PointsOf(FiveLengths, 5.0, 10.0, 100.0, 0.0, 0.04));
  const Surface noisy = FitSurface(PointsOf(FiveLengths, 5.0, 10.0, 100.0, 0.0, 0.02, {0.5, -1.0, 1.5, -0.5, 0.25}));
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_NEAR(EvaluateSurface(b, inf).se, 2 * EvaluateSurface(a, inf).se, 1e-12);
  EXPECT_NEAR(EvaluateSurface(noisy, inf).se, EvaluateSurface(a, inf).se, 1e-12);
  // t0 is an extrapolation: its error exceeds that of every point.
  EXPECT_GT(EvaluateSurface(a, inf).se, 0.02);
  EXPECT_NEAR(EvaluateSurface(a, inf).se, std::sqrt(a.cov[0][0]), 1e-15);
}

TEST(FitSurface, RefusesTooFewOrRepeatedLengths) {
  EXPECT_THROW(FitSurface(PointsOf({100, 200, 400}, 1, 1, 1, 0, 0.1)), std::invalid_argument);
  EXPECT_THROW(FitSurface(PointsOf({100, 100, 100, 400}, 1, 1, 1, 0, 0.1)), std::invalid_argument);
  std::vector<SurfacePoint> nan = PointsOf(FiveLengths, 1, 1, 1, 0, 0.1);
  nan[2].value = std::nan("");
  EXPECT_THROW(FitSurface(nan), std::invalid_argument);
}

TEST(FitSurface, AZeroStandardErrorGetsAFiniteWeight) {
  std::vector<SurfacePoint> points = PointsOf(FiveLengths, 2.0, 3.0, 4.0, 0.0, 0.01);
  points[1].se = 0.0;
  const Surface s = FitSurface(points);
  for (double c : s.coef) EXPECT_TRUE(std::isfinite(c));
  EXPECT_NEAR(s.coef[0], 2.0, 1e-6);
}

}  // namespace
}  // namespace mirvo

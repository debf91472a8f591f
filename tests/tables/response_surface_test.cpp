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

TEST(FitSurface, AddsTheCubicTermOnlyWhenTheQuadraticFails) {
  // A strong 1/T^3 term that the quadratic cannot follow within the errors.
  const Surface cubic = FitSurface(PointsOf(FiveLengths, 10.0, 5.0, -300.0, 2.0e6, 0.001));
  ASSERT_EQ(cubic.coef.size(), 4u);
  EXPECT_NEAR(cubic.coef[3], 2.0e6, 1.0);
  EXPECT_EQ(cubic.dof, 1);
  // The same with errors large enough that the quadratic passes.
  EXPECT_EQ(FitSurface(PointsOf(FiveLengths, 10.0, 5.0, -300.0, 2.0e6, 5.0)).coef.size(), 3u);
  // With four lengths no degree of freedom would be left: never.
  EXPECT_EQ(FitSurface(PointsOf({50, 100, 200, 400}, 10.0, 5.0, -300.0, 2.0e6, 0.001)).coef.size(), 3u);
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

#include "rank/johansen.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/rank_series.h"

namespace mirvo {
namespace {

RankModel ModelOf(const RankData& data, int lags, const std::string& caseLetter,
                  const std::vector<std::string>& unrestricted = {}, const std::vector<std::string>& restricted = {},
                  const std::vector<std::string>& exogenous = {}) {
  return MakeRankModel(data, lags, caseLetter, unrestricted, restricted, exogenous);
}

// One series, K = 1, no terms: the one eigenvalue is the squared
// correlation of the differences with the lagged levels (uncentred),
// from plain sums.
TEST(FitJohansen, OneSeriesIsTheSquaredCorrelationOfDifferenceAndLevel) {
  RankData data;
  data.names = {"x"};
  data.values.resize(7, 1);
  data.values << 0.3, 1.2, 0.7, 2.385, 1.9, 3.1, 2.2;
  const JohansenFit fit = FitJohansen(BuildRankSystem(data.values, ModelOf(data, 1, "A")));
  double s01 = 0;
  double s00 = 0;
  double s11 = 0;
  for (int t = 1; t < 7; ++t) {
    const double d = data.values(t, 0) - data.values(t - 1, 0);
    s01 += d * data.values(t - 1, 0);
    s00 += d * d;
    s11 += data.values(t - 1, 0) * data.values(t - 1, 0);
  }
  const double lambda = s01 * s01 / (s00 * s11);
  ASSERT_EQ(fit.eigenvalues.size(), 1);
  EXPECT_NEAR(fit.eigenvalues(0), lambda, 1e-14);
  EXPECT_NEAR(fit.trace(0), -6 * std::log(1 - lambda), 1e-12);
  EXPECT_DOUBLE_EQ(fit.trace(0), fit.maxeig(0));
}

// The statistics do not depend on the units of the series, nor, with an
// unrestricted constant and trend, on their levels and trends: a fault in
// the residuals on Z2 or in the normalisation shows as a change.
TEST(FitJohansen, StatisticsKeepToTheModelsInvariances) {
  const RankData data = SimulatedSeries(120, 3, 7);
  RankData moved = data;
  for (int t = 0; t < 120; ++t) {
    moved.values(t, 0) = 2.385 * data.values(t, 0) + 40 + 0.3 * t;
    moved.values(t, 1) = -0.5 * data.values(t, 1) + data.values(t, 0) - 7;
    moved.values(t, 2) = 1e3 * data.values(t, 2);
  }
  for (const int K : {1, 2, 4}) {
    const JohansenFit a = FitJohansen(BuildRankSystem(data.values, ModelOf(data, K, "E")));
    const JohansenFit b = FitJohansen(BuildRankSystem(moved.values, ModelOf(moved, K, "E")));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(a.eigenvalues(i), b.eigenvalues(i), 1e-10) << "K " << K << ", i " << i;
      EXPECT_NEAR(a.trace(i) / b.trace(i), 1, 1e-9) << "K " << K << ", i " << i;
    }
  }
}

TEST(FitJohansen, TraceIsTheSumOfTheMaximumEigenvalueStatistics) {
  const RankData data = SimulatedSeries(90, 4, 11);
  const JohansenFit fit = FitJohansen(BuildRankSystem(data.values, ModelOf(data, 2, "D")));
  ASSERT_EQ(fit.eigenvalues.size(), 4);
  for (int r = 0; r < 4; ++r) {
    EXPECT_NEAR(fit.trace(r), fit.maxeig.tail(4 - r).sum(), 1e-9 * fit.trace(r)) << r;
    if (r > 0) {
      EXPECT_GE(fit.eigenvalues(r - 1), fit.eigenvalues(r)) << r;
    }
  }
  // v' S11 v = I for the eigenvectors.
  const Eigen::MatrixXd vsv = fit.eigenvectors.transpose() * fit.S11 * fit.eigenvectors;
  EXPECT_LT((vsv - Eigen::MatrixXd::Identity(4, 4)).norm(), 1e-9);
}

TEST(BuildRankSystem, PlacesTermsDummiesAndExogenousDifferences) {
  const RankData data = SimulatedSeries(30, 3, 5);
  const RankModel model = ModelOf(data, 2, "C", {"broken_constant@0.5"}, {"broken_linear@0.5"}, {"s2"});
  const RankSystem s = BuildRankSystem(data.values, model);
  EXPECT_EQ(s.T, 28);
  ASSERT_EQ(s.Z0.cols(), 2);              // s1 and s3
  ASSERT_EQ(s.Z1.cols(), 3 + 1);          // levels, broken trend
  ASSERT_EQ(s.Z2.cols(), 1 + 3 + 2 + 2);  // d s2, lagged differences, two terms, two dummies
  const auto& x = data.values;
  // Row 0 is observation t = 3 (index 2): the break at 0.5 starts at 16.
  EXPECT_DOUBLE_EQ(s.Z0(0, 1), x(2, 2) - x(1, 2));
  EXPECT_DOUBLE_EQ(s.Z1(0, 1), x(1, 1));
  EXPECT_DOUBLE_EQ(s.Z2(0, 0), x(2, 1) - x(1, 1));
  EXPECT_DOUBLE_EQ(s.Z2(0, 3), x(1, 2) - x(0, 2));
  for (int row = 0; row < s.T; ++row) {
    const int t = row + 3;
    EXPECT_DOUBLE_EQ(s.Z1(row, 3), t >= 16 ? (t - 15) / 30.0 : 0.0) << t;
    EXPECT_DOUBLE_EQ(s.Z2(row, 4), 1.0) << t;
    EXPECT_DOUBLE_EQ(s.Z2(row, 5), t >= 16 ? 1.0 : 0.0) << t;
    EXPECT_DOUBLE_EQ(s.Z2(row, 6), t == 16 ? 1.0 : 0.0) << t;
    EXPECT_DOUBLE_EQ(s.Z2(row, 7), t == 17 ? 1.0 : 0.0) << t;
  }
}

TEST(BuildRankSystem, RefusesASampleShorterThanTheParameters) {
  const RankData data = SimulatedSeries(12, 3, 5);
  // K = 3: T = 9 against 3 levels + 1 + 6 lagged differences + 1.
  try {
    BuildRankSystem(data.values, ModelOf(data, 3, "D"));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("leave T = 9 for a model of 11 parameters"), std::string::npos) << e.what();
  }
}

TEST(FitJohansen, RefusesCollinearRegressors) {
  RankData data = SimulatedSeries(40, 3, 9);
  data.values.col(2) = 2 * data.values.col(0) - data.values.col(1);
  EXPECT_THROW(FitJohansen(BuildRankSystem(data.values, ModelOf(data, 2, "C"))), Error);
  RankData trend = SimulatedSeries(40, 2, 9);
  // A restricted trend beside an unrestricted one is the same regressor.
  EXPECT_THROW(FitJohansen(BuildRankSystem(trend.values, ModelOf(trend, 2, "E", {}, {"linear"}))), Error);
}

TEST(EstimateAtRank, NormalisesBetaAndGivesTheResidualCovariance) {
  const RankData data = SimulatedSeries(150, 3, 21);
  const RankModel model = ModelOf(data, 3, "D", {}, {}, {"s2"});
  const RankSystem system = BuildRankSystem(data.values, model);
  const JohansenFit fit = FitJohansen(system);
  for (int r = 0; r <= 2; ++r) {
    const RankEstimate e = EstimateAtRank(system, fit, r);
    ASSERT_EQ(e.beta.rows(), 4);  // three levels and the trend
    ASSERT_EQ(e.beta.cols(), r);
    ASSERT_EQ(e.alpha.rows(), 2);
    EXPECT_LT((e.beta.topRows(r) - Eigen::MatrixXd::Identity(r, r)).norm(), 1e-12) << r;
    // Omega is the covariance of the residuals of the rank-r model.
    const Eigen::MatrixXd omega = e.residuals.transpose() * e.residuals / system.T;
    EXPECT_LT((omega - e.omega).norm(), 1e-9 * e.omega.norm()) << r;
    // The residuals are orthogonal to every regressor of Z2.
    EXPECT_LT((system.Z2.transpose() * e.residuals).norm(), 1e-8 * system.T) << r;
  }
  // The likelihood ratio of rank 0 against 1 is the first maxeig statistic.
  const double ratio = system.T * std::log(EstimateAtRank(system, fit, 0).omega.determinant() /
                                           EstimateAtRank(system, fit, 1).omega.determinant());
  EXPECT_NEAR(ratio, fit.maxeig(0), 1e-8 * fit.maxeig(0));
}

}  // namespace
}  // namespace mirvo

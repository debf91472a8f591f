/*
 * Checks the bootstrap of the rank test from the inside out: the recursion that rebuilds a sample
 * from a rank-r estimate and shocks, the drawing of those shocks, and the p-values of the whole
 * test. The tests go through the same chain, from simulated series to model, regression system and
 * fit, and each step needs the result of the one before. Fixed seeds make the draws repeatable.
 */
#include "rank/rank_bootstrap.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/rank_series.h"

namespace mirvo {
namespace {

// Driven by its own residuals, the recursion of a rank-r estimate gives
// the data back: the lagged levels, differences, terms, dummies and
// exogenous series all enter where the regression had them.
TEST(BootstrapSample, WithTheEstimatesOwnResidualsIsTheData) {
  const RankData data = SimulatedSeries(80, 4, 3);
  const RankModel model = MakeRankModel(data, 3, "C", {"broken_constant@0.4"}, {"linear", "broken_linear@0.4"}, {"s3"});
  const RankSystem system = BuildRankSystem(data.values, model);
  const JohansenFit fit = FitJohansen(system);
  // Four series less the exogenous s3 leave three equations, so 0 to 2 are the ranks short of
  // full.
  for (int r = 0; r <= 2; ++r) {
    const RankEstimate e = EstimateAtRank(system, fit, r);
    const Eigen::MatrixXd xs = BootstrapSample(data.values, model, system, e, e.residuals);
    EXPECT_LT((xs - data.values).cwiseAbs().maxCoeff(), 1e-8) << r;
  }
}

TEST(BootstrapShocks, WildFlipsWholeRowsAndIidDrawsCentredRowsOutsideTheDummies) {
  const RankData data = SimulatedSeries(60, 3, 4);
  const RankModel model = MakeRankModel(data, 2, "C", {"broken_constant@0.5"}, {}, {});
  const RankSystem system = BuildRankSystem(data.values, model);
  const RankEstimate e = EstimateAtRank(system, FitJohansen(system), 1);
  const Eigen::MatrixXd wild = BootstrapShocks(model, e, BootstrapKind::Wild, 77);
  int flipped = 0;
  for (int row = 0; row < system.T; ++row) {
    // The norm is taken over the whole row: a sign drawn for each element would mix the two and
    // match neither.
    const bool same = (wild.row(row) - e.residuals.row(row)).norm() < 1e-15;
    const bool opposite = (wild.row(row) + e.residuals.row(row)).norm() < 1e-15;
    EXPECT_TRUE(same || opposite) << row;
    flipped += opposite ? 1 : 0;
  }
  // T is 60 - 2 = 58, so between 11 and 47 rows must flip: both signs have to be common, whatever
  // the exact draw.
  EXPECT_GT(flipped, 10);
  EXPECT_LT(flipped, system.T - 10);

  const Eigen::MatrixXd iid = BootstrapShocks(model, e, BootstrapKind::Iid, 77);
  // Observations 31 and 32 start the second sub-sample (rows 28 and 29).
  Eigen::RowVectorXd centre = Eigen::RowVectorXd::Zero(3);
  for (int row = 0; row < system.T; ++row) {
    if (row != 28 && row != 29) centre += e.residuals.row(row);
  }
  centre /= system.T - 2;
  for (int row = 0; row < system.T; ++row) {
    int source = -1;
    for (int k = 0; k < system.T; ++k) {
      // Adding the centre back must give one of the residual rows; source stays -1 when no row
      // matches.
      if ((iid.row(row) + centre - e.residuals.row(k)).norm() < 1e-12) source = k;
    }
    EXPECT_GE(source, 0) << row;
    EXPECT_NE(source, 28) << row;
    EXPECT_NE(source, 29) << row;
  }
}

TEST(BootstrapRankTest, GivesTheSamePValuesOnAnyNumberOfWorkers) {
  const RankData data = SimulatedSeries(70, 3, 8);
  const RankModel model = MakeRankModel(data, 2, "C", {}, {}, {});
  const RankSystem system = BuildRankSystem(data.values, model);
  const JohansenFit fit = FitJohansen(system);
  BootstrapOptions options;
  options.B = 60;
  options.seed = 2385;
  options.workers = 1;
  const BootstrapResult one = BootstrapRankTest(data.values, model, system, fit, options);
  options.workers = 4;
  int calls = 0;
  options.progress = [&](int done, int total) {
    ++calls;
    EXPECT_LE(done, total);
  };
  const BootstrapResult four = BootstrapRankTest(data.values, model, system, fit, options);
  EXPECT_GT(calls, 0);
  ASSERT_EQ(one.traceP.size(), 3u);
  // One relation in the data: r = 0 is rejected, r = 1 not, and the
  // procedure stops there.
  EXPECT_LT(one.traceP[0], 0.05);
  EXPECT_GE(one.traceP[1], 0.05);
  EXPECT_TRUE(std::isnan(one.traceP[2]));
  // r = 2 is left out, as its p-value is NaN and NaN equals nothing, itself included.
  for (std::size_t r = 0; r < 2; ++r) {
    // Exact equality: a replication's draws must not depend on which worker runs it or in what
    // order.
    EXPECT_EQ(one.traceP[r], four.traceP[r]) << r;
    EXPECT_EQ(one.maxeigP[r], four.maxeigP[r]) << r;
    EXPECT_EQ(one.valid[r], 60) << r;
  }
  options.seed = 2386;
  const BootstrapResult other = BootstrapRankTest(data.values, model, system, fit, options);
  // Shows that the seed reaches the draws. At r = 0 both p-values are small and could coincide, so
  // r = 1 is compared.
  EXPECT_NE(one.traceP[1], other.traceP[1]);
}

TEST(BootstrapRankTest, AProgressThatThrowsStopsIt) {
  const RankData data = SimulatedSeries(70, 3, 8);
  const RankModel model = MakeRankModel(data, 2, "C", {}, {}, {});
  const RankSystem system = BuildRankSystem(data.values, model);
  const JohansenFit fit = FitJohansen(system);
  BootstrapOptions options;
  options.B = 1000;
  options.workers = 3;
  options.progress = [](int done, int) {
    if (done > 5) throw std::runtime_error("interrupted");
  };
  // The exception must come out with its own type although three workers share the replications.
  EXPECT_THROW(BootstrapRankTest(data.values, model, system, fit, options), std::runtime_error);
}

}  // namespace
}  // namespace mirvo

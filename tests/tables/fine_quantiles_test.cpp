#include "tables/fine_quantiles.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "summary/moments_quantiles.h"

namespace mirvo {
namespace {

TEST(FineProbs, HoldTheGridOfResponseSurfaceWorkWithTheResultFilesInnerProbabilities) {
  const auto& probs = FineProbs();
  EXPECT_EQ(probs.front().tenThousandths, 1);
  EXPECT_EQ(probs[2].tenThousandths, 5);
  EXPECT_EQ(probs[3].tenThousandths, 10);
  EXPECT_EQ(probs[12].tenThousandths, 100);
  EXPECT_EQ(probs[13].tenThousandths, 150);
  EXPECT_EQ(probs[207].tenThousandths, 9850);
  EXPECT_EQ(probs[208].tenThousandths, 9900);
  EXPECT_EQ(probs[218].tenThousandths, 9995);
  EXPECT_EQ(probs.back().tenThousandths, 9999);
  for (std::size_t i = 1; i < probs.size(); ++i) EXPECT_LT(probs[i - 1].tenThousandths, probs[i].tenThousandths);
  // Each of the 23 inner probabilities of the result file once, none of its
  // ends (0 and 1 are no quantiles of the fine grid).
  std::vector<int> seen;
  for (const FineProb& p : probs) {
    if (p.standardIndex >= 0) seen.push_back(p.standardIndex);
  }
  std::vector<int> expected;
  for (int i = 1; i <= 23; ++i) expected.push_back(i);
  EXPECT_EQ(seen, expected);
}

const FineProb& ProbOf(int tenThousandths) {
  for (const FineProb& p : FineProbs()) {
    if (p.tenThousandths == tenThousandths) return p;
  }
  throw std::out_of_range("not on the fine grid");
}

TEST(FineRank, PicksTheResultFilesRankAndTheExactDecimalElsewhere) {
  struct Case {
    std::int64_t N;
    int tenThousandths;
    std::int64_t rank;
  };
  const Case cases[] = {
      {10000, 3500, 3499},  // the single 0.35 lies below 0.35: as the result file picks
      {10000, 6500, 6499}, {10000, 9500, 9499},
      {10000, 5000, 5000}, {10000, 150, 150},  // 0.015 has no single of the table: the exact product
      {10000, 9850, 9850}, {1000000, 9995, 999500},
      {10000, 1, 1},       {7, 1, 1},  // 0 becomes 1
      {7, 9999, 6},        {1, 9999, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FineRank(c.N, ProbOf(c.tenThousandths)), c.rank) << "N " << c.N << " p " << c.tenThousandths;
  }
}

TEST(FineQuantilesOf, EqualTheResultFilesQuantilesUpToOneBlock) {
  std::mt19937 random(20240611);
  std::gamma_distribution<float> gamma(1.7f, 2.3f);
  for (int n : {1, 7, 333, 9999, 10000}) {
    ValueBlock block;
    std::vector<float> values(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) values[static_cast<std::size_t>(k - 1)] = block.Value(k) = gamma(random);
    SortValues(block, 1, n);
    std::sort(values.begin(), values.end());
    const std::vector<FineQuantile> fine = FineQuantilesOf(values);
    for (std::size_t i = 0; i < FineProbs().size(); ++i) {
      const int s = FineProbs()[i].standardIndex;
      if (s < 0) continue;
      EXPECT_EQ(fine[i].value, QuantileOf(block, n, StandardQuantileProbs[static_cast<std::size_t>(s)]))
          << "n " << n << " entry " << s;
    }
  }
}

TEST(FineQuantilesOf, StandardErrorIsHalfTheOrderStatisticIntervalOverZ) {
  // Values 1..N: the interval's ends are its ranks, so the standard error is
  // close to sqrt(N p (1 - p)) for every probability the sample covers.
  const int n = 100000;
  std::vector<float> values(n);
  for (int k = 0; k < n; ++k) values[static_cast<std::size_t>(k)] = static_cast<float>(k + 1);
  const std::vector<FineQuantile> fine = FineQuantilesOf(values);
  for (std::size_t i = 0; i < FineProbs().size(); ++i) {
    const double p = FineProbs()[i].p;
    const double expected = std::sqrt(n * p * (1 - p));
    EXPECT_NEAR(fine[i].se, expected, 1.0 / OrderStatisticZ) << "p " << p;
    EXPECT_FALSE(fine[i].thin) << "p " << p;
  }
}

TEST(FineQuantilesOf, MarksProbabilitiesTooFarOutForN) {
  std::vector<float> values(10000);
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k) * 0.5f;
  const std::vector<FineQuantile> fine = FineQuantilesOf(values);
  // N p (1 - p) = 1 at p = 0.0001: the interval 1 -/+ 1.96 leaves the sample.
  EXPECT_TRUE(fine.front().thin);
  EXPECT_TRUE(fine.back().thin);
  EXPECT_FALSE(fine[3].thin);  // 0.001: 10 -/+ 6.2
  EXPECT_GE(fine.front().se, 0.0);
}

}  // namespace
}  // namespace mirvo

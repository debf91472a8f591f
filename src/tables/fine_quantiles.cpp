#include "tables/fine_quantiles.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "summary/moments_quantiles.h"

namespace mirvo {
namespace {

// The step of the value file's six decimals.
constexpr double ValueRounding = 1e-6;

std::array<FineProb, FineProbCount> MakeFineProbs() {
  std::vector<int> units = {1, 2, 5};
  for (int u = 10; u <= 100; u += 10) units.push_back(u);
  for (int u = 150; u <= 9850; u += 50) units.push_back(u);
  for (int u = 9900; u <= 9990; u += 10) units.push_back(u);
  for (int u : {9995, 9998, 9999}) units.push_back(u);
  if (units.size() != FineProbCount) throw std::logic_error("the fine grid has the wrong number of probabilities");
  std::array<FineProb, FineProbCount> probs{};
  for (std::size_t i = 0; i < probs.size(); ++i) {
    probs[i].tenThousandths = units[i];
    probs[i].p = units[i] / 10000.0;
    for (int s = 1; s < QuantileCount - 1; ++s) {
      // The table's singles are the nearest singles of their decimals, so a
      // decimal matches when its own nearest single is the same.
      if (static_cast<float>(probs[i].p) == StandardQuantileProbs[static_cast<std::size_t>(s)]) {
        probs[i].standardIndex = s;
      }
    }
  }
  return probs;
}

}  // namespace

const std::array<FineProb, FineProbCount>& FineProbs() {
  static const std::array<FineProb, FineProbCount> probs = MakeFineProbs();
  return probs;
}

std::int64_t FineRank(std::int64_t N, const FineProb& prob) {
  std::int64_t k = 0;
  if (prob.standardIndex > 0) {
    // N has at most 20 bits and the single 24: the double product is exact.
    const float single = StandardQuantileProbs[static_cast<std::size_t>(prob.standardIndex)];
    k = static_cast<std::int64_t>(static_cast<double>(N) * static_cast<double>(single));
  } else {
    k = N * prob.tenThousandths / 10000;
  }
  return std::clamp<std::int64_t>(k, 1, N);
}

std::vector<FineQuantile> FineQuantilesOf(const std::vector<float>& sorted) {
  if (sorted.empty()) throw std::invalid_argument("fine quantiles need at least one value");
  const auto N = static_cast<std::int64_t>(sorted.size());
  const auto at = [&](std::int64_t rank) { return sorted[static_cast<std::size_t>(rank - 1)]; };
  std::vector<FineQuantile> out;
  out.reserve(FineProbCount);
  for (const FineProb& prob : FineProbs()) {
    FineQuantile q;
    q.value = at(FineRank(N, prob));
    const double centre = static_cast<double>(N) * prob.p;
    const double half = OrderStatisticZ * std::sqrt(centre * (1.0 - prob.p));
    const double low = std::floor(centre - half);
    const double high = std::ceil(centre + half);
    q.thin = low < 1.0 || high > static_cast<double>(N);
    const auto lowRank = static_cast<std::int64_t>(std::max(low, 1.0));
    const auto highRank = static_cast<std::int64_t>(std::min(high, static_cast<double>(N)));
    // The values' rounding to six decimals adds its own error, uniform over
    // a millionth: an interval of equal values is no exact quantile.
    const double interval = (static_cast<double>(at(highRank)) - at(lowRank)) / (2.0 * OrderStatisticZ);
    q.se = std::sqrt(interval * interval + ValueRounding * ValueRounding / 12.0);
    out.push_back(q);
  }
  return out;
}

}  // namespace mirvo

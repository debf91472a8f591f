#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace mirvo {

// The probabilities of response-surface work: 0.0001, 0.0002, 0.0005, 0.001
// to 0.010 by 0.001, 0.015 to 0.985 by 0.005, 0.990 to 0.999 by 0.001, then
// 0.9995, 0.9998 and 0.9999.
inline constexpr int FineProbCount = 221;

struct FineProb {
  int tenThousandths = 0;  // the probability exactly, in units of 0.0001
  double p = 0;            // the nearest double, for arithmetic and files
  // The index in the result file's table (1..23) where the probability is one
  // of its inner ones, else -1: those are picked with the table's single, so
  // that they equal the result file's quantiles.
  int standardIndex = -1;
};

const std::array<FineProb, FineProbCount>& FineProbs();

// The z of the order-statistic interval: the ranks N p -/+ z sqrt(N p (1-p))
// bound a 95 % interval of the quantile, and half its width over z is the
// standard error.
inline constexpr double OrderStatisticZ = 1.959963984540054;

// The rank (1..N) that the result file's rule picks for a probability among
// N sorted values: the integer part of N x p, 0 becoming 1. A standard
// probability uses the table's single (so 0.35 picks 3499 of 10,000); the
// others the exact decimal.
std::int64_t FineRank(std::int64_t N, const FineProb& prob);

struct FineQuantile {
  float value = 0;
  double se = 0;
  // The order-statistic interval does not fit inside ranks 1..N: N is too
  // small for this probability, the value is an extreme order statistic and
  // its standard error only a rough figure from the clipped interval.
  bool thin = false;
};

// The fine quantiles of sorted values (ascending, at least one). The
// standard error is half the order-statistic interval over z, joined in
// quadrature with the error of the values' rounding to six decimals
// (1e-6 / sqrt(12)).
std::vector<FineQuantile> FineQuantilesOf(const std::vector<float>& sorted);

}  // namespace mirvo

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirvo {

// A Gamma distribution with a given mean and variance: shape mean^2 /
// variance, scale variance / mean.
struct GammaMatch {
  double shape = 0;
  double scale = 0;
};
// Both must be positive and finite; otherwise std::invalid_argument.
GammaMatch MatchGamma(double mean, double variance);

// The distribution the p-value is read from: quantiles at increasing
// probabilities with their standard errors, the mean and variance that
// choose the reference Gamma, and where the quantiles came from.
struct QuantileCurve {
  std::vector<double> probs;
  std::vector<double> values;
  std::vector<double> ses;
  double mean = 0;
  double variance = 0;
  // The repetitions of a simulated cell; 0 for quantiles read off a surface.
  std::int64_t N = 0;
};

// Points of the local fit: about the 11 quantiles nearest the statistic.
inline constexpr int PValueWindow = 11;

struct PValue {
  double p = 0;
  double se = 0;
  bool extrapolated = false;
  std::string method;  // "fit" or "gamma-tail"
  int points = 0;      // quantiles in the local fit (0 for the tail)
};

// The numerical distribution function: y = G^-1(p) of the reference Gamma G
// at the window's probabilities is regressed on a quadratic in its
// quantiles; the p-value is 1 - G(fitted y at the statistic). The standard
// error is sqrt(p (1 - p) / N) for a cell, the density times the quantiles'
// standard error for a surface. Beyond the outermost distinct quantile the
// Gamma's tail is used, scaled to meet the curve there, and the result is
// flagged as extrapolated. Needs at least 4 distinct quantiles.
PValue PValueOf(const QuantileCurve& curve, double stat);

}  // namespace mirvo

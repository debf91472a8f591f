#pragma once

// Synthetic distributions in the shape of trace statistics, for the chart
// tests and the example pictures: Gamma draws of a given mean and variance
// (the trace statistic's limit is close to a Gamma), with the fine
// quantiles a table holds and response surfaces in 1/T.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "charts/chart_records.h"

namespace mirvo::testing {

inline std::vector<double> GammaSample(double mean, double variance, std::size_t n, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::gamma_distribution<double> gamma(mean * mean / variance, variance / mean);
  std::vector<double> values(n);
  for (double& v : values) v = gamma(generator);
  return values;
}

// The probabilities of response-surface work: 221 from 0.0001 to 0.9999.
inline std::vector<double> FineProbabilities() {
  std::vector<double> probs = {0.0001, 0.0002, 0.0005};
  for (int k = 1; k <= 10; ++k) probs.push_back(k / 1000.0);
  for (int k = 3; k <= 197; ++k) probs.push_back(k / 200.0);
  for (int k = 990; k <= 999; ++k) probs.push_back(k / 1000.0);
  for (const double p : {0.9995, 0.9998, 0.9999}) probs.push_back(p);
  return probs;
}

inline double SampleQuantile(const std::vector<double>& sorted, double p) {
  const double h = static_cast<double>(sorted.size() - 1) * p;
  const std::size_t i = static_cast<std::size_t>(h);
  if (i + 1 >= sorted.size()) return sorted.back();
  return sorted[i] + (h - static_cast<double>(i)) * (sorted[i + 1] - sorted[i]);
}

inline std::vector<QuantilePoint> QuantilesAt(std::vector<double> values, const std::vector<double>& probs) {
  std::sort(values.begin(), values.end());
  std::vector<QuantilePoint> out;
  for (const double p : probs) out.push_back({p, SampleQuantile(values, p)});
  return out;
}

// One cell of a table: its values kept or only its fine quantiles, the
// moments and critical values of the sample, and an observed statistic
// with its share of values at or above it.
inline DensityPanel TracePanel(int dims, int sampleLength, double mean, double variance, std::size_t n, bool keepValues,
                               std::optional<double> statistic = std::nullopt, std::uint64_t seed = 20240611) {
  DensityPanel panel;
  panel.dims = dims;
  panel.sampleLength = sampleLength;
  panel.sampleCount = n;
  std::vector<double> values = GammaSample(mean, variance, n, seed + static_cast<std::uint64_t>(dims));
  double sum = 0;
  for (const double v : values) sum += v;
  panel.mean = sum / static_cast<double>(n);
  double squares = 0;
  for (const double v : values) squares += (v - panel.mean) * (v - panel.mean);
  panel.variance = squares / static_cast<double>(n - 1);
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t k = 0; k < 3; ++k) panel.criticalValues[k] = SampleQuantile(sorted, CriticalProbs[k]);
  if (statistic) {
    const auto above = sorted.end() - std::lower_bound(sorted.begin(), sorted.end(), *statistic);
    panel.observed = ObservedStatistic{*statistic, static_cast<double>(above) / static_cast<double>(n)};
  }
  if (keepValues) {
    panel.values = std::move(values);
  } else {
    panel.quantiles = QuantilesAt(std::move(sorted), FineProbabilities());
  }
  return panel;
}

// The 90, 95 and 99 % quantiles of p-r = 1 to `panels` at T = 50 to 800,
// approaching the limits t0 like t0 + c/T + d/T^2, with standard errors of
// a simulation of 100,000 values and a little noise of that size.
inline SurfaceChart SyntheticSurface(int panels = 3) {
  SurfaceChart chart;
  chart.title = "Unrestricted constant, no conditional variables, N = 100000";
  // Asymptotic quantiles: p-r = 1 as a chi-square with one degree of
  // freedom, larger p-r shifted up and spread like trace statistics.
  const double limits[4][3] = {{2.71, 3.84, 6.63}, {10.47, 12.32, 16.36}, {22.0, 24.5, 29.6}, {37.6, 40.5, 46.3}};
  std::mt19937_64 generator(7);
  std::normal_distribution<double> noise(0, 1);
  for (int d = 1; d <= panels; ++d) {
    SurfacePanel panel;
    panel.dims = d;
    for (int k = 0; k < 3; ++k) {
      SurfaceCurve curve;
      curve.prob = CriticalProbs[static_cast<std::size_t>(k)];
      const double t0 = limits[(d - 1) % 4][k] + 18.0 * ((d - 1) / 4);
      const double c1 = (1.5 + d * 2.2) * t0 / 4;
      const double c2 = 40.0 * d;
      curve.coefficients = {t0, c1, c2, 0};
      curve.asymptoteSe = 0.004 * t0;
      for (const int t : {50, 100, 200, 400, 800}) {
        const double x = 1.0 / t;
        const double se = 0.006 * t0 * (1 + 2 * k * 0.5);
        curve.points.push_back({x, t0 + c1 * x + c2 * x * x + se * noise(generator), se});
      }
      panel.curves.push_back(curve);
    }
    chart.panels.push_back(panel);
  }
  return chart;
}

}  // namespace mirvo::testing

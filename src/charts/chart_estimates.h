#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tables/p_value.h"
#include "charts/chart_records.h"

namespace mirvo {

// The curves and bars a density picture shows, in data units, computed from
// the simulated values or, when those were not kept, from the quantiles.

struct HistogramBin {
  double lo = 0;
  double hi = 0;
  double density = 0;  // share of all values in the bin over its width
};

struct CurvePoint {
  double x = 0;
  double y = 0;
};

// The distribution of one panel with its values sorted, or its quantiles
// cleaned (a quantile equal to the one before is dropped, so that the
// distribution function has no vertical steps), ready for the estimates
// below. Empty reason: usable.
struct SampleDistribution {
  std::vector<double> sorted;            // the values, when given
  std::vector<QuantilePoint> quantiles;  // otherwise
  std::size_t sampleCount = 0;           // N behind the quantiles, 0 when not known
  std::string reason;                    // why the panel cannot be drawn

  bool FromValues() const { return !sorted.empty(); }
  // The p-quantile: of the sorted values by linear interpolation between
  // order statistics, or of the quantile points by linear interpolation
  // (held at the first and last point beyond them).
  double Quantile(double p) const;
};

SampleDistribution PrepareDistribution(const DensityPanel& panel);

// Bins of equal width covering [lo, hi]. From values, each bin holds the
// share of all values in it (values outside the range count in the total,
// so the bars stay on the scale of a density); from quantiles, the share is
// the rise of the distribution function that joins the quantile points by
// straight lines, continued with the first and last slopes down to 0 and
// up to 1.
std::vector<HistogramBin> Histogram(const SampleDistribution& sample, double lo, double hi, int bins);

// A bin count for [lo, hi]: from values the Freedman-Diaconis width (twice
// the interquartile range over the cube root of the count), from quantiles
// a count that keeps bins wider than the quantiles' own spacing; between
// 12 and 40 either way, so bars neither vanish nor turn to noise.
int HistogramBinCount(const SampleDistribution& sample, double lo, double hi);

// A smooth density at `points` equally spaced x in [lo, hi]. From values a
// Gaussian kernel estimate with Silverman's bandwidth, computed on a fine
// grid of binned counts. Values that are all non-negative give no density
// below zero, and where they pile up at zero (no less mass within one
// bandwidth of it than within the next) the estimate is mirrored there, so
// it keeps its height at the bound instead of halving.
// From quantiles the density of the straight-line distribution function
// (uniform between neighbouring quantiles) smoothed with the same Gaussian
// kernel: the spacing of two quantiles 0.005 apart varies by some 5 % at
// N = 100,000, and the derivative of any interpolation shows that noise.
// The bandwidth is Silverman's for N where N is known, and never under four
// times the quantiles' spacing in the middle half.
std::vector<CurvePoint> SmoothDensity(const SampleDistribution& sample, double lo, double hi, int points);

// The Gamma distribution with this mean and variance (the tables' match),
// or nothing where no Gamma has them: a mean or variance that is not
// positive and finite.
std::optional<GammaMatch> GammaOfMoments(double mean, double variance);

// Its density at `points` equally spaced x in [lo, hi] (zero at x <= 0).
std::vector<CurvePoint> GammaDensity(const GammaMatch& gamma, double lo, double hi, int points);

}  // namespace mirvo

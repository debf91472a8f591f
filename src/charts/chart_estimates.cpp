#include "charts/chart_estimates.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <boost/math/distributions/gamma.hpp>

namespace mirvo {
namespace {

// The points of the quantile function as the distribution function's
// points: x = value, y = prob, both strictly increasing.
struct CdfPoints {
  std::vector<double> x, y;
};

CdfPoints CdfOf(const std::vector<QuantilePoint>& quantiles) {
  CdfPoints cdf;
  for (const QuantilePoint& q : quantiles) {
    cdf.x.push_back(q.value);
    cdf.y.push_back(q.prob);
  }
  return cdf;
}

// The distribution function that joins the points by straight lines and
// goes on with the end slopes until it reaches 0 and 1.
double LinearCdf(const CdfPoints& cdf, double x) {
  const std::size_t n = cdf.x.size();
  const auto slope = [&](std::size_t i) { return (cdf.y[i + 1] - cdf.y[i]) / (cdf.x[i + 1] - cdf.x[i]); };
  if (x <= cdf.x.front()) return std::max(0.0, cdf.y.front() + slope(0) * (x - cdf.x.front()));
  if (x >= cdf.x.back()) return std::min(1.0, cdf.y.back() + slope(n - 2) * (x - cdf.x.back()));
  const std::size_t i = static_cast<std::size_t>(std::upper_bound(cdf.x.begin(), cdf.x.end(), x) - cdf.x.begin()) - 1;
  return cdf.y[i] + slope(i) * (x - cdf.x[i]);
}

// Whether a non-negative statistic's density stays high right down to zero
// (a chi-square with one degree of freedom, an exponential): no less mass
// within one bandwidth of zero than within the next. Such an estimate is
// mirrored at zero, or it would halve there; one that falls to zero, like
// most trace statistics, is not, or the mirror would lift it off zero.
// `below(x)` is the mass below x, in any unit.
template <typename Below>
bool PiledAtZero(const Below& below, double bandwidth) {
  return below(bandwidth) - below(0) >= below(2 * bandwidth) - below(bandwidth);
}

std::vector<double> Grid(double lo, double hi, int points) {
  std::vector<double> x(static_cast<std::size_t>(std::max(points, 2)));
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(x.size() - 1);
  }
  return x;
}

std::vector<CurvePoint> KernelDensity(const std::vector<double>& sorted, double lo, double hi, int points) {
  const double n = static_cast<double>(sorted.size());
  double mean = 0;
  for (const double v : sorted) mean += v;
  mean /= n;
  double squares = 0;
  for (const double v : sorted) squares += (v - mean) * (v - mean);
  const double sd = n > 1 ? std::sqrt(squares / (n - 1)) : 0;
  const auto at = [&](double p) {
    const double h = (n - 1) * p;
    const std::size_t i = static_cast<std::size_t>(h);
    return i + 1 < sorted.size() ? sorted[i] + (h - static_cast<double>(i)) * (sorted[i + 1] - sorted[i])
                                 : sorted.back();
  };
  const double iqr = at(0.75) - at(0.25);
  double spread = iqr > 0 ? std::min(sd, iqr / 1.34) : sd;
  if (!(spread > 0)) spread = std::max(std::abs(mean), 1.0) * 1e-3;
  // Silverman's rule of thumb.
  const double bandwidth = 0.9 * spread * std::pow(n, -0.2);
  const double reach = 4 * bandwidth;
  const auto below = [&](double x) {
    return static_cast<double>(std::lower_bound(sorted.begin(), sorted.end(), x) - sorted.begin());
  };
  const bool nonNegative = sorted.front() >= 0;
  const bool mirror = nonNegative && PiledAtZero(below, bandwidth);

  // Counts on a grid a quarter bandwidth apart, each value shared between
  // its two grid points (linear binning), so the estimate costs the grid,
  // not the million values, per point drawn.
  const double gridLo = std::min(lo, mirror ? -reach : lo) - reach;
  const double gridHi = hi + reach;
  const double spacing = bandwidth / 4;
  const std::size_t cells =
      static_cast<std::size_t>(std::min(1 << 18, static_cast<int>((gridHi - gridLo) / spacing) + 2));
  const double step = (gridHi - gridLo) / static_cast<double>(cells - 1);
  std::vector<double> counts(cells, 0.0);
  for (const double v : sorted) {
    const double t = (v - gridLo) / step;
    if (t < 0 || t >= static_cast<double>(cells - 1)) continue;
    const std::size_t i = static_cast<std::size_t>(t);
    const double share = t - static_cast<double>(i);
    counts[i] += 1 - share;
    counts[i + 1] += share;
  }
  const auto estimate = [&](double x) {
    const long first = std::max(0L, static_cast<long>(std::ceil((x - reach - gridLo) / step)));
    const long last =
        std::min(static_cast<long>(cells) - 1, static_cast<long>(std::floor((x + reach - gridLo) / step)));
    double sum = 0;
    for (long k = first; k <= last; ++k) {
      const double u = (x - (gridLo + static_cast<double>(k) * step)) / bandwidth;
      sum += counts[static_cast<std::size_t>(k)] * std::exp(-0.5 * u * u);
    }
    return sum / (n * bandwidth * std::sqrt(2 * std::numbers::pi));
  };
  std::vector<CurvePoint> curve;
  for (const double x : Grid(lo, hi, points)) {
    double y = 0;
    if (!nonNegative || x >= 0) y = estimate(x) + (mirror ? estimate(-x) : 0);
    curve.push_back({x, y});
  }
  return curve;
}

std::vector<CurvePoint> QuantileDensity(const SampleDistribution& sample, double lo, double hi, int points) {
  const CdfPoints cdf = CdfOf(sample.quantiles);
  const std::size_t n = cdf.x.size();
  // The straight-line distribution function as uniform pieces of mass,
  // with the tails below the first and above the last quantile continued
  // at the end slopes (never below zero for a statistic that is not).
  struct Piece {
    double a, b, mass;
  };
  std::vector<Piece> pieces;
  const bool nonNegative = cdf.x.front() >= 0;
  const double firstSlope = (cdf.y[1] - cdf.y[0]) / (cdf.x[1] - cdf.x[0]);
  const double lastSlope = (cdf.y[n - 1] - cdf.y[n - 2]) / (cdf.x[n - 1] - cdf.x[n - 2]);
  double tailStart = cdf.x.front() - cdf.y.front() / firstSlope;
  if (nonNegative) tailStart = std::max(tailStart, 0.0);
  if (cdf.x.front() > tailStart) pieces.push_back({tailStart, cdf.x.front(), cdf.y.front()});
  for (std::size_t i = 0; i + 1 < n; ++i) pieces.push_back({cdf.x[i], cdf.x[i + 1], cdf.y[i + 1] - cdf.y[i]});
  pieces.push_back({cdf.x.back(), cdf.x.back() + (1 - cdf.y.back()) / lastSlope, 1 - cdf.y.back()});

  int inside = 0;
  for (const QuantilePoint& q : sample.quantiles) inside += q.prob >= 0.25 && q.prob <= 0.75 ? 1 : 0;
  const double iqr = sample.Quantile(0.75) - sample.Quantile(0.25);
  double bandwidth = 4 * iqr / std::max(inside, 1);
  if (sample.sampleCount > 1) {
    bandwidth = std::max(bandwidth, 0.9 * iqr / 1.34 * std::pow(static_cast<double>(sample.sampleCount), -0.2));
  }
  if (!(bandwidth > 0)) bandwidth = std::max(1e-9, (cdf.x.back() - cdf.x.front()) / 100);
  const bool mirror = nonNegative && PiledAtZero([&](double x) { return LinearCdf(cdf, x); }, bandwidth);

  const auto phi = [](double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); };
  const auto estimate = [&](double x) {
    double sum = 0;
    for (const Piece& piece : pieces) {
      if (!(piece.b > piece.a)) continue;
      sum += piece.mass / (piece.b - piece.a) * (phi((x - piece.a) / bandwidth) - phi((x - piece.b) / bandwidth));
    }
    return sum;
  };
  std::vector<CurvePoint> curve;
  for (const double x : Grid(lo, hi, points)) {
    double y = 0;
    if (!nonNegative || x >= 0) y = estimate(x) + (mirror ? estimate(-x) : 0);
    curve.push_back({x, y});
  }
  return curve;
}

}  // namespace

double SampleDistribution::Quantile(double p) const {
  p = std::clamp(p, 0.0, 1.0);
  if (!sorted.empty()) {
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const std::size_t i = static_cast<std::size_t>(h);
    if (i + 1 >= sorted.size()) return sorted.back();
    return sorted[i] + (h - static_cast<double>(i)) * (sorted[i + 1] - sorted[i]);
  }
  if (quantiles.empty()) return 0;
  if (p <= quantiles.front().prob) return quantiles.front().value;
  if (p >= quantiles.back().prob) return quantiles.back().value;
  const auto next = std::upper_bound(quantiles.begin(), quantiles.end(), p,
                                     [](double prob, const QuantilePoint& q) { return prob < q.prob; });
  const QuantilePoint& b = *next;
  const QuantilePoint& a = *(next - 1);
  return a.value + (p - a.prob) / (b.prob - a.prob) * (b.value - a.value);
}

SampleDistribution PrepareDistribution(const DensityPanel& panel) {
  SampleDistribution sample;
  if (!panel.values.empty()) {
    for (const double v : panel.values) {
      if (!std::isfinite(v)) {
        sample.reason = "a simulated value is not a finite number";
        return sample;
      }
    }
    sample.sorted = panel.values;
    sample.sampleCount = panel.values.size();
    std::sort(sample.sorted.begin(), sample.sorted.end());
    return sample;
  }
  for (const QuantilePoint& q : panel.quantiles) {
    if (!std::isfinite(q.value) || !(q.prob > 0 && q.prob < 1)) {
      sample.reason = "a quantile is not a number or its probability is not between 0 and 1";
      return sample;
    }
    if (!sample.quantiles.empty()) {
      const QuantilePoint& last = sample.quantiles.back();
      if (q.prob <= last.prob || q.value < last.value) {
        sample.reason = "the quantiles do not rise with their probabilities";
        return sample;
      }
      // Equal quantiles (a small N, or a statistic with ties) would give a
      // step; the larger probability stands for both.
      if (q.value == last.value) {
        sample.quantiles.back().prob = q.prob;
        continue;
      }
    }
    sample.quantiles.push_back(q);
  }
  if (sample.quantiles.size() < 3) sample.reason = "fewer than three distinct quantiles";
  sample.sampleCount = panel.sampleCount;
  return sample;
}

std::vector<HistogramBin> Histogram(const SampleDistribution& sample, double lo, double hi, int bins) {
  std::vector<HistogramBin> out;
  if (!(hi > lo) || bins < 1) return out;
  const double width = (hi - lo) / bins;
  for (int i = 0; i < bins; ++i) out.push_back({lo + i * width, i + 1 == bins ? hi : lo + (i + 1) * width, 0});
  if (sample.FromValues()) {
    std::vector<double> counts(static_cast<std::size_t>(bins), 0.0);
    for (const double v : sample.sorted) {
      if (v < lo || v > hi) continue;
      const int i = std::min(bins - 1, static_cast<int>((v - lo) / width));
      counts[static_cast<std::size_t>(i)] += 1;
    }
    const double n = static_cast<double>(sample.sorted.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i].density = counts[i] / (n * width);
    return out;
  }
  const CdfPoints cdf = CdfOf(sample.quantiles);
  for (HistogramBin& bin : out) bin.density = (LinearCdf(cdf, bin.hi) - LinearCdf(cdf, bin.lo)) / (bin.hi - bin.lo);
  return out;
}

int HistogramBinCount(const SampleDistribution& sample, double lo, double hi) {
  constexpr int Fewest = 12;
  constexpr int Most = 40;
  const double range = hi - lo;
  if (!(range > 0)) return Fewest;
  double width = 0;
  if (sample.FromValues()) {
    const double iqr = sample.Quantile(0.75) - sample.Quantile(0.25);
    width = 2 * iqr / std::cbrt(static_cast<double>(sample.sorted.size()));
  } else {
    // Twice the mean spacing of the quantiles in the middle half, where
    // they are densest, so that most bins hold more than one point.
    int inside = 0;
    for (const QuantilePoint& q : sample.quantiles) inside += q.prob >= 0.25 && q.prob <= 0.75 ? 1 : 0;
    width = 2 * (sample.Quantile(0.75) - sample.Quantile(0.25)) / std::max(inside, 1);
  }
  if (!(width > 0)) return Fewest;
  return std::clamp(static_cast<int>(std::lround(range / width)), Fewest, Most);
}

std::vector<CurvePoint> SmoothDensity(const SampleDistribution& sample, double lo, double hi, int points) {
  if (sample.FromValues()) return KernelDensity(sample.sorted, lo, hi, points);
  if (sample.quantiles.size() < 3) return {};
  return QuantileDensity(sample, lo, hi, points);
}

std::optional<GammaMatch> GammaOfMoments(double mean, double variance) {
  if (!std::isfinite(mean) || !std::isfinite(variance) || !(mean > 0) || !(variance > 0)) return std::nullopt;
  return MatchGamma(mean, variance);
}

std::vector<CurvePoint> GammaDensity(const GammaMatch& gamma, double lo, double hi, int points) {
  // Near zero a shape below one has a density without bound: report it as
  // infinite rather than throw, and let the drawing clip it.
  using Policy =
      boost::math::policies::policy<boost::math::policies::overflow_error<boost::math::policies::ignore_error>>;
  const boost::math::gamma_distribution<double, Policy> distribution(gamma.shape, gamma.scale);
  std::vector<CurvePoint> curve;
  for (const double x : Grid(lo, hi, points)) curve.push_back({x, x > 0 ? boost::math::pdf(distribution, x) : 0.0});
  return curve;
}

}  // namespace mirvo

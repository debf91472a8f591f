#include "tables/p_value.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <Eigen/Dense>
#include <boost/math/distributions/gamma.hpp>

namespace mirvo {
namespace {

struct Point {
  double p;
  double q;
  double se;
};

// The quantiles strictly increasing: a small N repeats order statistics at
// neighbouring probabilities, and a surface far from its sample lengths may
// cross; either would make the local fit singular or non-monotone.
std::vector<Point> DistinctPoints(const QuantileCurve& curve) {
  if (curve.probs.size() != curve.values.size() || curve.ses.size() != curve.values.size()) {
    throw std::invalid_argument("the quantile curve's columns differ in length");
  }
  std::vector<Point> points;
  for (std::size_t i = 0; i < curve.values.size(); ++i) {
    const Point p{curve.probs[i], curve.values[i], curve.ses[i]};
    if (!std::isfinite(p.q) || !(p.p > 0 && p.p < 1)) continue;
    if (!points.empty() && (p.q <= points.back().q || p.p <= points.back().p)) continue;
    points.push_back(p);
  }
  if (points.size() < 4) throw std::invalid_argument("fewer than 4 distinct quantiles");
  return points;
}

double Interpolate(double x, double x0, double y0, double x1, double y1) {
  return x1 == x0 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

}  // namespace

GammaMatch MatchGamma(double mean, double variance) {
  if (!(mean > 0) || !(variance > 0) || !std::isfinite(mean) || !std::isfinite(variance)) {
    throw std::invalid_argument("no Gamma distribution has this mean and variance");
  }
  return {mean * mean / variance, variance / mean};
}

PValue PValueOf(const QuantileCurve& curve, double stat) {
  if (!std::isfinite(stat)) throw std::invalid_argument("the statistic is not a finite number");
  const GammaMatch match = MatchGamma(curve.mean, curve.variance);
  const boost::math::gamma_distribution<double> gamma(match.shape, match.scale);
  const std::vector<Point> points = DistinctPoints(curve);
  const bool cell = curve.N > 0;
  const auto binomialSe = [&](double p) {
    return std::sqrt(std::max(p * (1 - p), 0.0) / static_cast<double>(curve.N));
  };

  PValue out;
  const Point& first = points.front();
  const Point& last = points.back();
  if (stat > last.q || stat < first.q) {
    // The tail of the Gamma, in proportion to the simulated tail beyond the
    // outermost quantile; its standard error in the same proportion.
    out.extrapolated = true;
    out.method = "gamma-tail";
    const bool upper = stat > last.q;
    const Point& edge = upper ? last : first;
    const double edgeTail = upper ? 1 - edge.p : edge.p;
    const double gammaRatio = upper ? boost::math::cdf(boost::math::complement(gamma, stat)) /
                                          boost::math::cdf(boost::math::complement(gamma, edge.q))
                                    : boost::math::cdf(gamma, std::max(stat, 0.0)) / boost::math::cdf(gamma, edge.q);
    const double tail = edgeTail * (std::isfinite(gammaRatio) ? gammaRatio : 0.0);
    out.p = upper ? tail : 1 - tail;
    const double edgeSe = cell ? binomialSe(edge.p) : boost::math::pdf(gamma, edge.q) * edge.se;
    out.se = edgeTail > 0 ? tail * edgeSe / edgeTail : 0;
    return out;
  }

  // The window: the PValueWindow points around the nearest quantile.
  const auto n = static_cast<std::ptrdiff_t>(points.size());
  std::ptrdiff_t nearest = 0;
  for (std::ptrdiff_t i = 1; i < n; ++i) {
    if (std::abs(points[static_cast<std::size_t>(i)].q - stat) <
        std::abs(points[static_cast<std::size_t>(nearest)].q - stat))
      nearest = i;
  }
  const std::ptrdiff_t width = std::min<std::ptrdiff_t>(PValueWindow, n);
  const std::ptrdiff_t begin = std::clamp<std::ptrdiff_t>(nearest - width / 2, 0, n - width);
  // The quadratic in q - stat, so that its constant is the fitted value at
  // the statistic and its slope the derivative there.
  Eigen::MatrixXd X(width, 3);
  Eigen::VectorXd y(width);
  double spread = 0;
  for (std::ptrdiff_t i = 0; i < width; ++i) {
    spread = std::max(spread, std::abs(points[static_cast<std::size_t>(begin + i)].q - stat));
  }
  for (std::ptrdiff_t i = 0; i < width; ++i) {
    const Point& pt = points[static_cast<std::size_t>(begin + i)];
    const double u = (pt.q - stat) / spread;
    X(i, 0) = 1;
    X(i, 1) = u;
    X(i, 2) = u * u;
    y(i) = boost::math::quantile(gamma, pt.p);
  }
  const Eigen::VectorXd a = X.colPivHouseholderQr().solve(y);
  const double fitted = a(0);
  const double slope = a(1) / spread;
  out.method = "fit";
  out.points = static_cast<int>(width);
  out.p = fitted <= 0 ? 1.0 : boost::math::cdf(boost::math::complement(gamma, fitted));
  if (cell) {
    out.se = binomialSe(out.p);
  } else {
    std::size_t above = 1;
    while (above + 1 < points.size() && points[above].q < stat) ++above;
    const Point& lo = points[above - 1];
    const Point& hi = points[above];
    const double seQ = Interpolate(stat, lo.q, lo.se, hi.q, hi.se);
    const double density = fitted <= 0 ? 0.0 : boost::math::pdf(gamma, fitted) * std::max(slope, 0.0);
    out.se = density * seQ;
  }
  return out;
}

}  // namespace mirvo

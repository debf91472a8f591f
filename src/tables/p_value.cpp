#include "tables/p_value.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <Eigen/Dense>
#include <boost/math/distributions/gamma.hpp>

namespace mirvo {
namespace {

// The smallest standard error a quantile is given: the value file's
// resolution, so that no weight is infinite.
constexpr double SmallestSe = 5e-7;

using Knot = PValueCurve::Knot;
using TailFit = PValueCurve::TailFit;

// The well-estimated quantiles, strictly increasing: a small N repeats order
// statistics at neighbouring probabilities, and thin ones carry no standard
// error; either would make the fits singular or dishonest.
std::vector<Knot> Knots(const QuantileCurve& curve) {
  if (curve.probs.size() != curve.values.size() || curve.ses.size() != curve.values.size() ||
      (!curve.thin.empty() && curve.thin.size() != curve.values.size())) {
    throw std::invalid_argument("the quantile curve's columns differ in length");
  }
  std::vector<Knot> knots;
  for (std::size_t i = 0; i < curve.values.size(); ++i) {
    const Knot k{curve.probs[i], curve.values[i], curve.ses[i]};
    if (!curve.thin.empty() && curve.thin[i]) continue;
    if (!std::isfinite(k.q) || !std::isfinite(k.se) || !(k.p > 0 && k.p < 1)) continue;
    if (!knots.empty() && (k.q <= knots.back().q || k.p <= knots.back().p)) continue;
    knots.push_back(k);
  }
  if (knots.size() < 4) throw std::invalid_argument("fewer than 4 distinct well-estimated quantiles");
  return knots;
}

// y = G^-1(p) at knot k smoothed by the quadratic over the window around it.
double SmoothedY(const std::vector<Knot>& knots, const std::vector<double>& y, std::size_t k) {
  const auto n = static_cast<std::ptrdiff_t>(knots.size());
  const std::ptrdiff_t width = std::min<std::ptrdiff_t>(PValueWindow, n);
  const std::ptrdiff_t begin = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(k) - width / 2, 0, n - width);
  double spread = 0;
  for (std::ptrdiff_t i = 0; i < width; ++i) {
    spread = std::max(spread, std::abs(knots[static_cast<std::size_t>(begin + i)].q - knots[k].q));
  }
  Eigen::MatrixXd X(width, 3);
  Eigen::VectorXd Y(width);
  for (std::ptrdiff_t i = 0; i < width; ++i) {
    const auto at = static_cast<std::size_t>(begin + i);
    const double u = (knots[at].q - knots[k].q) / spread;
    X(i, 0) = 1;
    X(i, 1) = u;
    X(i, 2) = u * u;
    Y(i) = y[at];
  }
  return X.colPivHouseholderQr().solve(Y)(0);
}

// The smoothed y made non-decreasing, equal weights.
void MakeNonDecreasing(std::vector<double>& y) {
  struct Block {
    double sum;
    std::size_t count;
  };
  std::vector<Block> blocks;
  const auto mean = [](const Block& b) { return b.sum / static_cast<double>(b.count); };
  for (double v : y) {
    blocks.push_back({v, 1});
    while (blocks.size() > 1 && mean(blocks[blocks.size() - 2]) > mean(blocks.back())) {
      const Block top = blocks.back();
      blocks.pop_back();
      blocks.back().sum += top.sum;
      blocks.back().count += top.count;
    }
  }
  std::size_t i = 0;
  for (const Block& b : blocks) {
    for (std::size_t k = 0; k < b.count; ++k) y[i++] = mean(b);
  }
}

// The tangents of the monotone cubic through (q, y) (Fritsch and Carlson,
// 1980): y non-decreasing gives a cubic that is so too.
std::vector<double> MonotoneSlopes(const std::vector<Knot>& knots, const std::vector<double>& y) {
  const std::size_t n = knots.size();
  std::vector<double> d(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) d[k] = (y[k + 1] - y[k]) / (knots[k + 1].q - knots[k].q);
  std::vector<double> m(n);
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k) m[k] = d[k - 1] * d[k] <= 0 ? 0.0 : (d[k - 1] + d[k]) / 2;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (d[k] == 0) {
      m[k] = 0;
      m[k + 1] = 0;
      continue;
    }
    const double a = m[k] / d[k];
    const double b = m[k + 1] / d[k];
    if (a * a + b * b > 9) {
      const double tau = 3 / std::sqrt(a * a + b * b);
      m[k] = tau * a * d[k];
      m[k + 1] = tau * b * d[k];
    }
  }
  return m;
}

struct CubicValue {
  double y;
  double slope;
};
CubicValue CubicAt(const std::vector<Knot>& knots, const std::vector<double>& y, const std::vector<double>& m,
                   double x0) {
  const std::size_t n = knots.size();
  std::size_t k = 0;
  while (k + 2 < n && knots[k + 1].q < x0) ++k;
  const double h = knots[k + 1].q - knots[k].q;
  const double t = (x0 - knots[k].q) / h;
  const double t2 = t * t;
  const double t3 = t2 * t;
  CubicValue out;
  out.y = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h * m[k] + (-2 * t3 + 3 * t2) * y[k + 1] +
          (t3 - t2) * h * m[k + 1];
  out.slope = ((6 * t2 - 6 * t) * y[k] + (3 * t2 - 4 * t + 1) * h * m[k] + (-6 * t2 + 6 * t) * y[k + 1] +
               (3 * t2 - 2 * t) * h * m[k + 1]) /
              h;
  return out;
}

double Interpolate(double x, double x0, double y0, double x1, double y1) {
  return x1 == x0 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// The fits of the Gamma tail matched to the upper quantiles (see PValueOf),
// one per shape that fits; empty when fewer than 3 quantiles lie in the
// tail's range.
std::vector<TailFit> FitUpperTail(const std::vector<Knot>& knots, double shape0, int& points) {
  std::vector<Knot> tail;
  for (const Knot& k : knots) {
    if (k.p >= TailFitFrom - 1e-12) tail.push_back(k);
  }
  const auto n = static_cast<Eigen::Index>(tail.size());
  points = static_cast<int>(n);
  if (n < 3) return {};
  // The order statistics' covariance, and its Cholesky factor to whiten by.
  Eigen::MatrixXd S(n, n);
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = 0; j < n; ++j) {
      const Knot& a = tail[static_cast<std::size_t>(std::min(i, j))];
      const Knot& b = tail[static_cast<std::size_t>(std::max(i, j))];
      S(i, j) =
          std::max(a.se, SmallestSe) * std::max(b.se, SmallestSe) * std::sqrt(a.p * (1 - b.p) / (b.p * (1 - a.p)));
    }
  }
  Eigen::LLT<Eigen::MatrixXd> llt(S);
  if (llt.info() != Eigen::Success) {
    const Eigen::MatrixXd diagonal = S.diagonal().asDiagonal();
    llt.compute(diagonal);
  }
  Eigen::VectorXd q(n);
  for (Eigen::Index i = 0; i < n; ++i) q(i) = tail[static_cast<std::size_t>(i)].q;
  const Eigen::VectorXd wq = llt.matrixL().solve(q);

  std::vector<TailFit> fits;
  constexpr int Shapes = 41;
  for (int s = 0; s < Shapes; ++s) {
    const double shape = shape0 * std::exp(std::log(0.1) + s * std::log(100.0) / (Shapes - 1));
    const boost::math::gamma_distribution<double> h(shape, 1.0);
    Eigen::MatrixXd X(n, 2);
    for (Eigen::Index i = 0; i < n; ++i) {
      X(i, 0) = 1;
      X(i, 1) = boost::math::quantile(h, tail[static_cast<std::size_t>(i)].p);
    }
    const Eigen::MatrixXd wX = llt.matrixL().solve(X);
    const Eigen::Matrix2d cov = (wX.transpose() * wX).inverse();
    const Eigen::Vector2d b = cov * (wX.transpose() * wq);
    if (!(b(1) > 0) || !cov.allFinite()) continue;
    fits.push_back({shape, (wX * b - wq).squaredNorm(), b(0), b(1), cov(0, 0), cov(0, 1), cov(1, 1)});
  }
  return fits;
}

double TailP(const TailFit& fit, double stat) {
  const double ys = (stat - fit.b0) / fit.b1;
  return ys <= 0
             ? 1.0
             : boost::math::cdf(boost::math::complement(boost::math::gamma_distribution<double>(fit.shape, 1.0), ys));
}

}  // namespace

GammaMatch MatchGamma(double mean, double variance) {
  if (!(mean > 0) || !(variance > 0) || !std::isfinite(mean) || !std::isfinite(variance)) {
    throw std::invalid_argument("no Gamma distribution has this mean and variance");
  }
  return {mean * mean / variance, variance / mean};
}

PValueCurve::PValueCurve(const QuantileCurve& curve)
    : match_(MatchGamma(curve.mean, curve.variance)), N_(curve.N), knots_(Knots(curve)) {
  const boost::math::gamma_distribution<double> gamma(match_.shape, match_.scale);
  std::vector<double> raw(knots_.size());
  for (std::size_t k = 0; k < knots_.size(); ++k) raw[k] = boost::math::quantile(gamma, knots_[k].p);
  y_.resize(knots_.size());
  for (std::size_t k = 0; k < knots_.size(); ++k) y_[k] = SmoothedY(knots_, raw, k);
  MakeNonDecreasing(y_);
  slopes_ = MonotoneSlopes(knots_, y_);
  tail_ = FitUpperTail(knots_, match_.shape, tailPoints_);
  for (std::size_t i = 1; i < tail_.size(); ++i) {
    if (tail_[i].rss < tail_[best_].rss) best_ = i;
  }
}

PValue PValueCurve::At(double stat) const {
  if (!std::isfinite(stat)) throw std::invalid_argument("the statistic is not a finite number");
  const boost::math::gamma_distribution<double> gamma(match_.shape, match_.scale);
  const bool cell = N_ > 0;
  const auto binomialSe = [&](double p) { return std::sqrt(std::max(p * (1 - p), 0.0) / static_cast<double>(N_)); };
  const auto upperOf = [&](double yValue) {
    return yValue <= 0 ? 1.0 : boost::math::cdf(boost::math::complement(gamma, yValue));
  };

  PValue out;
  const Knot& first = knots_.front();
  const Knot& last = knots_.back();
  if (stat > last.q && !tail_.empty()) {
    // Never above the curve where the tail takes over.
    const double edgeP = upperOf(y_.back());
    const TailFit& best = tail_[best_];
    double low = std::min(TailP(best, stat), edgeP);
    double high = low;
    for (const TailFit& fit : tail_) {
      if (fit.rss > best.rss + 1) continue;
      const double p = std::min(TailP(fit, stat), edgeP);
      low = std::min(low, p);
      high = std::max(high, p);
    }
    const double ys = (stat - best.b0) / best.b1;
    const double g0 = -1 / best.b1;
    const double g1 = -(stat - best.b0) / (best.b1 * best.b1);
    const double varY = g0 * g0 * best.cov00 + 2 * g0 * g1 * best.cov01 + g1 * g1 * best.cov11;
    const double density =
        ys <= 0 ? 0.0 : boost::math::pdf(boost::math::gamma_distribution<double>(best.shape, 1.0), ys);
    out.p = std::min(TailP(best, stat), edgeP);
    out.se = std::hypot(density * std::sqrt(std::max(varY, 0.0)), (high - low) / 2);
    out.method = "tail";
    out.points = tailPoints_;
    out.extrapolated = true;
    return out;
  }
  if (stat > last.q || stat < first.q) {
    // The reference Gamma's tail, in proportion to the curve's tail at its
    // outermost knot; its standard error in the same proportion.
    out.extrapolated = true;
    out.method = "gamma-tail";
    const bool upper = stat > last.q;
    const Knot& edge = upper ? last : first;
    const double edgeTail = upper ? upperOf(y_.back()) : 1 - upperOf(y_.front());
    // A surface far out may put its quantiles below 0, where G has none.
    const double edgeQ = std::max(edge.q, 0.0);
    const double gammaRatio = upper ? boost::math::cdf(boost::math::complement(gamma, std::max(stat, 0.0))) /
                                          boost::math::cdf(boost::math::complement(gamma, edgeQ))
                                    : boost::math::cdf(gamma, std::max(stat, 0.0)) / boost::math::cdf(gamma, edgeQ);
    const double tail = edgeTail * (std::isfinite(gammaRatio) ? std::min(gammaRatio, 1.0) : 0.0);
    out.p = upper ? tail : 1 - tail;
    const double edgeSe = cell ? binomialSe(edgeTail) : boost::math::pdf(gamma, edgeQ) * edge.se;
    out.se = edgeTail > 0 ? tail * edgeSe / edgeTail : 0;
    return out;
  }

  const CubicValue at = CubicAt(knots_, y_, slopes_, stat);
  out.method = "fit";
  out.points = std::min<int>(PValueWindow, static_cast<int>(knots_.size()));
  out.p = upperOf(at.y);
  if (cell) {
    out.se = binomialSe(out.p);
  } else {
    std::size_t above = 1;
    while (above + 1 < knots_.size() && knots_[above].q < stat) ++above;
    const Knot& lo = knots_[above - 1];
    const Knot& hi = knots_[above];
    const double seQ = Interpolate(stat, lo.q, lo.se, hi.q, hi.se);
    const double density = at.y <= 0 ? 0.0 : boost::math::pdf(gamma, at.y) * std::max(at.slope, 0.0);
    out.se = density * seQ;
  }
  return out;
}

PValue PValueOf(const QuantileCurve& curve, double stat) {
  if (!std::isfinite(stat)) throw std::invalid_argument("the statistic is not a finite number");
  return PValueCurve(curve).At(stat);
}

}  // namespace mirvo

#include "tables/response_surface.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <Eigen/Dense>
#include <boost/math/distributions/chi_squared.hpp>

namespace mirvo {
namespace {

constexpr double SmallestSe = 5e-7;

// The fit in the regressors (Tmin / T)^j, which lie in (0, 1] and keep the
// columns on one scale; the coefficients of 1/T^j are then c_j x Tmin^j.
Surface Fit(const std::vector<SurfacePoint>& points, int terms) {
  const auto m = static_cast<Eigen::Index>(points.size());
  double tMin = points.front().T;
  for (const SurfacePoint& p : points) tMin = std::min(tMin, p.T);
  Eigen::MatrixXd A(m, terms);
  Eigen::VectorXd b(m);
  for (Eigen::Index i = 0; i < m; ++i) {
    const SurfacePoint& p = points[static_cast<std::size_t>(i)];
    const double w = 1.0 / std::max(p.se, SmallestSe);
    const double x = tMin / p.T;
    double power = 1.0;
    for (int j = 0; j < terms; ++j) {
      A(i, j) = w * power;
      power *= x;
    }
    b(i) = w * p.value;
  }
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(A);
  if (qr.rank() < terms) throw std::invalid_argument("the sample lengths do not determine the surface");
  const Eigen::VectorXd c = qr.solve(b);
  const Eigen::MatrixXd scaledCov = (A.transpose() * A).inverse();

  Surface s;
  s.coef.resize(static_cast<std::size_t>(terms));
  s.cov.assign(static_cast<std::size_t>(terms), std::vector<double>(static_cast<std::size_t>(terms)));
  std::vector<double> scale(static_cast<std::size_t>(terms));
  for (int j = 0; j < terms; ++j) scale[static_cast<std::size_t>(j)] = std::pow(tMin, j);
  for (int j = 0; j < terms; ++j) {
    const auto uj = static_cast<std::size_t>(j);
    s.coef[uj] = c(j) * scale[uj];
    for (int k = 0; k < terms; ++k)
      s.cov[uj][static_cast<std::size_t>(k)] = scaledCov(j, k) * scale[uj] * scale[static_cast<std::size_t>(k)];
  }
  s.rss = (A * c - b).squaredNorm();
  s.dof = static_cast<int>(m) - terms;
  s.fitP = s.dof > 0 ? boost::math::cdf(boost::math::complement(boost::math::chi_squared(s.dof), s.rss)) : 1.0;
  return s;
}

}  // namespace

Surface FitSurface(const std::vector<SurfacePoint>& points, int terms) {
  if (terms != 3 && terms != 4) throw std::invalid_argument("a surface has 3 or 4 terms");
  if (static_cast<int>(points.size()) < MinSurfaceLengths) {
    throw std::invalid_argument("a surface needs at least 4 sample lengths");
  }
  for (const SurfacePoint& p : points) {
    if (!(p.T > 0) || !std::isfinite(p.value) || !std::isfinite(p.se)) {
      throw std::invalid_argument("a surface point is not a number");
    }
  }
  return Fit(points, terms);
}

SurfacePoint EvaluateSurface(const Surface& surface, double T) {
  std::vector<double> x(surface.coef.size());
  double power = 1.0;
  for (double& xj : x) {
    xj = power;
    power = std::isinf(T) ? 0.0 : power / T;
  }
  SurfacePoint out;
  out.T = T;
  double variance = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    out.value += surface.coef[j] * x[j];
    for (std::size_t k = 0; k < x.size(); ++k) variance += x[j] * surface.cov[j][k] * x[k];
  }
  out.se = std::sqrt(std::max(variance, 0.0));
  return out;
}

void PoolAdjacentViolators(std::vector<double>& values, std::vector<double>& ses, const std::vector<bool>& thin) {
  const std::size_t n = values.size();
  if (ses.size() != n || thin.size() != n) throw std::invalid_argument("the quantiles' columns differ in length");
  double heaviest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!thin[i]) heaviest = std::max(heaviest, 1.0 / std::pow(std::max(ses[i], SmallestSe), 2));
  }
  const double thinWeight = heaviest > 0 ? heaviest * 1e-9 : 1.0;
  struct Block {
    double value, weight, seSum;  // seSum: the sum of weight x se
    std::size_t count;
  };
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = thin[i] ? thinWeight : 1.0 / std::pow(std::max(ses[i], SmallestSe), 2);
    blocks.push_back({values[i], w, w * ses[i], 1});
    while (blocks.size() > 1 && blocks[blocks.size() - 2].value > blocks.back().value) {
      const Block top = blocks.back();
      blocks.pop_back();
      Block& b = blocks.back();
      b.value = (b.value * b.weight + top.value * top.weight) / (b.weight + top.weight);
      b.weight += top.weight;
      b.seSum += top.seSum;
      b.count += top.count;
    }
  }
  std::size_t i = 0;
  for (const Block& b : blocks) {
    for (std::size_t k = 0; k < b.count; ++k, ++i) {
      // A block of one keeps its figures to the bit.
      if (b.count > 1) {
        values[i] = b.value;
        ses[i] = b.seSum / b.weight;
      }
    }
  }
}

}  // namespace mirvo

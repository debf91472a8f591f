#pragma once

#include <vector>

namespace mirvo {

// One sample length's estimate of a quantile (or of the mean or variance).
struct SurfacePoint {
  double T = 0;
  double value = 0;
  double se = 0;
};

// q(T) = t0 + t1/T + t2/T^2 (+ t3/T^3), fitted by weighted least squares
// with weights 1/se^2, so that its covariance is (X'WX)^-1 as it stands
// (the standard errors are known, not estimated from the residuals).
struct Surface {
  std::vector<double> coef;              // t0, t1, t2[, t3]
  std::vector<std::vector<double>> cov;  // of coef, row by row
  double rss = 0;                        // weighted residual sum of squares
  int dof = 0;                           // sample lengths less coefficients
  double fitP = 0;                       // P(chi-square(dof) > rss); 1 when dof is 0
  // Fitted from at least one figure too far out for its N (a thin fine
  // quantile): the surface has a value but no standard error worth a name.
  bool thin = false;
};

// The fewest sample lengths a surface is fitted from.
inline constexpr int MinSurfaceLengths = 4;
// The terms of a surface unless asked otherwise: one model for every
// probability of a table, so that neighbouring probabilities' standard
// errors are of one kind.
inline constexpr int DefaultSurfaceTerms = 3;

// Needs MinSurfaceLengths points of distinct T and `terms` 3 or 4. A
// standard error of 0 (two order statistics equal to six decimals) counts
// as the value file's resolution, 5e-7, so that no weight is infinite.
Surface FitSurface(const std::vector<SurfacePoint>& points, int terms = DefaultSurfaceTerms);

// The surface at T (T = infinity gives t0) and its standard error.
SurfacePoint EvaluateSurface(const Surface& surface, double T);

// Quantiles at increasing probabilities made non-decreasing by the
// pool-adjacent-violators algorithm (the weighted least-squares monotone
// fit), weights 1/se^2. Thin points weigh next to nothing, so that they
// follow the well-estimated ones instead of pulling them. A pooled block's
// standard error is the weighted mean of its members' (an upper bound for
// an average of correlated estimates). Values and ses are changed in place.
void PoolAdjacentViolators(std::vector<double>& values, std::vector<double>& ses, const std::vector<bool>& thin);

}  // namespace mirvo

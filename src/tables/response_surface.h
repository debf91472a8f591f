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
};

// The fewest sample lengths a surface is fitted from.
inline constexpr int MinSurfaceLengths = 4;
// The three-term fit is rejected, and t3 added, when its goodness of fit
// falls below this level and a degree of freedom is left for the four-term
// fit (at least five sample lengths).
inline constexpr double CubicTermLevel = 0.05;

// Needs MinSurfaceLengths points of distinct T. A standard error of 0 (two
// order statistics equal to six decimals) counts as the value file's
// resolution, 5e-7, so that no weight is infinite.
Surface FitSurface(const std::vector<SurfacePoint>& points);

// The surface at T (T = infinity gives t0) and its standard error.
SurfacePoint EvaluateSurface(const Surface& surface, double T);

}  // namespace mirvo

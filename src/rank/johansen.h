#pragma once

#include <Eigen/Dense>

#include "rank/rank_model.h"

namespace mirvo {

// The regression of one sample, rows t = K+1..n: Z0 the differences of the
// modelled series, Z1 the lagged levels of all series and the restricted
// terms, Z2 the current differences of the exogenous series, the lagged
// differences of all series, the unrestricted terms and the impulse
// dummies.
struct RankSystem {
  Eigen::MatrixXd Z0;
  Eigen::MatrixXd Z1;
  Eigen::MatrixXd Z2;
  int T = 0;
};

// The matrices of the sample `x` (n x p) under the model. Error::Refused
// when T is not larger than the parameters of one equation.
RankSystem BuildRankSystem(const Eigen::MatrixXd& x, const RankModel& model);

// Johansen's reduced-rank regression: R0 and R1 the residuals of Z0 and Z1
// on Z2, S_ij = R_i' R_j / T, and the eigenvalues of S11^-1 S10 S00^-1 S01,
// largest first, with eigenvectors v normalised by v' S11 v = 1.
struct JohansenFit {
  int T = 0;
  Eigen::VectorXd eigenvalues;   // the p_y largest
  Eigen::MatrixXd eigenvectors;  // columns, as the eigenvalues
  Eigen::VectorXd trace;         // at r = 0..p_y-1: -T sum_{i>r} log(1 - lambda_i)
  Eigen::VectorXd maxeig;        // at r = 0..p_y-1: -T log(1 - lambda_{r+1})
  Eigen::MatrixXd S00;
  Eigen::MatrixXd S01;
  Eigen::MatrixXd S11;
};

// Error::Refused when the regressors are collinear or a moment matrix
// is singular.
JohansenFit FitJohansen(const RankSystem& system);

// Only the eigenvalues, for the bootstrap's many samples; an empty vector
// where FitJohansen would throw.
Eigen::VectorXd JohansenEigenvalues(const RankSystem& system);

// The model under rank r: beta = [I; B] normalised on its first r rows,
// alpha = S01 beta (beta' S11 beta)^-1, Omega = S00 - alpha beta' S11
// beta alpha', and the coefficients Psi of Z2 with the residuals.
struct RankEstimate {
  int rank = 0;
  Eigen::MatrixXd beta;   // rows of Z1 x r
  Eigen::MatrixXd alpha;  // p_y x r
  Eigen::MatrixXd omega;  // p_y x p_y
  Eigen::MatrixXd psi;    // p_y x columns of Z2
  Eigen::MatrixXd residuals;
};

// Error::Refused when the first r rows of the eigenvectors cannot be
// normalised on (a singular r x r block).
RankEstimate EstimateAtRank(const RankSystem& system, const JohansenFit& fit, int rank);

}  // namespace mirvo

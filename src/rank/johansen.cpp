/*
 * Lays a sample out as a reduced-rank regression and solves it. BuildRankSystem fills Z0, Z1 and
 * Z2; FitJohansen and JohansenEigenvalues both run Fit, which takes Z2 out of the other two and
 * solves a symmetric eigenproblem; EstimateAtRank turns the leading eigenvectors into
 * coefficients. Above rank 0 it needs a fit from FitJohansen, because JohansenEigenvalues skips
 * the vectors. The column order of Z1 and Z2 is a contract: BootstrapSample overwrites the lagged
 * levels and differences by position.
 */
#include "rank/johansen.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/QR>

#include "platform/error.h"

namespace mirvo {
namespace {

// Residuals of the columns of z on those of z2 by least squares (Householder
// QR with column pivoting); z itself where z2 has no column. False when z2
// has not full column rank.
bool Residualize(const Eigen::MatrixXd& z2, const Eigen::MatrixXd& z, Eigen::MatrixXd& out) {
  if (z2.cols() == 0) {
    out = z;
    return true;
  }
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(z2);
  if (qr.rank() < z2.cols()) return false;
  out = z - z2 * qr.solve(z);
  return true;
}

// What FitJohansen computes; the reason in `problem` when it cannot.
bool Fit(const RankSystem& system, JohansenFit& fit, bool vectors, std::string& problem) {
  Eigen::MatrixXd r0;
  Eigen::MatrixXd r1;
  if (!Residualize(system.Z2, system.Z0, r0) || !Residualize(system.Z2, system.Z1, r1)) {
    problem = "the lagged differences, unrestricted terms and impulse dummies are collinear over the sample";
    return false;
  }
  const double T = system.T;
  fit.T = system.T;
  fit.S00 = r0.transpose() * r0 / T;
  fit.S01 = r0.transpose() * r1 / T;
  fit.S11 = r1.transpose() * r1 / T;
  // The Cholesky factorisations serve twice: they fail when a moment matrix is not positive
  // definite, and their factors reduce the eigenproblem below.
  const Eigen::LLT<Eigen::MatrixXd> s00(fit.S00);
  const Eigen::LLT<Eigen::MatrixXd> s11(fit.S11);
  if (s00.info() != Eigen::Success || s11.info() != Eigen::Success) {
    problem = "the lagged levels and restricted terms are collinear once the other regressors are taken out";
    return false;
  }
  // With S11 = L L', the eigenproblem S10 S00^-1 S01 v = lambda S11 v is
  // the symmetric one of L^-1 S10 S00^-1 S01 L^-T, u = L' v.
  const Eigen::MatrixXd a = s11.matrixL().solve(fit.S01.transpose());  // L^-1 S10
  const Eigen::MatrixXd b = s00.matrixL().solve(a.transpose());        // M^-1 S01 L^-T, S00 = M M'
  Eigen::MatrixXd c = b.transpose() * b;
  c = (c + c.transpose()) / 2;
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(
      c, vectors ? Eigen::ComputeEigenvectors : Eigen::EigenvaluesOnly);
  if (solver.info() != Eigen::Success) {
    problem = "the eigenvalues cannot be computed";
    return false;
  }
  const auto py = system.Z0.cols();
  const auto m = c.rows();
  fit.eigenvalues.resize(py);
  // Eigen returns eigenvalues in increasing order, so they are read from the end. With m = 4 and
  // py = 3 the positions are 3, 2, 1, and the smallest is left out.
  for (Eigen::Index i = 0; i < py; ++i) fit.eigenvalues(i) = solver.eigenvalues()(m - 1 - i);
  if (vectors) {
    fit.eigenvectors.resize(m, py);
    for (Eigen::Index i = 0; i < py; ++i) fit.eigenvectors.col(i) = solver.eigenvectors().col(m - 1 - i);
    // Solves L' v = u. The u are orthonormal, which is what makes v' S11 v = 1.
    fit.eigenvectors = s11.matrixU().solve(fit.eigenvectors);
  }
  // The first eigenvalue is the largest, so testing it bounds the others before the logarithms:
  // log(1 - 1) would be infinite. NaN passes the >= comparison, hence isfinite.
  if (fit.eigenvalues(0) >= 1 || !std::isfinite(fit.eigenvalues(0))) {
    problem = "the modelled differences are explained exactly (an eigenvalue of 1)";
    return false;
  }
  fit.trace.resize(py);
  fit.maxeig.resize(py);
  double sum = 0;
  // Run from the smallest eigenvalue up, so that the running sum is the trace statistic at each
  // rank: terms 5, 2, 1 give traces 8, 3, 1.
  for (Eigen::Index i = py - 1; i >= 0; --i) {
    // An eigenvalue a hair below 0 is rounding: the problem is positive.
    const double term = -T * std::log1p(-std::max(fit.eigenvalues(i), 0.0));
    sum += term;
    fit.trace(i) = sum;
    fit.maxeig(i) = term;
  }
  return true;
}

}  // namespace

RankSystem BuildRankSystem(const Eigen::MatrixXd& x, const RankModel& model) {
  const auto n = static_cast<int>(x.rows());
  const auto p = static_cast<int>(x.cols());
  const int K = model.lags;
  const auto pe = static_cast<int>(model.exogenous.size());
  const int py = p - pe;
  const auto nr = static_cast<int>(model.restricted.size());
  const auto nu = static_cast<int>(model.unrestricted.size());
  const auto nd = static_cast<int>(model.breakRows.size()) * K;
  RankSystem s;
  s.T = n - K;
  const int z1Cols = p + nr;
  // Must match the number of columns the row loop fills through `c`.
  const int z2Cols = pe + p * (K - 1) + nu + nd;
  // With n = 50, p = 3, K = 2 and no terms, exogenous series or breaks, T = 48 is compared with 3
  // + 3 = 6. The test comes before the resizing, which needs a positive T.
  if (s.T <= z1Cols + z2Cols) {
    throw Error::Refused("the " + std::to_string(n) + " observations leave T = " + std::to_string(s.T) +
                         " for a model of " + std::to_string(z1Cols + z2Cols) +
                         " parameters per equation; it needs more observations, or a smaller K");
  }
  std::vector<int> endogenous;
  for (int j = 0; j < p; ++j) {
    if (std::find(model.exogenous.begin(), model.exogenous.end(), j) == model.exogenous.end()) {
      endogenous.push_back(j);
    }
  }
  s.Z0.resize(s.T, py);
  s.Z1.resize(s.T, z1Cols);
  s.Z2.resize(s.T, z2Cols);
  for (int row = 0; row < s.T; ++row) {
    // With K = 2, row 0 is t = 3 and i = 2. The longest lag reads back to x(i - K), which is row 0
    // here, so the first K observations serve only as lags.
    const int t = row + K + 1;  // the observation, 1-based
    const int i = t - 1;        // its row of x
    for (int k = 0; k < py; ++k)
      s.Z0(row, k) = x(i, endogenous[static_cast<std::size_t>(k)]) - x(i - 1, endogenous[static_cast<std::size_t>(k)]);
    for (int j = 0; j < p; ++j) s.Z1(row, j) = x(i - 1, j);
    for (int k = 0; k < nr; ++k) s.Z1(row, p + k) = TermValue(model.restricted[static_cast<std::size_t>(k)], t, n);
    int c = 0;
    for (const int j : model.exogenous) s.Z2(row, c++) = x(i, j) - x(i - 1, j);
    for (int lag = 1; lag < K; ++lag) {
      for (int j = 0; j < p; ++j) s.Z2(row, c++) = x(i - lag, j) - x(i - lag - 1, j);
    }
    for (const RankTerm& term : model.unrestricted) s.Z2(row, c++) = TermValue(term, t, n);
    for (const int m : model.breakRows) {
      // Each break row m gets K dummies, one each for t = m to m + K - 1: m = 10 and K = 2 mark
      // observations 10 and 11.
      for (int k = 0; k < K; ++k) s.Z2(row, c++) = t == m + k ? 1.0 : 0.0;
    }
  }
  return s;
}

JohansenFit FitJohansen(const RankSystem& system) {
  JohansenFit fit;
  std::string problem;
  if (!Fit(system, fit, true, problem)) throw Error::Refused(problem);
  return fit;
}

Eigen::VectorXd JohansenEigenvalues(const RankSystem& system) {
  JohansenFit fit;
  std::string problem;
  if (!Fit(system, fit, false, problem)) return {};
  return fit.eigenvalues;
}

RankEstimate EstimateAtRank(const RankSystem& system, const JohansenFit& fit, int rank) {
  RankEstimate e;
  e.rank = rank;
  const auto py = system.Z0.cols();
  // Beta and alpha keep zero columns, so their product below is a zero matrix and `rest` is simply
  // Z0.
  if (rank == 0) {
    e.beta.resize(system.Z1.cols(), 0);
    e.alpha.resize(py, 0);
    e.omega = fit.S00;
  } else {
    const Eigen::MatrixXd v = fit.eigenvectors.leftCols(rank);
    const Eigen::FullPivLU<Eigen::MatrixXd> top(v.topRows(rank));
    if (!top.isInvertible()) {
      throw Error::Refused("beta cannot be normalised on the first " + std::to_string(rank) +
                           " series: they enter no cointegrating relation of their own");
    }
    // Multiplying on the right makes the first `rank` rows the identity and leaves the space the
    // columns span unchanged.
    e.beta = v * top.inverse();
    // The rescaled beta no longer satisfies beta' S11 beta = I, so this matrix has to be inverted
    // for alpha.
    const Eigen::MatrixXd bsb = e.beta.transpose() * fit.S11 * e.beta;
    e.alpha = fit.S01 * e.beta * bsb.inverse();
    e.omega = fit.S00 - e.alpha * bsb * e.alpha.transpose();
  }
  // Uses the raw Z0 and Z1, not the residuals from Fit, so that regressing what is left on Z2
  // gives the coefficients of the full equation.
  const Eigen::MatrixXd rest = system.Z0 - system.Z1 * e.beta * e.alpha.transpose();
  if (system.Z2.cols() == 0) {
    e.psi.resize(py, 0);
    e.residuals = rest;
  } else {
    const Eigen::MatrixXd coefficients = system.Z2.colPivHouseholderQr().solve(rest);
    e.psi = coefficients.transpose();
    e.residuals = rest - system.Z2 * coefficients;
  }
  return e;
}

}  // namespace mirvo

#include "rank/rank_bootstrap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/work_sharing.h"

namespace mirvo {
namespace {

// SplitMix64 (Steele, Lea and Flood 2014): a small generator whose every
// seed gives a stream of its own, so that each sample can start afresh.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform on 0..n-1 by the multiply-shift of the top 32 bits (bias
  // below n / 2^32).
  int Below(int n) { return static_cast<int>(((Next() >> 32) * static_cast<std::uint64_t>(n)) >> 32); }
};

// Whether observation t (1-based) is one that an impulse dummy takes out.
bool DummyRow(const RankModel& model, int t) {
  for (const int m : model.breakRows) {
    if (t >= m && t < m + model.lags) return true;
  }
  return false;
}

}  // namespace

std::uint64_t BootstrapStream(std::uint64_t seed, int rank, int b) {
  SplitMix64 mix{seed};
  mix.state ^= SplitMix64{static_cast<std::uint64_t>(rank) * 1000003ull + static_cast<std::uint64_t>(b)}.Next();
  return mix.Next();
}

Eigen::MatrixXd BootstrapShocks(const RankModel& model, const RankEstimate& estimate, BootstrapKind kind,
                                std::uint64_t stream) {
  const auto T = static_cast<int>(estimate.residuals.rows());
  SplitMix64 rng{stream};
  Eigen::MatrixXd shocks(T, estimate.residuals.cols());
  if (kind == BootstrapKind::Wild) {
    for (int row = 0; row < T; ++row) {
      shocks.row(row) = estimate.residuals.row(row) * ((rng.Next() >> 63) != 0 ? 1.0 : -1.0);
    }
    return shocks;
  }
  // The residuals that iid draws from: all rows but the dummies', centred.
  std::vector<int> pool;
  for (int row = 0; row < T; ++row) {
    if (!DummyRow(model, row + model.lags + 1)) pool.push_back(row);
  }
  Eigen::RowVectorXd centre = Eigen::RowVectorXd::Zero(estimate.residuals.cols());
  for (const int row : pool) centre += estimate.residuals.row(row);
  centre /= static_cast<double>(pool.size());
  for (int row = 0; row < T; ++row) {
    shocks.row(row) =
        estimate.residuals.row(pool[static_cast<std::size_t>(rng.Below(static_cast<int>(pool.size())))]) - centre;
  }
  return shocks;
}

Eigen::MatrixXd BootstrapSample(const Eigen::MatrixXd& x, const RankModel& model, const RankSystem& system,
                                const RankEstimate& estimate, const Eigen::MatrixXd& shocks) {
  const auto p = static_cast<int>(x.cols());
  const int K = model.lags;
  const auto py = static_cast<int>(system.Z0.cols());
  const auto pe = static_cast<int>(model.exogenous.size());
  std::vector<int> endogenous;
  for (int j = 0; j < p; ++j) {
    if (std::find(model.exogenous.begin(), model.exogenous.end(), j) == model.exogenous.end()) {
      endogenous.push_back(j);
    }
  }
  const Eigen::MatrixXd pi = estimate.alpha * estimate.beta.transpose();
  Eigen::MatrixXd xs = x;
  Eigen::VectorXd z1(system.Z1.cols());
  Eigen::VectorXd z2(system.Z2.cols());
  // Held across the rows: the recursion allocates nothing per observation.
  Eigen::VectorXd dy(py);
  for (int row = 0; row < system.T; ++row) {
    const int i = row + K;  // the 0-based row of observation t = row + K + 1
    // The terms, dummies and exogenous differences as the data have them;
    // the lagged levels and differences of the sample built so far.
    z1 = system.Z1.row(row).transpose();
    z2 = system.Z2.row(row).transpose();
    for (int j = 0; j < p; ++j) z1(j) = xs(i - 1, j);
    int c = pe;
    for (int lag = 1; lag < K; ++lag) {
      for (int j = 0; j < p; ++j) z2(c++) = xs(i - lag, j) - xs(i - lag - 1, j);
    }
    dy.noalias() = pi * z1;
    dy.noalias() += estimate.psi * z2;
    dy += shocks.row(row).transpose();
    for (int k = 0; k < py; ++k) {
      const int j = endogenous[static_cast<std::size_t>(k)];
      xs(i, j) = xs(i - 1, j) + dy(k);
    }
  }
  return xs;
}

BootstrapResult BootstrapRankTest(const Eigen::MatrixXd& x, const RankModel& model, const RankSystem& system,
                                  const JohansenFit& fit, const BootstrapOptions& options) {
  const auto py = static_cast<int>(system.Z0.cols());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  BootstrapResult result;
  result.B = options.B;
  result.traceP.assign(static_cast<std::size_t>(py), nan);
  result.maxeigP.assign(static_cast<std::size_t>(py), nan);
  result.valid.assign(static_cast<std::size_t>(py), 0);
  const int workers = std::max(1, options.workers);
  int total = 0;
  int doneBefore = 0;
  for (int r = 0; r < py; ++r) {
    const RankEstimate estimate = EstimateAtRank(system, fit, r);
    // Each sample's two statistics at r, NaN where it could not be fitted.
    std::vector<double> trace(static_cast<std::size_t>(options.B), nan);
    std::vector<double> maxeig(static_cast<std::size_t>(options.B), nan);
    total += options.B;
    const auto sample = [&](int b) {
      const Eigen::MatrixXd xs =
          BootstrapSample(x, model, system, estimate,
                          BootstrapShocks(model, estimate, options.kind, BootstrapStream(options.seed, r, b)));
      const Eigen::VectorXd lambda = JohansenEigenvalues(BuildRankSystem(xs, model));
      if (lambda.size() != py) return;
      double sum = 0;
      for (int i = py - 1; i >= r; --i) sum += -system.T * std::log1p(-std::max(lambda(i), 0.0));
      trace[static_cast<std::size_t>(b)] = sum;
      maxeig[static_cast<std::size_t>(b)] = -system.T * std::log1p(-std::max(lambda(r), 0.0));
    };
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> quit{false};
    std::mutex failed;
    std::exception_ptr failure;
    const auto work = [&] {
      try {
        for (int b = next++; b < options.B && !quit; b = next++) {
          sample(b);
          ++done;
        }
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failed);
        if (!failure) failure = std::current_exception();
        quit = true;
      }
    };
    // Fewer threads than asked: the samples are the same on fewer.
    std::vector<std::thread> threads = StartThreads(workers - 1, [&work](int) { work(); });
    // The calling thread works too, and tells the progress between samples.
    try {
      for (int b = next++; b < options.B && !quit; b = next++) {
        sample(b);
        ++done;
        if (options.progress) options.progress(doneBefore + done, total);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failed);
      if (!failure) failure = std::current_exception();
    }
    quit = true;
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
    doneBefore += options.B;
    if (options.progress) options.progress(doneBefore, total);
    int atLeastTrace = 0;
    int atLeastMax = 0;
    int valid = 0;
    for (int b = 0; b < options.B; ++b) {
      if (std::isnan(trace[static_cast<std::size_t>(b)])) continue;
      ++valid;
      atLeastTrace += trace[static_cast<std::size_t>(b)] >= fit.trace(r) ? 1 : 0;
      atLeastMax += maxeig[static_cast<std::size_t>(b)] >= fit.maxeig(r) ? 1 : 0;
    }
    const auto rr = static_cast<std::size_t>(r);
    result.valid[rr] = valid;
    if (valid > 0) {
      result.traceP[rr] = static_cast<double>(atLeastTrace) / valid;
      result.maxeigP[rr] = static_cast<double>(atLeastMax) / valid;
    }
    if (!(result.traceP[rr] < 0.05)) break;
  }
  return result;
}

}  // namespace mirvo

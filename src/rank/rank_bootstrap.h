#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "rank/johansen.h"

namespace mirvo {

enum class BootstrapKind { Wild, Iid };

struct BootstrapOptions {
  int B = 999;
  BootstrapKind kind = BootstrapKind::Wild;
  std::uint64_t seed = 1;
  int workers = 1;
  // Heard on the calling thread after some samples, with the samples done
  // and the samples of the ranks begun so far; throwing stops the bootstrap
  // (the workers are joined first) and leaves it with the exception.
  std::function<void(int done, int total)> progress;
};

// The p-values of each r tested, NaN for the ranks after the one the
// sequential procedure stops at.
struct BootstrapResult {
  std::vector<double> traceP;
  std::vector<double> maxeigP;
  std::vector<int> valid;  // samples whose statistics could be computed
  int B = 0;
};

// The bootstrap of the rank test (Cavaliere, Rahbek and Taylor 2012): for
// r = 0, 1, ... the model is estimated under rank r, B samples are built
// recursively from those estimates, the data's first K observations and
// the exogenous series as they are, the residuals multiplied by Rademacher
// weights (wild) or drawn with replacement from the centred ones (iid;
// never from the observations that impulse dummies take out), and each
// sample's statistics are computed with the same terms. p is the share of
// samples whose statistic is at least the observed one; the procedure
// stops at the first r whose trace test does not reject at 5 %. Sample b
// of rank r draws from its own stream of the seed, so the p-values are the
// same for any number of workers.
BootstrapResult BootstrapRankTest(const Eigen::MatrixXd& x, const RankModel& model, const RankSystem& system,
                                  const JohansenFit& fit, const BootstrapOptions& options);

// The T shocks of one sample: the residuals times Rademacher weights, or
// drawn from the centred ones, from the stream.
Eigen::MatrixXd BootstrapShocks(const RankModel& model, const RankEstimate& estimate, BootstrapKind kind,
                                std::uint64_t stream);

// One bootstrap sample of rank r's estimates driven by the shocks: the
// levels of all series, the first K observations and the exogenous series
// those of the data. With the estimate's own residuals as shocks it is the
// data again.
Eigen::MatrixXd BootstrapSample(const Eigen::MatrixXd& x, const RankModel& model, const RankSystem& system,
                                const RankEstimate& estimate, const Eigen::MatrixXd& shocks);

// The stream of sample b of rank r: SplitMix64 of the seed, the rank and b.
std::uint64_t BootstrapStream(std::uint64_t seed, int rank, int b);

}  // namespace mirvo

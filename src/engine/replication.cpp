#include "engine/replication.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include <Eigen/Eigenvalues>
#include <Eigen/QR>

#include "engine/drift_regressors.h"
#include "engine/matrix_kernels.h"
#include "engine/random_numbers.h"

namespace mirvo {

namespace {

// A walk is one long chain of additions, so several walks advance side by
// side to keep the adders busy; each walk's additions stay in time order.
// level(1) = 0 and level(t) = level(t-1) + increment(t-1), where the
// increment is e + d formed in double for a walk with drift (only the new
// level is rounded to single), and e alone otherwise: a single-precision sum
// of two singles is the double sum rounded once. A pass takes the D walks
// with drift from 1 on and N walks without drift from `plain` on; the longer
// chains of the walks with drift run beside the others.
constexpr int PlainWalksPerPass = 8;

template <int D, int N>
void WalkPass(RepetitionWork& work, const SimModel& model, int plain, int T) {
  if constexpr (D + N > 0) {
    float* l[D + N];
    const float* e[D + N];
    const float* d[std::max(D, 1)];
    float level[D + N];
    for (int w = 0; w < D + N; ++w) {
      const int i = w < D ? w + 1 : plain + (w - D);
      l[w] = work.Levels[i].Data();
      e[w] = work.Innov[i].Data();
      if (w < D) d[w] = model.UnResReg[i].Data();
      level[w] = 0.0f;
      l[w][0] = 0.0f;
    }
    for (int t = 1; t < T; ++t) {
      for (int w = 0; w < D; ++w) {
        const double increment = static_cast<double>(e[w][t - 1]) + static_cast<double>(d[w][t - 1]);
        level[w] = static_cast<float>(static_cast<double>(level[w]) + increment);
        l[w][t] = level[w];
      }
      for (int w = D; w < D + N; ++w) {
        level[w] += e[w][t - 1];
        l[w][t] = level[w];
      }
    }
  } else {
    (void)work, (void)model, (void)plain, (void)T;
  }
}

using WalkPassFunction = void (*)(RepetitionWork&, const SimModel&, int, int);

template <std::size_t... K>
constexpr std::array<WalkPassFunction, sizeof...(K)> WalkPasses(std::index_sequence<K...>) {
  return {&WalkPass<static_cast<int>(K / (PlainWalksPerPass + 1)), static_cast<int>(K % (PlainWalksPerPass + 1))>...};
}

// The pass for d walks with drift (0..3) and n without (0..8).
constexpr auto WalkPassTable = WalkPasses(std::make_index_sequence<(DriftGroupSize + 1) * (PlainWalksPerPass + 1)>());

void RunWalkPass(int d, int n, RepetitionWork& work, const SimModel& model, int plain, int T) {
  WalkPassTable[static_cast<std::size_t>(d * (PlainWalksPerPass + 1) + n)](work, model, plain, T);
}

}  // namespace

bool FitsEngine(const SimModel& m) {
  return m.T >= MinSampleLength && m.T <= MaxSampleLength && m.NonStat >= 1 &&
         m.WalkCount == m.NonStat + m.CondVarCount && m.WalkCount <= MaxWalkCount &&
         (m.UnResCount <= m.NonStat || m.SurplusUnRes) && m.UnResCount <= DriftGroupSize &&
         m.ResCount <= DriftGroupSize && m.LevelCount == m.WalkCount + m.ResCount && m.LevelCount <= MaxLevelCount;
}

void ObtainRepetitionWork(RepetitionWork& work, const SimModel& model) {
  AllocSeries(work.Innov, model.WalkCount);
  AllocSeries(work.Levels, model.LevelCount);
}

void ObtainJobSeries(SimModel& model) {
  if (!FitsEngine(model)) throw std::invalid_argument("ObtainJobSeries: the job does not fit the engine");
  AllocSeries(model.UnResReg, model.UnResCount);
  AllocSeries(model.ResReg, model.ResCount);
  ObtainRepetitionWork(model.Work, model);
}

void ReleaseJobSeries(SimModel& model) {
  for (SeriesSet* set : {&model.UnResReg, &model.ResReg, &model.Work.Innov, &model.Work.Levels}) {
    FreeSeries(*set, SeriesSetCapacity);
  }
}

void PrepareJob(SimModel& model, Clock& clock) {
  if (!FitsEngine(model)) throw std::invalid_argument("PrepareJob: the job does not fit the engine");
  RandomGenerator seed;
  if (!model.FixedStart) SeedFromClock(seed, clock);
  model.JobSeed = seed.SeedState;
  model.Work.Generator = seed;
  // Building the regressors draws no random numbers: repetition 1 starts at
  // the first uniform after the seed.
  BuildDriftRegressors(model.UnResReg, model.T, model.UnResCount, model.UnResDrift);
  BuildDriftRegressors(model.ResReg, model.T, model.ResCount, model.ResDrift);
  model.LevelCount = static_cast<std::uint8_t>(model.WalkCount + model.ResCount);
  model.DrivenCount = model.UnResCount;
  if (model.SurplusUnRes && model.UnResCount > model.NonStat) {
    const std::vector<int> driving =
        DrivingTerms(model.UnResReg, model.UnResCount, model.ResReg, model.ResCount, model.T);
    if (driving.size() > model.NonStat)
      throw std::invalid_argument("PrepareJob: more unrestricted trends than walks to carry them");
    // The driving terms first, the others after them in their order.
    SeriesSet ordered;
    int next = 0;
    for (int i : driving)
      ordered.refs[static_cast<std::size_t>(next++)] = std::move(model.UnResReg.refs[static_cast<std::size_t>(i - 1)]);
    for (int i = 1; i <= model.UnResCount; ++i) {
      auto& ref = model.UnResReg.refs[static_cast<std::size_t>(i - 1)];
      if (ref) ordered.refs[static_cast<std::size_t>(next++)] = std::move(ref);
    }
    for (int i = 0; i < model.UnResCount; ++i)
      model.UnResReg.refs[static_cast<std::size_t>(i)] = std::move(ordered.refs[static_cast<std::size_t>(i)]);
    model.DrivenCount = static_cast<std::uint8_t>(driving.size());
  }
  MomentMatrix(model.UnResReg, model.UnResGramInv, model.T, model.UnResCount, model.Kernels);
  InvertSymmetric(model.UnResGramInv, model.UnResCount);
}

void StartRepetition(const SimModel& model, RepetitionWork& work, std::int32_t rep) {
  if (rep < 1) throw std::out_of_range("StartRepetition: repetitions are numbered from 1");
  const std::uint64_t steps = UniformsPerRepetition(model.WalkCount, model.T) * static_cast<std::uint64_t>(rep - 1);
  work.Generator.SeedState = AdvanceGenerator(model.JobSeed, steps);
}

void BuildLevels(const SimModel& model, RepetitionWork& work) {
  const int T = model.T;
  const int unRes = model.UnResCount;
  const int driven = model.DrivenCount;
  const int walks = model.WalkCount;
  const int levels = model.LevelCount;
  if (T < 1 || T > SeriesCapacity || unRes > DriftGroupSize || driven > unRes || driven > walks || walks > levels ||
      levels > SeriesSetCapacity) {
    throw std::out_of_range("BuildLevels: counts beyond the fixed sizes");
  }
  int plain = driven + 1;
  int count = std::min(PlainWalksPerPass, walks - driven);
  RunWalkPass(driven, count, work, model, plain, T);
  for (plain += count; plain <= walks; plain += count) {
    count = std::min(PlainWalksPerPass, walks - plain + 1);
    RunWalkPass(0, count, work, model, plain, T);
  }
  for (int i = walks + 1; i <= levels; ++i) {
    const float* r = model.ResReg[i - walks].Data();
    float* l = work.Levels[i].Data();
    for (int t = 0; t < T; ++t) l[t] = r[t];
  }
  if (unRes > 0) {
    ResidualizeOnDrift(work.Levels, model.UnResReg, work.Levels, T, levels, unRes, model.UnResGramInv, model.Kernels);
  }
}

float TraceStatistic(const SimModel& model, RepetitionWork& work) {
  Matrix c;
  WhitenedCross(work.Levels, work.Innov, model.T, model.LevelCount, model.NonStat, c, model.Kernels);
  return SumOfSquares(c, model.LevelCount, model.NonStat);
}

namespace {

// BuildLevels and TraceStatistic in one pass over t for a job without
// unrestricted drift and one or two level series (W walks, R restricted
// drift series, NE directions): each level is formed, stored and added to
// the moment sums at once, so that the walk's chain of additions and the
// sums' chains run side by side instead of one after the other. The sums are
// those of the moment kernels (double products of the singles, t in
// increasing order) and the rest is the tail of WhitenedCross, so the
// statistic is the same to the bit.
template <int W, int R, int NE>
float SmallRepetitionStatistic(const SimModel& model, RepetitionWork& work) {
  constexpr int n = W + R;
  const int T = model.T;
  const float* e[W];
  float* l[n];
  float level[W];
  for (int w = 0; w < W; ++w) {
    e[w] = work.Innov[w + 1].Data();
    level[w] = 0.0f;
  }
  for (int i = 0; i < n; ++i) l[i] = work.Levels[i + 1].Data();
  const float* restricted = R > 0 ? model.ResReg[1].Data() : nullptr;
  double g[n][n] = {};
  double h[n][NE] = {};
  for (int t = 0; t < T; ++t) {
    double x[n];
    for (int w = 0; w < W; ++w) {
      l[w][t] = level[w];
      x[w] = level[w];
    }
    if constexpr (R > 0) {
      l[W][t] = restricted[t];
      x[W] = restricted[t];
    }
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j <= i; ++j) g[i][j] += x[i] * x[j];
    }
    for (int j = 0; j < NE; ++j) {
      const double y = e[j][t];
      for (int i = 0; i < n; ++i) h[i][j] += x[i] * y;
    }
    for (int w = 0; w < W; ++w) level[w] += e[w][t];
  }
  Matrix moments, cross, c;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) moments(i + 1, j + 1) = g[i][j];
    for (int j = 0; j < NE; ++j) cross(i + 1, j + 1) = h[i][j];
  }
  if (!CholeskyLower(moments, n)) MatrixFault(SingularMatrixCode);
  InvertLower(moments, n);
  LowerProduct(moments, cross, c, n, NE);
  return SumOfSquares(c, n, NE);
}

// The small jobs SmallRepetitionStatistic takes (the default job among
// them), null for the others.
using SmallStatistic = float (*)(const SimModel&, RepetitionWork&);

SmallStatistic SmallStatisticFor(const SimModel& m, const RepetitionWork& work) {
  if (m.UnResCount != 0 || m.LevelCount > 2 || m.LevelCount != m.WalkCount + m.ResCount || m.NonStat < 1 ||
      m.NonStat > m.WalkCount || m.T < 1 || m.T > SeriesCapacity) {
    return nullptr;
  }
  for (int i = 0; i < m.LevelCount; ++i) {
    if (!work.Levels.refs[static_cast<std::size_t>(i)]) return nullptr;
  }
  if (m.ResCount > 0 && !m.ResReg.refs[0]) return nullptr;
  if (m.WalkCount == 1)
    return m.ResCount == 0 ? &SmallRepetitionStatistic<1, 0, 1> : &SmallRepetitionStatistic<1, 1, 1>;
  return m.NonStat == 1 ? &SmallRepetitionStatistic<2, 0, 1> : &SmallRepetitionStatistic<2, 0, 2>;
}

}  // namespace

float RunRepetition(const SimModel& model, RepetitionWork& work) {
  DrawInnovations(work.Generator, work.Innov, model.WalkCount, model.T);
  if (const SmallStatistic small = SmallStatisticFor(model, work)) return small(model, work);
  BuildLevels(model, work);
  return TraceStatistic(model, work);
}

}  // namespace mirvo

namespace mirvo {

float MaxEigenvalueStatistic(const Matrix& c, int levels, int dims, float trace) {
  if (levels < 1 || levels > MatrixOrder || dims < 1 || dims > MatrixOrder)
    throw std::out_of_range("MaxEigenvalueStatistic: counts beyond the fixed sizes");
  if (dims == 1) return trace;
  Eigen::MatrixXd m(dims, dims);
  for (int j = 1; j <= dims; ++j) {
    for (int k = 1; k <= j; ++k) {
      double sum = 0;
      for (int i = 1; i <= levels; ++i) sum += c(i, j) * c(i, k);
      m(j - 1, k - 1) = sum;
      m(k - 1, j - 1) = sum;
    }
  }
  // Eigenvalues only, in increasing order; C'C is symmetric and positive
  // semi-definite, so the last is the largest.
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(m, Eigen::EigenvaluesOnly);
  return static_cast<float>(solver.eigenvalues()(dims - 1));
}

RepetitionValues RunRepetitionWithMaxEig(const SimModel& model, RepetitionWork& work) {
  // One direction: the largest eigenvalue is the trace, which the small
  // jobs' one pass gives.
  if (model.NonStat == 1) {
    const float trace = RunRepetition(model, work);
    return {trace, trace};
  }
  DrawInnovations(work.Generator, work.Innov, model.WalkCount, model.T);
  BuildLevels(model, work);
  Matrix c;
  WhitenedCross(work.Levels, work.Innov, model.T, model.LevelCount, model.NonStat, c);
  RepetitionValues out;
  out.trace = SumOfSquares(c, model.LevelCount, model.NonStat);
  out.maxEig = MaxEigenvalueStatistic(c, model.LevelCount, model.NonStat, out.trace);
  return out;
}

}  // namespace mirvo

namespace mirvo {

std::vector<int> DrivingTerms(const SeriesSet& unRes, int unResCount, const SeriesSet& res, int resCount, int T) {
  if (unResCount < 0 || resCount < 0 || unResCount + resCount > SeriesSetCapacity || T < 1 || T > SeriesCapacity)
    throw std::out_of_range("DrivingTerms: counts beyond the fixed sizes");
  // The regressors as columns over t = 1..T, each scaled to unit length so
  // that the rank decision does not depend on their units.
  Eigen::MatrixXd basis(T, unResCount + resCount);
  for (int j = 0; j < unResCount + resCount; ++j) {
    const float* x = j < unResCount ? unRes[j + 1].Data() : res[j - unResCount + 1].Data();
    for (int t = 0; t < T; ++t) basis(t, j) = x[t];  // time indices 1..T
    const double norm = basis.col(j).norm();
    if (norm > 0) basis.col(j) /= norm;
  }
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(basis);
  std::vector<int> driving;
  for (int i = 1; i <= unResCount; ++i) {
    const float* d = unRes[i].Data();
    Eigen::VectorXd g(T);
    // As the walk's level: 0 at time 1, then the sum of the terms before.
    double level = 0;
    for (int t = 0; t < T; ++t) {
      g(t) = level;
      level += d[t];
    }
    const double total = g.squaredNorm();
    if (total == 0) continue;
    const Eigen::VectorXd fitted = basis * qr.solve(g);
    if ((g - fitted).squaredNorm() > AbsorbedShare * total) driving.push_back(i);
  }
  return driving;
}

std::string CheckSurplusTerms(const SimModel& model) {
  if (!model.SurplusUnRes || model.UnResCount <= model.NonStat) return {};
  SeriesSet unRes;
  SeriesSet res;
  AllocSeries(unRes, model.UnResCount);
  AllocSeries(res, model.ResCount);
  std::uint8_t unResCount = model.UnResCount;
  std::uint8_t resCount = model.ResCount;
  BuildDriftRegressors(unRes, model.T, unResCount, model.UnResDrift);
  BuildDriftRegressors(res, model.T, resCount, model.ResDrift);
  const std::size_t driving = DrivingTerms(unRes, unResCount, res, resCount, model.T).size();
  FreeSeries(unRes, model.UnResCount);
  FreeSeries(res, model.ResCount);
  if (driving <= model.NonStat) return {};
  return std::to_string(driving) +
         " unrestricted drift functions drive trends that the others do not absorb, more "
         "than p-r = " +
         std::to_string(model.NonStat) + " walks can carry";
}

}  // namespace mirvo

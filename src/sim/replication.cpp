#include "sim/replication.h"

#include <stdexcept>

#include "sim/drift_regressors.h"
#include "sim/matrix_kernels.h"
#include "sim/random_numbers.h"

namespace mirvo {

namespace {

// A walk is one long chain of additions, so up to four walks advance side
// by side to keep the adder busy; each walk's additions stay in time order.
// level(1) = 0 and level(t) = level(t-1) + increment(t-1), where the
// increment is e + d formed in double for a walk with drift (only the new
// level is rounded to single), and e alone otherwise: a single-precision sum
// of two singles is the double sum rounded once.
template <int Width, bool WithDrift>
void WalkGroup(RepetitionWork& work, const SimModel& model, int first, int T) {
  float* l[Width];
  const float* e[Width];
  const float* d[Width];
  float level[Width];
  for (int w = 0; w < Width; ++w) {
    l[w] = work.Levels[first + w].Data();
    e[w] = work.Innov[first + w].Data();
    d[w] = WithDrift ? model.UnResReg[first + w].Data() : nullptr;
    level[w] = 0.0f;
    l[w][0] = 0.0f;
  }
  for (int t = 1; t < T; ++t) {
    for (int w = 0; w < Width; ++w) {
      if constexpr (WithDrift) {
        const double increment = static_cast<double>(e[w][t - 1]) + static_cast<double>(d[w][t - 1]);
        level[w] = static_cast<float>(static_cast<double>(level[w]) + increment);
      } else {
        level[w] += e[w][t - 1];
      }
      l[w][t] = level[w];
    }
  }
}

// Walks first..last, in groups of up to four.
template <bool WithDrift>
void Walks(RepetitionWork& work, const SimModel& model, int first, int last, int T) {
  int i = first;
  for (; i + 3 <= last; i += 4) WalkGroup<4, WithDrift>(work, model, i, T);
  switch (last - i + 1) {
    case 3:
      WalkGroup<3, WithDrift>(work, model, i, T);
      break;
    case 2:
      WalkGroup<2, WithDrift>(work, model, i, T);
      break;
    case 1:
      WalkGroup<1, WithDrift>(work, model, i, T);
      break;
    default:
      break;
  }
}

}  // namespace

bool FitsEngine(const SimModel& m) {
  return m.T >= MinSampleLength && m.T <= MaxSampleLength && m.NonStat >= 1 &&
         m.WalkCount == m.NonStat + m.CondVarCount && m.WalkCount <= MaxWalkCount && m.UnResCount <= m.NonStat &&
         m.UnResCount <= DriftGroupSize && m.ResCount <= DriftGroupSize && m.LevelCount == m.WalkCount + m.ResCount &&
         m.LevelCount <= MaxLevelCount;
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
  MomentMatrix(model.UnResReg, model.UnResGramInv, model.T, model.UnResCount);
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
  const int walks = model.WalkCount;
  const int levels = model.LevelCount;
  if (T < 1 || T > SeriesCapacity || unRes > walks || walks > levels || levels > SeriesSetCapacity) {
    throw std::out_of_range("BuildLevels: counts beyond the fixed sizes");
  }
  Walks<true>(work, model, 1, unRes, T);
  Walks<false>(work, model, unRes + 1, walks, T);
  for (int i = walks + 1; i <= levels; ++i) {
    const float* r = model.ResReg[i - walks].Data();
    float* l = work.Levels[i].Data();
    for (int t = 0; t < T; ++t) l[t] = r[t];
  }
  if (unRes > 0) {
    ResidualizeOnDrift(work.Levels, model.UnResReg, work.Levels, T, levels, unRes, model.UnResGramInv);
  }
}

float TraceStatistic(const SimModel& model, RepetitionWork& work) {
  Matrix c;
  WhitenedCross(work.Levels, work.Innov, model.T, model.LevelCount, model.NonStat, c);
  return SumOfSquares(c, model.LevelCount, model.NonStat);
}

float RunRepetition(const SimModel& model, RepetitionWork& work) {
  DrawInnovations(work.Generator, work.Innov, model.WalkCount, model.T);
  BuildLevels(model, work);
  return TraceStatistic(model, work);
}

}  // namespace mirvo

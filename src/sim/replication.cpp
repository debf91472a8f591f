#include "sim/replication.h"

#include <stdexcept>

#include "sim/drift_regressors.h"
#include "sim/matrix_kernels.h"
#include "sim/random_numbers.h"

namespace mirvo {

namespace {

// Walks without drift: level(1) = 0, level(t) = level(t-1) + e(t-1). A walk
// is one long chain of additions, so four walks advance side by side to keep
// the adder busy; each walk's additions stay in time order.
void WalksWithoutDrift(RepetitionWork& work, int first, int last, int T) {
  int i = first;
  for (; i + 3 <= last; i += 4) {
    float* l0 = work.Levels[i].Data();
    float* l1 = work.Levels[i + 1].Data();
    float* l2 = work.Levels[i + 2].Data();
    float* l3 = work.Levels[i + 3].Data();
    const float* e0 = work.Innov[i].Data();
    const float* e1 = work.Innov[i + 1].Data();
    const float* e2 = work.Innov[i + 2].Data();
    const float* e3 = work.Innov[i + 3].Data();
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    l0[0] = l1[0] = l2[0] = l3[0] = 0.0f;
    for (int t = 1; t < T; ++t) {
      s0 += e0[t - 1];
      s1 += e1[t - 1];
      s2 += e2[t - 1];
      s3 += e3[t - 1];
      l0[t] = s0;
      l1[t] = s1;
      l2[t] = s2;
      l3[t] = s3;
    }
  }
  for (; i <= last; ++i) {
    float* l = work.Levels[i].Data();
    const float* e = work.Innov[i].Data();
    float s = 0.0f;
    l[0] = 0.0f;
    for (int t = 1; t < T; ++t) {
      s += e[t - 1];
      l[t] = s;
    }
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
  AllocSeries(work.Fitted, model.LevelCount);
}

void ObtainJobSeries(SimModel& model) {
  if (!FitsEngine(model)) throw std::invalid_argument("ObtainJobSeries: the job does not fit the engine");
  AllocSeries(model.UnResReg, model.UnResCount);
  AllocSeries(model.ResReg, model.ResCount);
  ObtainRepetitionWork(model.Work, model);
}

void ReleaseJobSeries(SimModel& model) {
  for (SeriesSet* set : {&model.UnResReg, &model.ResReg, &model.Work.Innov, &model.Work.Levels, &model.Work.Fitted}) {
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
  for (int i = 1; i <= unRes; ++i) {
    // The increment e + d is formed first, in double, then added to the
    // previous level; only the new level is rounded to single.
    float* l = work.Levels[i].Data();
    const float* e = work.Innov[i].Data();
    const float* d = model.UnResReg[i].Data();
    l[0] = 0.0f;
    for (int t = 1; t < T; ++t) {
      const double increment = static_cast<double>(e[t - 1]) + static_cast<double>(d[t - 1]);
      l[t] = static_cast<float>(static_cast<double>(l[t - 1]) + increment);
    }
  }
  // A single-precision sum of two singles is the double sum rounded once.
  WalksWithoutDrift(work, unRes + 1, walks, T);
  for (int i = walks + 1; i <= levels; ++i) {
    const float* r = model.ResReg[i - walks].Data();
    float* l = work.Levels[i].Data();
    for (int t = 0; t < T; ++t) l[t] = r[t];
  }
  if (unRes > 0) {
    ResidualizeOnDrift(work.Levels, model.UnResReg, work.Levels, T, levels, unRes, model.UnResGramInv, work.Fitted);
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

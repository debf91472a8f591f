#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/clock.h"
#include "engine/sim_model.h"

namespace mirvo {

// Whether the model's counts fit the engine's fixed sizes and agree with each
// other: 2 <= T <= 800, 1 <= NonStat, WalkCount = NonStat + CondVarCount <= 17,
// UnResCount <= NonStat and <= 3, ResCount <= 3, LevelCount = WalkCount +
// ResCount <= 20. A job outside these must be refused before it runs.
// With SurplusUnRes, UnResCount may exceed NonStat (up to 3).
bool FitsEngine(const SimModel& model);

// More unrestricted terms than walks. Each unrestricted term d drives a walk
// through the trend g(t) = d(1) + ... + d(t-1) that it adds to the walk's
// level. Where g lies in the span of the unrestricted and restricted
// regressors over t = 1..T (the residual sum of squares of its least-squares
// fit is at most AbsorbedShare of its sum of squares), the regression of the
// levels on the unrestricted terms, or the restricted series among the
// levels, take it out again: the term only has to be regressed out of the
// levels. The others are the trends that dominate their walks, and the
// limit of the statistic is that of F = (W, the trends) corrected for the
// unrestricted terms (Johansen 1995, ch. 15; Johansen, Mosconi and Nielsen
// 2000 for broken trends): with an unrestricted constant and trend at p-r =
// 1 the trend's integral t^2 alone drives the walk, and the statistic is
// chi-square(1); with unrestricted constants of two sub-samples beside
// their restricted broken trends no term drives a walk.
//
// Gives the 1-based indices (in UnResReg) of the terms whose trends are not
// absorbed, in order.
inline constexpr double AbsorbedShare = 1e-8;
std::vector<int> DrivingTerms(const SeriesSet& unRes, int unResCount, const SeriesSet& res, int resCount, int T);

// Empty when the model's surplus unrestricted terms (SurplusUnRes and more
// terms than NonStat) leave at most NonStat trends to drive the walks; else
// the reason. Builds the regressors on series of its own.
std::string CheckSurplusTerms(const SimModel& model);

// Obtains the series of one worker: Innov (WalkCount) and Levels
// (LevelCount), counts as read.
void ObtainRepetitionWork(RepetitionWork& work, const SimModel& model);

// Obtains UnResReg and ResReg (counts as read) and model.Work; releasing
// frees every series block of the model.
void ObtainJobSeries(SimModel& model);
void ReleaseJobSeries(SimModel& model);

// Once per job, after the series are obtained: seeds the generator (0 for a
// fixed start, else the clock), records that state as JobSeed and in
// model.Work, builds and drops the drift regressors, sets LevelCount and
// DrivenCount (with surplus terms, the driving ones first, see
// DrivingTerms) and inverts the unrestricted regressors' moment matrix. Throws
// std::invalid_argument if the model does not fit the engine, SingularMatrix
// if the unrestricted regressors are linearly dependent.
void PrepareJob(SimModel& model, Clock& clock);

// Puts the worker's generator at the first step of repetition rep (1-based).
void StartRepetition(const SimModel& model, RepetitionWork& work, std::int32_t rep);

// Fills work.Levels from work.Innov and the model's regressors.
void BuildLevels(const SimModel& model, RepetitionWork& work);

// The trace statistic of the repetition held in work; throws SingularMatrix
// if the level moment matrix is not positive definite.
float TraceStatistic(const SimModel& model, RepetitionWork& work);

// One repetition from the generator's current state: DrawInnovations,
// BuildLevels, TraceStatistic.
float RunRepetition(const SimModel& model, RepetitionWork& work);

// The two statistics of one repetition: the trace of the NonStat x NonStat
// matrix C'C, C = L^-1 H of the trace statistic, and its largest eigenvalue.
struct RepetitionValues {
  float trace = 0;
  float maxEig = 0;
};

// The largest eigenvalue of C'C for the leading levels x dims block of c; at
// dims = 1 the matrix is the one number `trace` (its sum of squares), which
// is then returned as it is, so that the two statistics agree to the bit.
float MaxEigenvalueStatistic(const Matrix& c, int levels, int dims, float trace);

// One repetition from the generator's current state with both statistics;
// the trace is the one RunRepetition gives.
RepetitionValues RunRepetitionWithMaxEig(const SimModel& model, RepetitionWork& work);

}  // namespace mirvo

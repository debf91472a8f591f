#pragma once

#include <cstdint>

#include "platform/files/clock.h"
#include "engine/sim_model.h"

namespace mirvo {

// Whether the model's counts fit the engine's fixed sizes and agree with each
// other: 2 <= T <= 800, 1 <= NonStat, WalkCount = NonStat + CondVarCount <= 17,
// UnResCount <= NonStat and <= 3, ResCount <= 3, LevelCount = WalkCount +
// ResCount <= 20. A job outside these must be refused before it runs.
bool FitsEngine(const SimModel& model);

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
// inverts the unrestricted regressors' moment matrix. Throws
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

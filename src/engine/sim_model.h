#pragma once

#include <array>
#include <cstdint>

#include "platform/files/clock.h"
#include "model/job_model.h"
#include "model/summary.h"
#include "engine/matrix_kernels.h"
#include "engine/random_numbers.h"
#include "engine/series.h"

namespace mirvo {

// The engine's form of a line piece: the job file's values as signed bytes,
// break points in percent of T.
struct CompactPiece {
  std::int8_t y1 = 0;
  std::int8_t x2 = 0;  // 0: slot not in use
  std::int8_t y2 = 0;
};

struct CompactDrift {
  std::array<CompactPiece, DimLinepiece> pieces{};
  CompactPiece& Piece(int k) { return pieces.at(static_cast<std::size_t>(k - 1)); }
  const CompactPiece& Piece(int k) const { return pieces.at(static_cast<std::size_t>(k - 1)); }
};

// What one repetition writes: each worker of a job owns one, so nothing of a
// repetition lives in a shared place. The series are obtained once per job.
struct RepetitionWork {
  RandomGenerator Generator;
  SeriesSet Innov;   // innovations, WalkCount used
  SeriesSet Levels;  // lagged walks and restricted drift, LevelCount used
};

// The job as the engine runs it, filled from the job file by LoadJobForRun.
struct SimModel : JobNumbers<std::uint16_t, std::uint8_t> {
  bool FixedStart = false;
  std::uint8_t WalkCount = 0;
  std::uint8_t LevelCount = 0;
  std::array<CompactDrift, DriftGroupSize> UnResDrift{};
  std::array<CompactDrift, DriftGroupSize> ResDrift{};

  // Summary of the job's values and what the result file prints with it.
  mirvo::Summary Summary{};
  QuantileTable QuantileProbs{};
  std::int16_t QuantileLast = 24;
  DateTime JobStart{};

  // Engine work data (generator state, series sets, moment matrices) is
  // added by the engine below this line.
  SeriesSet UnResReg;  // kept unrestricted drift regressors, UnResCount used
  SeriesSet ResReg;    // kept restricted drift regressors, ResCount used
  // More unrestricted terms than p-r (only a table's cell asks for it; a
  // job file keeps UnResCount <= NonStat): PrepareJob then puts the terms
  // that drive walks first in UnResReg and counts them in DrivenCount.
  bool SurplusUnRes = false;
  // The walks with drift: walk i (i <= DrivenCount) is driven by UnResReg
  // i. PrepareJob sets it to UnResCount, or, with surplus terms, to the
  // number of terms whose trend the regressors do not absorb.
  std::uint8_t DrivenCount = 0;
  Matrix UnResGramInv;  // inverse moment matrix of UnResReg, full and symmetric
  // The generator state right after seeding: repetition r starts
  // (r - 1) x UniformsPerRepetition steps after it.
  std::uint32_t JobSeed = 0;
  RepetitionWork Work;  // the sequential loop's worker
  // How the moment sums and fitted values are formed: every path gives the
  // same bits, so only the tests and the benchmarks choose another.
  KernelPath Kernels = BestKernelPath();
};

// The job's numbers as the engine holds them, the one place they are
// narrowed: N as it is, the low 16 bits of T, the low 8 bits of the counts
// and of each piece's numbers, and the walks and levels the counts make.
// The checks look at the job's numbers before, in their full 32 bits.
void NarrowJobInto(const JobSpec& job, SimModel& model);

// The job's numbers as the model holds them, widened back to 32 bits.
JobSpec WidenedJobOf(const SimModel& model);

// The model's six drift functions in the order of the job file, as
// DriftInFileOrder numbers them.
inline CompactDrift& DriftInFileOrder(SimModel& model, int f) {
  return f <= DriftGroupSize ? model.UnResDrift.at(static_cast<std::size_t>(f - 1))
                             : model.ResDrift.at(static_cast<std::size_t>(f - DriftGroupSize - 1));
}
inline const CompactDrift& DriftInFileOrder(const SimModel& model, int f) {
  return f <= DriftGroupSize ? model.UnResDrift.at(static_cast<std::size_t>(f - 1))
                             : model.ResDrift.at(static_cast<std::size_t>(f - DriftGroupSize - 1));
}

}  // namespace mirvo

#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mirvo {

// Fixed sizes of the program.
inline constexpr int DimLinepiece = 7;           // line pieces per drift function
inline constexpr int DriftGroupSize = 3;         // drift functions per group
inline constexpr int JobNameLength = 8;          // characters of a job name typed on screen
inline constexpr int JobNameCapacity = 255;      // characters of a job name held
inline constexpr int QueueCapacity = 30;         // entries of the job queue and the done list
inline constexpr int QuantileCount = 25;         // entries of the quantile table
inline constexpr int QuantileBlockSize = 10000;  // values summarised per block

// Limits of a job accepted by the editor (all inclusive).
inline constexpr std::int32_t MaxRepetitions = 1000000;
inline constexpr std::int32_t MinSampleLength = 2;
inline constexpr std::int32_t MaxSampleLength = 800;
inline constexpr std::int32_t MaxNonStat = 17;
inline constexpr std::int32_t MaxWalkCount = 17;   // NonStat + CondVarCount
inline constexpr std::int32_t MaxLevelCount = 20;  // WalkCount + ResCount
inline constexpr std::int32_t MinDriftValue = -100;
inline constexpr std::int32_t MaxDriftValue = 100;

// One straight segment of a drift function, all values in hundredths. The
// start x1 is not stored: it is 0 for piece 1 and x2 of the previous piece.
struct LinePiece {
  std::int32_t y1 = 0;
  std::int32_t x2 = 0;  // 0: the piece is not in use
  std::int32_t y2 = 0;
  friend bool operator==(const LinePiece&, const LinePiece&) = default;
};

struct DriftFunction {
  std::array<LinePiece, DimLinepiece> pieces{};

  // Pieces are numbered 1 to DimLinepiece.
  LinePiece& Piece(int k);
  const LinePiece& Piece(int k) const;
  friend bool operator==(const DriftFunction&, const DriftFunction&) = default;
};

enum class DriftKind : std::uint8_t { None = 0, Constant = 1, Linear = 2, Mixed = 3 };

// The numbers of a job that lines 4 to 9 of its file give, defined once
// for the job record below (32 bits each, as written) and for the engine's
// model (the narrower widths a run keeps; NarrowJobInto in the engine is
// the one place that narrows).
template <class Length, class Count>
struct JobNumbers {
  std::int32_t N = 0;
  Length T = 0;
  Count NonStat = 0;
  Count ResCount = 0;
  Count UnResCount = 0;
  Count CondVarCount = 0;
  friend bool operator==(const JobNumbers&, const JobNumbers&) = default;
};

struct JobSpec : JobNumbers<std::int32_t, std::int32_t> {
  JobSpec() : JobNumbers{10000, 400, 1, 0, 0, 0} {}

  std::string JobName = "SIM";
  std::uint8_t FixedStart = 1;
  std::array<DriftFunction, DriftGroupSize> UnResDrift{};  // numbered 1..3 through UnRes()
  std::array<DriftFunction, DriftGroupSize> ResDrift{};

  // Drift functions are numbered 1 to DriftGroupSize.
  DriftFunction& UnRes(int i);
  const DriftFunction& UnRes(int i) const;
  DriftFunction& Res(int i);
  const DriftFunction& Res(int i) const;
  friend bool operator==(const JobSpec&, const JobSpec&) = default;
};

// The six drift functions in the order of the job file: 1 to 3 the
// unrestricted ones, 4 to 6 the restricted ones.
inline constexpr int DriftFunctionCount = 2 * DriftGroupSize;
DriftFunction& DriftInFileOrder(JobSpec& job, int f);
const DriftFunction& DriftInFileOrder(const JobSpec& job, int f);

// The kind is read off piece 1 alone; a later rule overrides an earlier one.
DriftKind DriftKindOf(const DriftFunction& f);

void ClearDrift(DriftFunction& f);

// Every field of the job to its default; the lists are emptied by the
// caller-facing SetDefaults in program_state.h.
void SetJobDefaults(JobSpec& job);

}  // namespace mirvo

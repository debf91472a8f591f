#include "engine/sim_model.h"

namespace mirvo {

void NarrowJobInto(const JobSpec& job, SimModel& model) {
  model.N = job.N;
  model.T = static_cast<std::uint16_t>(job.T);
  model.NonStat = static_cast<std::uint8_t>(job.NonStat);
  model.UnResCount = static_cast<std::uint8_t>(job.UnResCount);
  model.ResCount = static_cast<std::uint8_t>(job.ResCount);
  model.CondVarCount = static_cast<std::uint8_t>(job.CondVarCount);
  model.WalkCount = static_cast<std::uint8_t>(model.NonStat + model.CondVarCount);
  model.LevelCount = static_cast<std::uint8_t>(model.WalkCount + model.ResCount);
  for (int f = 1; f <= DriftFunctionCount; ++f) {
    const DriftFunction& drift = DriftInFileOrder(job, f);
    CompactDrift& compact = DriftInFileOrder(model, f);
    for (int p = 1; p <= DimLinepiece; ++p) {
      const LinePiece& piece = drift.Piece(p);
      compact.Piece(p) = CompactPiece{static_cast<std::int8_t>(piece.y1), static_cast<std::int8_t>(piece.x2),
                                      static_cast<std::int8_t>(piece.y2)};
    }
  }
}

JobSpec WidenedJobOf(const SimModel& model) {
  JobSpec job;
  job.FixedStart = model.FixedStart ? 1 : 0;
  job.N = model.N;
  job.T = model.T;
  job.NonStat = model.NonStat;
  job.UnResCount = model.UnResCount;
  job.ResCount = model.ResCount;
  job.CondVarCount = model.CondVarCount;
  for (int f = 1; f <= DriftFunctionCount; ++f) {
    const CompactDrift& compact = DriftInFileOrder(model, f);
    DriftFunction& drift = DriftInFileOrder(job, f);
    for (int p = 1; p <= DimLinepiece; ++p) {
      const CompactPiece& piece = compact.Piece(p);
      drift.Piece(p) = LinePiece{piece.y1, piece.x2, piece.y2};
    }
  }
  return job;
}

}  // namespace mirvo

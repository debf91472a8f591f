#include "model/job_model.h"

#include <stdexcept>

namespace mirvo {

namespace {

template <typename Array>
auto& CheckedOneBased(Array& items, int index, const char* what) {
  if (index < 1 || index > static_cast<int>(items.size())) {
    throw std::out_of_range(std::string(what) + " number out of range");
  }
  return items[static_cast<std::size_t>(index - 1)];
}

}  // namespace

LinePiece& DriftFunction::Piece(int k) { return CheckedOneBased(pieces, k, "line piece"); }
const LinePiece& DriftFunction::Piece(int k) const { return CheckedOneBased(pieces, k, "line piece"); }

DriftFunction& JobSpec::UnRes(int i) { return CheckedOneBased(UnResDrift, i, "drift function"); }
const DriftFunction& JobSpec::UnRes(int i) const { return CheckedOneBased(UnResDrift, i, "drift function"); }
DriftFunction& JobSpec::Res(int i) { return CheckedOneBased(ResDrift, i, "drift function"); }
const DriftFunction& JobSpec::Res(int i) const { return CheckedOneBased(ResDrift, i, "drift function"); }

DriftFunction& DriftInFileOrder(JobSpec& job, int f) {
  return f <= DriftGroupSize ? job.UnRes(f) : job.Res(f - DriftGroupSize);
}
const DriftFunction& DriftInFileOrder(const JobSpec& job, int f) {
  return f <= DriftGroupSize ? job.UnRes(f) : job.Res(f - DriftGroupSize);
}

DriftKind DriftKindOf(const DriftFunction& f) {
  const LinePiece& p = f.Piece(1);
  DriftKind kind = DriftKind::Mixed;
  if (p.y1 == 0 && p.x2 == 0 && p.y2 == 0) kind = DriftKind::None;
  if (p.x2 == 100 && p.y2 > 0 && p.y1 == p.y2) kind = DriftKind::Constant;
  if (p.x2 == 100 && p.y1 == 0 && p.y2 == 100) kind = DriftKind::Linear;
  return kind;
}

void ClearDrift(DriftFunction& f) { f.pieces.fill(LinePiece{}); }

void SetJobDefaults(JobSpec& job) {
  job = JobSpec{};
  for (auto& f : job.UnResDrift) ClearDrift(f);
  for (auto& f : job.ResDrift) ClearDrift(f);
}

}  // namespace mirvo

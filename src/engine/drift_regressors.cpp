#include "engine/drift_regressors.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace mirvo {

namespace {

// Floor of n / 100 for any sign; break points are whole percentages, so
// T x x2 / 100 is formed exactly and 100 % maps to T.
int FloorPercentOf(int T, int percent) {
  const int n = T * percent;
  return n >= 0 ? n / 100 : -((-n + 99) / 100);
}

bool AnySlotInUse(const CompactDrift& def) {
  return std::any_of(def.pieces.begin(), def.pieces.end(), [](const CompactPiece& p) { return p.x2 != 0; });
}

// Evaluates one definition into x over 0..T. Pieces are clipped to 0..T, so
// break points outside 0..100 or going backwards write nothing outside the
// series; the indices above the highest one a piece reaches keep the value
// at that index (0 if no piece reached the series at all), so every index
// 1..T is written. A well-formed definition reaches T and needs neither.
void EvaluateDrift(Series& x, int T, const CompactDrift& def) {
  const double scale = T / 100.0;
  int prev = 0;
  int highest = -1;
  for (const CompactPiece& piece : def.pieces) {
    if (piece.x2 == 0) continue;
    const int y1 = piece.y1;
    const int x2 = piece.x2;
    const int y2 = piece.y2;
    // A piece of zero length covers the single index kStart = kEnd, where
    // its value is y1 whatever the slope; its slope is taken as 0.
    const double slope = x2 == prev ? 0.0 : static_cast<double>(y2 - y1) / static_cast<double>(x2 - prev) / scale;
    const int kStart = FloorPercentOf(T, prev);
    const int kEnd = FloorPercentOf(T, x2);
    const int first = std::max(kStart, 0);
    const int last = std::min(kEnd, T);
    for (int k = first; k <= last; ++k) {
      x(k) = static_cast<float>(static_cast<double>(y1) + static_cast<double>(k - kStart) * slope);
    }
    if (first <= last) highest = std::max(highest, last);
    prev = x2;
  }
  const float rest = highest >= 0 ? x(highest) : 0.0f;
  for (int k = highest + 1; k <= T; ++k) x(k) = rest;
}

}  // namespace

bool IsNonZeroSeries(const SeriesSet& x, int k, int T) {
  if (k < 1 || k > SeriesSetCapacity || !x.refs[static_cast<std::size_t>(k - 1)] || T < 0 || T > SeriesCapacity) {
    throw std::out_of_range("IsNonZeroSeries: series or T beyond the fixed sizes");
  }
  // The sum starts at 0.110669, not at 0, and leaves out index T.
  double s = 0.110669;
  const Series& series = x[k];
  for (int t = 1; t <= T - 1; ++t) s += std::fabs(static_cast<double>(series(t)));
  return s > 0.5;
}

void BuildDriftRegressors(SeriesSet& x, int T, std::uint8_t& count,
                          const std::array<CompactDrift, DriftGroupSize>& defs) {
  if (count > DriftGroupSize || T < 1 || T > SeriesCapacity) {
    throw std::out_of_range("BuildDriftRegressors: count or T beyond the fixed sizes");
  }
  for (int f = 0; f < count; ++f) {
    if (!x.refs[static_cast<std::size_t>(f)]) throw std::out_of_range("BuildDriftRegressors: series not obtained");
  }
  int slot = 1;
  for (int f = 0; f < count; ++f) {
    const CompactDrift& def = defs[static_cast<std::size_t>(f)];
    if (!AnySlotInUse(def)) continue;
    EvaluateDrift(x[slot], T, def);
    if (IsNonZeroSeries(x, slot, T)) ++slot;
  }
  count = static_cast<std::uint8_t>(slot - 1);
}

}  // namespace mirvo

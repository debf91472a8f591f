#include "editor/drift_functions_page.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "sim/matrix_kernels.h"

namespace mirvo {

namespace {

// Rows of the sample matrix: three unrestricted and three restricted
// functions at most.
constexpr int SampleRows = 2 * DriftGroupSize;

// floor(a / b) for b > 0, also for a negative a (a hand-edited x2).
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

// A count as the loops may use it: a hand-edited job file can hold any
// number, but a group never has more than three functions.
int UsableCount(std::int32_t count) { return std::clamp<std::int32_t>(count, 0, DriftGroupSize); }

}  // namespace

std::uint16_t GridLength(std::int32_t T) {
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(T, 0, MaxGridLength));
}

void SampleDriftFunction(const DriftFunction& f, std::uint16_t gridLength, SeriesSet& rows, int& rowCount) {
  if (rowCount < 0 || rowCount >= SeriesSetCapacity || gridLength > SeriesCapacity) {
    throw std::out_of_range("SampleDriftFunction: no room for another row");
  }
  if (!rows.refs[static_cast<std::size_t>(rowCount)]) {
    throw std::out_of_range("SampleDriftFunction: row not obtained");
  }
  ++rowCount;
  Series& row = rows[rowCount];
  const int last = gridLength;
  for (int j = 0; j <= last; ++j) row(j) = 0.0f;

  const float h = static_cast<float>(gridLength) / 100.0f;
  std::int64_t x1 = 0;
  for (int k = 1; k <= DimLinepiece; ++k) {
    const LinePiece& p = f.Piece(k);
    if (p.x2 == 0) continue;
    const std::int64_t x2 = p.x2;
    // The grid points of the piece, exactly in integers.
    const std::int64_t l = FloorDiv(x1 * gridLength, 100);
    const std::int64_t e = FloorDiv(x2 * gridLength, 100);
    // A piece of zero length (it ends where the one before it ended) has no
    // slope; it covers its single grid point with its start value.
    float m = 0.0f;
    if (x2 != x1 && gridLength > 0) {
      m = static_cast<float>(static_cast<std::int64_t>(p.y2) - p.y1) / static_cast<float>(x2 - x1) / h;
    }
    const float y1 = static_cast<float>(p.y1);
    // Pieces of a hand-edited file may reach outside [0, 1]: only grid
    // points 0..T' are written.
    const std::int64_t from = std::max<std::int64_t>(l, 0);
    const std::int64_t to = std::min<std::int64_t>(e, last);
    for (std::int64_t j = from; j <= to; ++j) {
      row(static_cast<int>(j)) = j == l ? y1 : y1 + static_cast<float>(j - l) * m;
    }
    x1 = x2;
  }
}

bool DriftTermsIndependent(const JobSpec& job) {
  const std::uint16_t grid = GridLength(job.T);
  SeriesSet rows;
  AllocSeries(rows, SampleRows);
  int n = 0;
  for (int i = 1; i <= UsableCount(job.UnResCount); ++i) SampleDriftFunction(job.UnRes(i), grid, rows, n);
  for (int i = 1; i <= UsableCount(job.ResCount); ++i) SampleDriftFunction(job.Res(i), grid, rows, n);
  Matrix moments;
  MomentMatrix(rows, moments, grid, n);
  const bool independent = CholeskyLower(moments, n);
  FreeSeries(rows, SampleRows);
  return independent;
}

}  // namespace mirvo

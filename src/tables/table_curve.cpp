#include "tables/table_curve.h"

#include <cmath>
#include <limits>

#include "tables/fine_quantiles.h"
#include "tables/response_surface.h"

namespace mirvo {

bool CurveAt(const Table& table, int dims, double T, QuantileCurve& curve, std::string& source, std::string& problem) {
  const auto& probs = FineProbs();
  curve = QuantileCurve{};
  // Only a whole T within int's range can name a cell: a cast of any other
  // (--T 1e300) would be undefined.
  const bool whole = std::isfinite(T) && T == std::floor(T) && std::abs(T) <= std::numeric_limits<int>::max();
  if (whole) {
    if (const TableCell* cell = table.CellAt(dims, static_cast<int>(T)); cell != nullptr) {
      if (!cell->skipped.empty()) {
        problem = "the cell p-r " + std::to_string(dims) + ", T " + std::to_string(cell->T) +
                  " was skipped: " + cell->skipped;
        return false;
      }
      for (std::size_t i = 0; i < probs.size(); ++i) {
        curve.probs.push_back(probs[i].p);
        curve.values.push_back(cell->fine[i].value);
        curve.ses.push_back(cell->fine[i].se);
      }
      curve.mean = cell->mean;
      curve.variance = cell->variance;
      curve.N = cell->N;
      source = "cell";
      return true;
    }
  }
  const DimsSurfaces* s = table.SurfacesOf(dims);
  if (s == nullptr) {
    problem = "the table has no response surface for p-r " + std::to_string(dims) +
              (std::isfinite(T) ? " and no cell at that T" : "") + "; give a T of its sample lengths";
    return false;
  }
  for (std::size_t i = 0; i < probs.size(); ++i) {
    const SurfacePoint q = EvaluateSurface(s->quantiles[i], T);
    curve.probs.push_back(probs[i].p);
    curve.values.push_back(q.value);
    curve.ses.push_back(q.se);
  }
  curve.mean = EvaluateSurface(s->mean, T).value;
  curve.variance = EvaluateSurface(s->variance, T).value;
  source = "surface";
  return true;
}

double DefaultCurveT(const Table& table, int dims) {
  if (table.SurfacesOf(dims) == nullptr && table.lengths.size() == 1) return table.lengths.front();
  return std::numeric_limits<double>::infinity();
}

}  // namespace mirvo

#include "tables/table_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tables/fine_quantiles.h"
#include "tables/response_surface.h"

namespace mirvo {
namespace {

std::string SampleLengths(const Table& table) {
  if (table.lengths.empty()) return "none";
  if (table.lengths.size() == 1) return std::to_string(table.lengths.front());
  return std::to_string(table.lengths.front()) + " to " + std::to_string(table.lengths.back());
}

std::string TText(double T) {
  if (std::isinf(T)) return "inf";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", T);
  return buffer;
}

// The probability that the fine quantile at `prob` estimates without bias:
// the mean of F at the order statistic it picks, rank / (N + 1). In the
// tail of a small N this differs from the nominal probability by much (the
// 9,995th of 10,000 values lies at 0.99940 on average, not 0.9995), and a
// tail fitted to nominal probabilities comes out too light.
double PlottingProbability(std::int64_t N, const FineProb& prob) {
  return static_cast<double>(FineRank(N, prob)) / (static_cast<double>(N) + 1.0);
}

}  // namespace

QuantileCurve SurfaceCurveAt(const DimsSurfaces& s, double T) {
  const auto& probs = FineProbs();
  QuantileCurve curve;
  for (std::size_t i = 0; i < probs.size() && i < s.quantiles.size(); ++i) {
    const SurfacePoint q = EvaluateSurface(s.quantiles[i], T);
    curve.probs.push_back(probs[i].p);
    curve.values.push_back(q.value);
    curve.ses.push_back(q.se);
    curve.thin.push_back(s.quantiles[i].thin);
  }
  PoolAdjacentViolators(curve.values, curve.ses, curve.thin);
  curve.mean = EvaluateSurface(s.mean, T).value;
  curve.variance = EvaluateSurface(s.variance, T).value;
  return curve;
}

bool CurveAt(const Table& table, int dims, double T, QuantileCurve& curve, std::string& source, std::string& problem,
             bool cell) {
  const auto& probs = FineProbs();
  curve = QuantileCurve{};
  const DimsSurfaces* s = table.SurfacesOf(dims);
  // Only a whole T within int's range can name a cell: a cast of any other
  // (--T 1e300) would be undefined.
  const bool whole = std::isfinite(T) && T == std::floor(T) && std::abs(T) <= std::numeric_limits<int>::max();
  const TableCell* found = whole ? table.CellAt(dims, static_cast<int>(T)) : nullptr;
  if (found != nullptr && (cell || s == nullptr)) {
    if (!found->skipped.empty()) {
      problem = "the cell p-r " + std::to_string(dims) + ", T " + std::to_string(found->T) +
                " was skipped: " + found->skipped;
      return false;
    }
    for (std::size_t i = 0; i < probs.size(); ++i) {
      curve.probs.push_back(PlottingProbability(found->N, probs[i]));
      curve.values.push_back(found->fine[i].value);
      curve.ses.push_back(found->fine[i].se);
      curve.thin.push_back(found->fine[i].thin);
    }
    curve.mean = found->mean;
    curve.variance = found->variance;
    curve.N = found->N;
    source = "cell";
    return true;
  }
  if (cell) {
    problem = "the table has no cell of p-r " + std::to_string(dims) + " at T " + TText(T) +
              "; its sample lengths are " + SampleLengths(table);
    return false;
  }
  if (s == nullptr) {
    int ran = 0;
    for (const TableCell& c : table.cells) ran += c.dims == dims && c.skipped.empty() ? 1 : 0;
    problem = "the table has no response surface for p-r " + std::to_string(dims) + ": a surface needs cells at " +
              std::to_string(MinSurfaceLengths) + " sample lengths or more, and p-r " + std::to_string(dims) + " has " +
              std::to_string(ran) + " (sample lengths " + SampleLengths(table) + ")";
    if (std::isfinite(T)) problem += "; T " + TText(T) + " is none of them";
    return false;
  }
  curve = SurfaceCurveAt(*s, T);
  // Every cell has the table's N: the surfaces run through the same ranks.
  if (table.design.N > 0) {
    for (std::size_t i = 0; i < probs.size() && i < curve.probs.size(); ++i) {
      curve.probs[i] = PlottingProbability(table.design.N, probs[i]);
    }
  }
  if (!(curve.mean > 0) || !(curve.variance > 0) || !std::isfinite(curve.mean) || !std::isfinite(curve.variance)) {
    problem = "at T " + TText(T) + " the surfaces of p-r " + std::to_string(dims) + " give a mean of " +
              TText(curve.mean) + " and a variance of " + TText(curve.variance) +
              ", which no distribution has: T lies too far outside the table's sample lengths (" +
              SampleLengths(table) + ") for the surfaces to hold";
    return false;
  }
  source = "surface";
  return true;
}

double DefaultCurveT(const Table& table, int dims) {
  if (table.SurfacesOf(dims) == nullptr && table.lengths.size() == 1) return table.lengths.front();
  return std::numeric_limits<double>::infinity();
}

std::string ExtrapolatedTWarning(const Table& table, double T) {
  if (!std::isfinite(T) || table.lengths.empty()) return "";
  const double low = table.lengths.front();
  const double high = table.lengths.back();
  if (T >= low && T <= high) return "";
  return "T " + TText(T) + " lies " + (T < low ? "below" : "above") + " the table's sample lengths (" +
         SampleLengths(table) + "): the response surfaces are extrapolated there (extrapolated-T)";
}

std::string PValueMethod(const std::string& source, const PValue& result, bool extrapolatedT) {
  return source + "-" + result.method + (extrapolatedT ? "+extrapolated-T" : "");
}

}  // namespace mirvo

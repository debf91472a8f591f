#include "tables/table_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace mirvo {
namespace {

std::string Hundredths(int value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%d.%02d", value < 0 ? "-" : "", std::abs(value) / 100, std::abs(value) % 100);
  return buffer;
}

std::string DriftList(const std::vector<DesignDrift>& drifts) {
  std::string out;
  for (std::size_t i = 0; i < drifts.size(); ++i) {
    if (i > 0) out += ", ";
    out += drifts[i].words;
  }
  return out;
}

}  // namespace

const char* StatisticName(Statistic statistic) { return statistic == Statistic::MaxEig ? "maxeig" : "trace"; }

const char* StatisticWords(Statistic statistic) {
  return statistic == Statistic::MaxEig ? "maximum-eigenvalue statistic" : "trace statistic";
}

bool ParseStatistic(std::string_view text, Statistic& statistic) {
  for (Statistic s : {Statistic::Trace, Statistic::MaxEig}) {
    if (text == StatisticName(s)) {
      statistic = s;
      return true;
    }
  }
  return false;
}

bool ParseStatistics(std::string_view text, std::vector<Statistic>& statistics) {
  if (text == "both") {
    statistics = {Statistic::Trace, Statistic::MaxEig};
    return true;
  }
  Statistic one = Statistic::Trace;
  if (!ParseStatistic(text, one)) return false;
  statistics = {one};
  return true;
}

std::vector<Statistic> StatisticsOf(const Table& table) {
  if (!table.maxEigCells.empty()) return {Statistic::Trace, Statistic::MaxEig};
  return {table.statistic};
}

bool HoldsStatistic(const Table& table, Statistic statistic) {
  for (Statistic s : StatisticsOf(table)) {
    if (s == statistic) return true;
  }
  return false;
}

Table TableOfStatistic(const Table& table, Statistic statistic) {
  if (!HoldsStatistic(table, statistic)) {
    throw std::invalid_argument(std::string("the table holds the ") + StatisticWords(table.statistic) +
                                " only, not the " + StatisticWords(statistic) + "; make it with --statistic " +
                                StatisticName(statistic) + " or both");
  }
  Table out = table;
  out.maxEigCells.clear();
  out.maxEigSurfaces.clear();
  if (statistic != table.statistic) {
    out.statistic = statistic;
    out.cells = table.maxEigCells;
    out.surfaces = table.maxEigSurfaces;
  }
  return out;
}

const TableCell* Table::CellAt(int d, int T) const {
  for (const TableCell& cell : cells) {
    if (cell.dims == d && cell.T == T) return &cell;
  }
  return nullptr;
}

const DimsSurfaces* Table::SurfacesOf(int d) const {
  for (const DimsSurfaces& s : surfaces) {
    if (s.dims == d) return &s;
  }
  return nullptr;
}

std::vector<DimsSurfaces> FitTableSurfaces(const std::vector<TableCell>& cells, const std::vector<int>& dims,
                                           int terms) {
  std::vector<DimsSurfaces> out;
  for (int d : dims) {
    std::vector<const TableCell*> run;
    for (const TableCell& cell : cells) {
      if (cell.dims == d && cell.skipped.empty()) run.push_back(&cell);
    }
    if (static_cast<int>(run.size()) < MinSurfaceLengths) continue;
    DimsSurfaces s;
    s.dims = d;
    const auto fit = [&](auto value, auto se) {
      std::vector<SurfacePoint> points;
      points.reserve(run.size());
      for (const TableCell* cell : run) points.push_back({static_cast<double>(cell->T), value(*cell), se(*cell)});
      return FitSurface(points, terms);
    };
    s.mean = fit([](const TableCell& c) { return double{c.mean}; }, [](const TableCell& c) { return c.meanSe; });
    s.variance =
        fit([](const TableCell& c) { return double{c.variance}; }, [](const TableCell& c) { return c.varianceSe; });
    for (std::size_t i = 0; i < FineProbs().size(); ++i) {
      Surface q = fit([i](const TableCell& c) { return double{c.fine[i].value}; },
                      [i](const TableCell& c) { return c.fine[i].se; });
      q.thin = std::any_of(run.begin(), run.end(), [i](const TableCell* c) { return c->fine[i].thin; });
      s.quantiles.push_back(std::move(q));
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string DescribeDrift(const std::vector<std::array<int, 4>>& pieces) {
  if (pieces.size() == 1 && pieces[0][0] == 0 && pieces[0][2] == 100) {
    if (pieces[0][1] == pieces[0][3]) return "constant " + Hundredths(pieces[0][1]);
    return "linear " + Hundredths(pieces[0][1]) + " to " + Hundredths(pieces[0][3]);
  }
  std::string out = "mixed:";
  for (const auto& piece : pieces) {
    out += " [" + Hundredths(piece[0]) + "," + Hundredths(piece[2]) + "] " + Hundredths(piece[1]) + " to " +
           Hundredths(piece[3]) + ";";
  }
  out.pop_back();
  return out;
}

std::string DescribeDesign(const TableDesign& design) {
  std::string out;
  out += design.unrestricted.empty() ? "no drift function with unrestricted parameter"
                                     : "unrestricted drift: " + DriftList(design.unrestricted);
  out += "; ";
  out += design.restricted.empty() ? "no drift function with restricted parameter"
                                   : "restricted drift: " + DriftList(design.restricted);
  out += "; " + std::to_string(design.conditionalVariables) + " conditional variables";
  out += "; N = " + std::to_string(design.N);
  out += design.fixedStart ? "; fixed start" : "; start from the clock";
  return out;
}

}  // namespace mirvo

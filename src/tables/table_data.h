#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/job_model.h"
#include "tables/fine_quantiles.h"
#include "tables/response_surface.h"

namespace mirvo {

// One drift function of the design, as its pieces in use: each piece from
// (x1, y1) to (x2, y2), break points in hundredths of the time axis, values
// in hundredths.
struct DesignDrift {
  std::vector<std::array<int, 4>> pieces;
  std::string words;  // e.g. "constant 1.00", "linear 0.00 to 1.00"
};

// What the job file says beyond T and p-r, which the grid replaces.
struct TableDesign {
  std::string name;     // the job name of the job file
  std::string jobFile;  // its text, as read
  bool fixedStart = true;
  std::int32_t N = 0;  // the repetitions of every cell
  // The job file's own p-r and T, the grid's defaults (not kept in tables).
  int fileDims = 0;
  int fileT = 0;
  int conditionalVariables = 0;
  std::vector<DesignDrift> unrestricted;
  std::vector<DesignDrift> restricted;
};

// One (p-r, T) of the grid: the result file's figures, the fine quantiles,
// or why the job check refused it.
struct TableCell {
  int dims = 0;  // p-r
  int T = 0;
  std::int32_t N = 0;
  std::string skipped;  // the reason; empty when the cell ran
  float mean = 0;
  float variance = 0;
  double meanSe = 0;                             // sqrt(variance / N)
  double varianceSe = 0;                         // sqrt((m4 - variance^2) / N), from the values
  std::array<float, QuantileCount> quantiles{};  // as the result file holds them
  std::vector<FineQuantile> fine;                // at FineProbs()
  std::string valuesFile;                        // where --keep-values put them
  std::uint32_t seed = 0;                        // the generator's state at the cell's start
};

// The response surfaces of one p-r over the grid's sample lengths.
struct DimsSurfaces {
  int dims = 0;
  Surface mean;
  Surface variance;
  std::vector<Surface> quantiles;  // at FineProbs()
};

// The statistics of a cell's repetitions: the trace of the matrix C'C of
// the value file, and the largest eigenvalue of the same matrix.
enum class Statistic { Trace, MaxEig };

// "trace" or "maxeig", as the files and the command lines name them.
const char* StatisticName(Statistic statistic);
// "trace statistic" or "maximum-eigenvalue statistic".
const char* StatisticWords(Statistic statistic);
// "trace" or "maxeig"; false for any other text.
bool ParseStatistic(std::string_view text, Statistic& statistic);
// "trace", "maxeig" or "both" (the two, trace first); false for any other.
bool ParseStatistics(std::string_view text, std::vector<Statistic>& statistics);

struct Table {
  std::string programVersion;
  TableDesign design;
  std::vector<int> dims;                   // the grid's p-r, increasing
  std::vector<int> lengths;                // the grid's T, increasing
  Statistic statistic = Statistic::Trace;  // the statistic of cells and surfaces
  std::vector<TableCell> cells;            // p-r by p-r, T by T within
  std::vector<DimsSurfaces> surfaces;      // p-r with at least 4 cells run
  // A table of both statistics holds the trace's in cells and surfaces and
  // the maximum eigenvalue's here, cell for cell; empty in a table of one.
  std::vector<TableCell> maxEigCells;
  std::vector<DimsSurfaces> maxEigSurfaces;

  const TableCell* CellAt(int dims, int T) const;
  const DimsSurfaces* SurfacesOf(int dims) const;
};

// The statistics the table holds, the trace first.
std::vector<Statistic> StatisticsOf(const Table& table);
bool HoldsStatistic(const Table& table, Statistic statistic);
// The table of one of its statistics: that statistic's cells and surfaces in
// cells and surfaces, the other's left out. std::invalid_argument, saying
// which the table holds, when it does not hold the statistic.
Table TableOfStatistic(const Table& table, Statistic statistic);

// The surfaces of every p-r with at least MinSurfaceLengths cells that ran,
// each with `terms` terms; a quantile's surface is thin when the quantile is
// thin in any of its cells.
std::vector<DimsSurfaces> FitTableSurfaces(const std::vector<TableCell>& cells, const std::vector<int>& dims,
                                           int terms = DefaultSurfaceTerms);

// The design in words: "no drift function; fixed start; N = 100000".
std::string DescribeDesign(const TableDesign& design);

// One drift function in words, from its pieces in use.
std::string DescribeDrift(const std::vector<std::array<int, 4>>& pieces);

}  // namespace mirvo

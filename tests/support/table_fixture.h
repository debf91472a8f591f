#pragma once

// A table as `mirvo table` writes it, of Gamma draws in the shape of trace
// statistics instead of simulations: cells of p-r 1 and 2 whose quantiles
// approach their limits in 1/T, with fine quantiles, moments and surfaces
// computed as the sweep computes them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tables/fine_quantiles.h"
#include "tables/table_data.h"
#include "run/table_cell.h"
#include "support/job_builders.h"

namespace mirvo::testing {

// The values of the cell (dims, T): mean 4 + 12 (dims - 1) + 30 / T,
// variance twice the mean, as the trace statistic's limit roughly has.
inline std::vector<float> GammaCellValues(int dims, int T, std::int32_t N) {
  const double mean = 4 + 12.0 * (dims - 1) + 30.0 / T;
  std::mt19937_64 generator(static_cast<std::uint64_t>(1000 * dims + T));
  std::gamma_distribution<double> gamma(mean / 2, 2);
  std::vector<float> values(static_cast<std::size_t>(N));
  for (float& v : values) v = static_cast<float>(gamma(generator));
  return values;
}

inline Table GammaTable(std::vector<int> lengths = {50, 100, 200, 400}, std::int32_t N = 2000,
                        std::vector<int> dims = {1, 2}) {
  Table table;
  table.programVersion = "1.4";
  JobSpec job;
  job.UnResCount = 1;
  job.UnRes(1) = Drift({{100, 100, 100}});
  job.N = N;
  std::string problem;
  table.design = ReadTableDesign("GAMMA", JobFileOf(job), problem);
  table.dims = std::move(dims);
  table.lengths = std::move(lengths);
  for (const int d : table.dims) {
    for (const int T : table.lengths) {
      std::vector<float> values = GammaCellValues(d, T, N);
      TableCell cell;
      cell.dims = d;
      cell.T = T;
      cell.N = N;
      double sum = 0;
      for (const float v : values) sum += v;
      const double mean = sum / N;
      double squares = 0;
      for (const float v : values) squares += (v - mean) * (v - mean);
      cell.mean = static_cast<float>(mean);
      cell.variance = static_cast<float>(squares / (N - 1));
      cell.meanSe = std::sqrt(static_cast<double>(cell.variance) / N);
      cell.varianceSe = cell.variance * std::sqrt(2.0 / N);
      std::sort(values.begin(), values.end());
      cell.fine = FineQuantilesOf(values);
      table.cells.push_back(cell);
    }
  }
  table.surfaces = FitTableSurfaces(table.cells, table.dims);
  return table;
}

}  // namespace mirvo::testing

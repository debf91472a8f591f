#include "tables/table_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tables/fine_quantiles.h"
#include "tables/table_json.h"
#include "tables/table_text.h"
#include "support/table_fixture.h"

namespace mirvo {
namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// A table of random small cells: Gamma values whose shape and scale drift
// with T by a random amount, now and then with a heavier tail at the largest
// sample length, so that the surfaces of the outer probabilities cross.
Table RandomTable(std::mt19937_64& rng) {
  Table table = testing::GammaTable({50, 100, 200, 400}, 100);
  std::uniform_int_distribution<int> nOf(60, 3000);
  std::uniform_int_distribution<int> countOf(4, 6);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::int32_t N = nOf(rng);
  // Sample lengths about doubling, from a random first one, as grids are.
  std::vector<int> lengths;
  const int count = countOf(rng);
  double length = 20 + 40 * unit(rng);
  for (int k = 0; k < count; ++k, length *= 1.6 + 0.8 * unit(rng)) lengths.push_back(static_cast<int>(length));
  table.lengths = lengths;
  table.design.N = N;
  table.cells.clear();
  for (int d : table.dims) {
    const double shape = 0.5 + 3 * d * unit(rng);
    const double drift = 10 * (unit(rng) - 0.5);
    for (int T : lengths) {
      std::gamma_distribution<double> gamma(shape * (1 + drift / T), 2);
      const bool heavy = T == lengths.back() && unit(rng) < 0.5;
      std::vector<float> values(static_cast<std::size_t>(N));
      for (float& v : values) v = static_cast<float>(gamma(rng) * (heavy && unit(rng) < 0.02 ? 3 : 1));
      TableCell cell;
      cell.dims = d;
      cell.T = T;
      cell.N = N;
      double sum = 0;
      for (float v : values) sum += v;
      double squares = 0;
      for (float v : values) squares += (v - sum / N) * (v - sum / N);
      cell.mean = static_cast<float>(sum / N);
      cell.variance = static_cast<float>(squares / (N - 1));
      cell.meanSe = std::sqrt(static_cast<double>(cell.variance) / N);
      cell.varianceSe = cell.variance * std::sqrt(2.0 / N);
      std::sort(values.begin(), values.end());
      cell.fine = FineQuantilesOf(values);
      table.cells.push_back(std::move(cell));
    }
  }
  table.surfaces = FitTableSurfaces(table.cells, table.dims, unit(rng) < 0.5 ? 3 : 4);
  return table;
}

TEST(TableCurves, EveryWrittenRowIncreasesAndEveryPValueCurveDecreases) {
  std::mt19937_64 rng(20270101);
  for (int t = 0; t < 8; ++t) {
    const Table table = RandomTable(rng);
    const std::string label = "table " + std::to_string(t) + ", N " + std::to_string(table.design.N);
    // Every (dims, T) block of quantile rows of the CSV, cells and surfaces.
    std::istringstream csv(TableCsvText(table));
    std::string line;
    std::getline(csv, line);
    std::string block;
    double previous = -Inf;
    while (std::getline(csv, line)) {
      std::vector<std::string> f;
      std::stringstream fields(line);
      for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
      if (f.size() < 5 || f[2] != "quantile") continue;
      const std::string here = f[0] + "," + f[1];
      if (here != block) previous = -Inf;
      block = here;
      const double value = std::stod(f[4]);
      ASSERT_GE(value, previous) << label << ": " << line;
      previous = value;
    }
    for (int d : table.dims) {
      std::vector<double> lengths = {Inf};
      for (int T : table.lengths) lengths.push_back(T);
      lengths.push_back((table.lengths[0] + table.lengths[1]) / 2.0 + 0.5);
      for (double T : lengths) {
        for (bool cell : {false, true}) {
          if (cell && std::isinf(T)) continue;
          QuantileCurve curve;
          std::string source;
          std::string problem;
          if (!CurveAt(table, d, T, curve, source, problem, cell)) {
            EXPECT_TRUE(cell) << label << " T " << T << ": " << problem;
            continue;
          }
          ASSERT_TRUE(std::is_sorted(curve.values.begin(), curve.values.end())) << label << " T " << T;
          const double low = curve.values.front() - 1;
          const double high = curve.values.back() * 1.5 + 5;
          const PValueCurve reader(curve);
          EXPECT_EQ(reader.At(high).p, PValueOf(curve, high).p) << label;
          double last = 1;
          for (int k = 0; k <= 200; ++k) {
            const double stat = low + (high - low) * k / 200;
            const PValue r = reader.At(stat);
            ASSERT_LE(r.p, last + 1e-12) << label << " p-r " << d << " T " << T << " " << source << " stat " << stat;
            ASSERT_GE(r.p, 0) << label;
            ASSERT_GE(r.se, 0) << label;
            last = r.p;
          }
        }
      }
    }
  }
}

TEST(TableCurves, ASurfaceFromAnyThinCellIsThinEverywhereItIsWritten) {
  const Table table = testing::GammaTable({50, 100, 200, 400}, 2000);
  const DimsSurfaces& s = table.surfaces.front();
  const TableCell& first = table.cells.front();
  for (std::size_t i = 0; i < FineProbs().size(); ++i) {
    bool anyThin = false;
    for (const TableCell& c : table.cells) anyThin = anyThin || (c.dims == s.dims && c.fine[i].thin);
    EXPECT_EQ(s.quantiles[i].thin, anyThin) << FineProbs()[i].p;
  }
  // At N = 2000 the outermost probabilities are thin in every cell.
  EXPECT_TRUE(first.fine.back().thin);
  ASSERT_TRUE(s.quantiles.back().thin);
  // The CSV gives a thin asymptotic row no standard error, the JSON keeps
  // the flag, and the .md stars it where it shows one.
  const std::string csv = TableCsvText(table);
  EXPECT_NE(csv.find("1,inf,quantile,0.9999,"), std::string::npos);
  const std::string row = csv.substr(csv.find("1,inf,quantile,0.9999,"));
  EXPECT_EQ(row.substr(0, row.find('\n')).find(",,"), row.substr(0, row.find('\n')).rfind(",,")) << row;
  EXPECT_NE(row.substr(0, row.find('\n')).find(",,"), std::string::npos) << row;
  const Table back = TableFromJsonText(TableJsonText(table));
  EXPECT_TRUE(back.surfaces.front().quantiles.back().thin);
  EXPECT_FALSE(back.surfaces.front().quantiles[FineProbs().size() / 2].thin);
  // pvalue reads nothing off thin quantiles: far out it is the fitted tail.
  QuantileCurve curve;
  std::string source;
  std::string problem;
  ASSERT_TRUE(CurveAt(back, 1, Inf, curve, source, problem)) << problem;
  const PValue far = PValueOf(curve, curve.values.back());
  EXPECT_TRUE(far.extrapolated);
  EXPECT_EQ(far.method, "tail");
}

TEST(TableCurves, FiniteTReadsTheSurfacesUnlessTheCellIsAsked) {
  const Table table = testing::GammaTable({50, 100, 200, 400}, 2000);
  QuantileCurve curve;
  std::string source;
  std::string problem;
  ASSERT_TRUE(CurveAt(table, 2, 100, curve, source, problem)) << problem;
  EXPECT_EQ(source, "surface");
  EXPECT_EQ(curve.N, 0);
  // p is continuous in T across a sample length of the grid.
  QuantileCurve below;
  QuantileCurve above;
  ASSERT_TRUE(CurveAt(table, 2, 99.999, below, source, problem));
  ASSERT_TRUE(CurveAt(table, 2, 100.001, above, source, problem));
  const double stat = 30;
  EXPECT_NEAR(PValueOf(below, stat).p, PValueOf(curve, stat).p, 1e-6);
  EXPECT_NEAR(PValueOf(above, stat).p, PValueOf(curve, stat).p, 1e-6);
  ASSERT_TRUE(CurveAt(table, 2, 100, curve, source, problem, true)) << problem;
  EXPECT_EQ(source, "cell");
  EXPECT_EQ(curve.N, 2000);
  EXPECT_FALSE(CurveAt(table, 2, 150, curve, source, problem, true));
  EXPECT_NE(problem.find("no cell of p-r 2 at T 150"), std::string::npos) << problem;
}

TEST(TableCurves, SaysWhatIsWrongWhereNoDistributionCanBeRead) {
  Table table = testing::GammaTable({50, 100, 200, 400}, 2000);
  QuantileCurve curve;
  std::string source;
  std::string problem;
  // A variance surface that falls below zero at small T.
  table.surfaces[0].variance.coef = {10.0, -400.0, 0.0};
  EXPECT_FALSE(CurveAt(table, 1, 20, curve, source, problem));
  EXPECT_NE(problem.find("which no distribution has"), std::string::npos) << problem;
  EXPECT_NE(problem.find("50 to 400"), std::string::npos) << problem;
  // No surface at all: what a surface needs, and what the table has.
  Table few = testing::GammaTable({50, 100}, 500);
  EXPECT_FALSE(CurveAt(few, 1, Inf, curve, source, problem));
  EXPECT_NE(problem.find("needs cells at 4 sample lengths or more, and p-r 1 has 2"), std::string::npos) << problem;
  EXPECT_EQ(problem.find("give a T"), std::string::npos) << problem;
  EXPECT_TRUE(CurveAt(few, 1, 50, curve, source, problem));
  EXPECT_EQ(source, "cell");
}

TEST(TableCurves, WarnsOfTOutsideTheSampleLengths) {
  const Table table = testing::GammaTable({50, 100, 200, 400}, 500);
  const struct {
    double T;
    const char* word;
  } cases[] = {{Inf, nullptr}, {50, nullptr}, {400, nullptr}, {77.5, nullptr}, {25, "below"}, {401, "above"}};
  for (const auto& c : cases) {
    const std::string warning = ExtrapolatedTWarning(table, c.T);
    if (c.word == nullptr) {
      EXPECT_EQ(warning, "") << c.T;
    } else {
      EXPECT_NE(warning.find(c.word), std::string::npos) << warning;
      EXPECT_NE(warning.find("extrapolated-T"), std::string::npos) << warning;
    }
  }
  PValue r;
  r.method = "fit";
  EXPECT_EQ(PValueMethod("surface", r, true), "surface-fit+extrapolated-T");
  EXPECT_EQ(PValueMethod("cell", r, false), "cell-fit");
}

}  // namespace
}  // namespace mirvo

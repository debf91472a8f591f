#include "tables/table_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace mirvo {
namespace {

// The probabilities of the reader's table, in ten-thousandths.
constexpr int ReadableProbs[] = {5000, 8000, 9000, 9500, 9750, 9900};

int FineIndexOf(int tenThousandths) {
  for (std::size_t i = 0; i < FineProbs().size(); ++i) {
    if (FineProbs()[i].tenThousandths == tenThousandths) return static_cast<int>(i);
  }
  return -1;
}

std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

std::string Row(Statistic statistic, int dims, const std::string& T, const char* what, const std::string& prob,
                const std::string& value, const std::string& se, std::int32_t n) {
  return std::string(StatisticName(statistic)) + "," + std::to_string(dims) + "," + T + "," + what + "," + prob + "," +
         value + "," + se + "," + std::to_string(n) + "\n";
}

std::string Cell(double value, double se, bool thin = false) {
  return Fixed(value, 3) + " (" + Fixed(se, 3) + ")" + (thin ? "*" : "");
}

}  // namespace

std::string FormatSignificant(double value, int digits) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return std::string(buffer, result.ptr);
}

std::string FormatSingle(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

namespace {

// The rows of the table's one statistic (as TableOfStatistic gives it).
std::string CsvRows(const Table& table) {
  std::string out;
  const auto probText = [](std::size_t i) { return FormatSignificant(FineProbs()[i].p, 4); };
  for (const TableCell& cell : table.cells) {
    if (!cell.skipped.empty()) continue;
    const std::string T = std::to_string(cell.T);
    out += Row(table.statistic, cell.dims, T, "mean", "", FormatSingle(cell.mean), FormatSignificant(cell.meanSe, 4),
               cell.N);
    out += Row(table.statistic, cell.dims, T, "variance", "", FormatSingle(cell.variance),
               FormatSignificant(cell.varianceSe, 4), cell.N);
    for (std::size_t i = 0; i < cell.fine.size(); ++i) {
      const FineQuantile& q = cell.fine[i];
      out += Row(table.statistic, cell.dims, T, "quantile", probText(i), FormatSingle(q.value),
                 q.thin ? "" : FormatSignificant(q.se, 4), cell.N);
    }
  }
  for (const DimsSurfaces& s : table.surfaces) {
    const double inf = std::numeric_limits<double>::infinity();
    const SurfacePoint mean = EvaluateSurface(s.mean, inf);
    const SurfacePoint variance = EvaluateSurface(s.variance, inf);
    out += Row(table.statistic, s.dims, "inf", "mean", "", FormatSignificant(mean.value, 9),
               FormatSignificant(mean.se, 4), table.design.N);
    out += Row(table.statistic, s.dims, "inf", "variance", "", FormatSignificant(variance.value, 9),
               FormatSignificant(variance.se, 4), table.design.N);
    for (std::size_t i = 0; i < s.quantiles.size(); ++i) {
      const SurfacePoint q = EvaluateSurface(s.quantiles[i], inf);
      out += Row(table.statistic, s.dims, "inf", "quantile", probText(i), FormatSignificant(q.value, 9),
                 FormatSignificant(q.se, 4), table.design.N);
    }
  }
  return out;
}

}  // namespace

std::string TableCsvText(const Table& table) {
  std::string out = "statistic,dims,T,what,prob,value,se,n\n";
  for (Statistic statistic : StatisticsOf(table)) out += CsvRows(TableOfStatistic(table, statistic));
  return out;
}

namespace {

// The tables of the table's one statistic (as TableOfStatistic gives it),
// each section titled with the statistic.
std::string MarkdownSections(const Table& table, const std::string& header, const std::string& rule) {
  std::string out;
  const std::string name = table.statistic == Statistic::MaxEig ? "Maximum eigenvalue" : "Trace";
  const auto section = [&](const std::string& title) {
    out += "\n## " + name + ", " + title + "\n\n" + header + "\n" + rule + "\n";
  };

  for (int T : table.lengths) {
    section("T = " + std::to_string(T));
    for (int dims : table.dims) {
      const TableCell* cell = table.CellAt(dims, T);
      if (cell == nullptr) continue;
      if (!cell->skipped.empty()) {
        out += "| " + std::to_string(dims) + " | skipped: " + cell->skipped + " |\n";
        continue;
      }
      out += "| " + std::to_string(dims) + " | " + Cell(cell->mean, cell->meanSe) + " | " +
             Cell(cell->variance, cell->varianceSe) + " |";
      for (int p : ReadableProbs) {
        const FineQuantile& q = cell->fine[static_cast<std::size_t>(FineIndexOf(p))];
        out += std::string(" ") + Cell(q.value, q.se, q.thin) + " |";
      }
      out += "\n";
    }
  }
  if (!table.surfaces.empty()) {
    section("T = infinity (response surface)");
    const double inf = std::numeric_limits<double>::infinity();
    for (const DimsSurfaces& s : table.surfaces) {
      const SurfacePoint mean = EvaluateSurface(s.mean, inf);
      const SurfacePoint variance = EvaluateSurface(s.variance, inf);
      out += "| " + std::to_string(s.dims) + " | " + Cell(mean.value, mean.se) + " | " +
             Cell(variance.value, variance.se) + " |";
      for (int p : ReadableProbs) {
        const SurfacePoint q = EvaluateSurface(s.quantiles[static_cast<std::size_t>(FineIndexOf(p))], inf);
        out += std::string(" ") + Cell(q.value, q.se) + " |";
      }
      out += "\n";
    }
    out +=
        "\nFit of the 95 % surfaces (weighted residual sum of squares against chi-square with the degrees of "
        "freedom left; terms 3 or 4):\n\n| p-r | terms | rss | dof | P(chi2 > rss) |\n|---:|---:|---:|---:|---:|\n";
    for (const DimsSurfaces& s : table.surfaces) {
      const Surface& q = s.quantiles[static_cast<std::size_t>(FineIndexOf(9500))];
      out += "| " + std::to_string(s.dims) + " | " + std::to_string(q.coef.size()) + " | " +
             FormatSignificant(q.rss, 4) + " | " + std::to_string(q.dof) + " | " + FormatSignificant(q.fitP, 3) +
             " |\n";
    }
  } else if (table.lengths.size() < static_cast<std::size_t>(MinSurfaceLengths)) {
    out += "\nNo response surface: it needs at least 4 sample lengths.\n";
  }
  return out;
}

}  // namespace

std::string TableMarkdownText(const Table& table) {
  std::string out = "# Critical values: " + table.design.name + "\n\n";
  out += "Design: " + DescribeDesign(table.design) + ".\n\n";
  out += "Made by mirvo " + table.programVersion +
         " (`mirvo table`). Standard errors in parentheses: for the "
         "mean sqrt(variance / N), for the variance and the quantiles the distribution-free order-statistic "
         "interval; a star marks a quantile too far out for N. The asymptotic rows are the constants t0 of the "
         "response surfaces q(T) = t0 + t1/T + t2/T^2 (+ t3/T^3), fitted by weighted least squares over the "
         "sample lengths.\n";
  out += HoldsStatistic(table, Statistic::MaxEig)
             ? std::string(HoldsStatistic(table, Statistic::Trace) ? "\nTwo statistics of the same repetitions: the "
                                                                     "trace statistic, and the"
                                                                   : "\nThe")
                   .append(
                       " maximum-eigenvalue statistic, the largest eigenvalue of the matrix whose trace is the "
                       "trace statistic.\n")
             : "\nThe trace statistic.\n";
  std::string header = "| p-r | mean | variance |";
  std::string rule = "|---:|---:|---:|";
  for (int p : ReadableProbs) {
    header += std::string(" ") + FormatSignificant(p / 100.0, 4) + " % |";
    rule += "---:|";
  }
  for (Statistic statistic : StatisticsOf(table))
    out += MarkdownSections(TableOfStatistic(table, statistic), header, rule);
  return out;
}

}  // namespace mirvo

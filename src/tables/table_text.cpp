#include "tables/table_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "tables/table_curve.h"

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

std::string Row(Statistic statistic, int dims, const std::string& T, const char* what, const std::string& prob,
                const std::string& value, const std::string& se, std::int32_t n) {
  return std::string(StatisticName(statistic)) + "," + std::to_string(dims) + "," + T + "," + what + "," + prob + "," +
         value + "," + se + "," + std::to_string(n) + "\n";
}

// A figure in significant digits, so that 1.6e-08 stays itself, with its
// standard error, or a star and no standard error where it is thin.
std::string Cell(double value, double se, bool thin = false) {
  std::string figure = FormatSignificant(value, 5);
  if (thin) {
    figure += '*';
  } else {
    figure += " (";
    figure += FormatSignificant(se, 2);
    figure += ')';
  }
  return figure;
}

// The central probabilities whose surfaces' fit is pooled in the .md.
constexpr int PooledFrom = 500;
constexpr int PooledTo = 9500;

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
    const QuantileCurve q = SurfaceCurveAt(s, inf);
    for (std::size_t i = 0; i < q.values.size(); ++i) {
      out += Row(table.statistic, s.dims, "inf", "quantile", probText(i), FormatSignificant(q.values[i], 9),
                 q.thin[i] ? "" : FormatSignificant(q.ses[i], 4), table.design.N);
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

// Where each cell started its generator.
std::string SeedWords(const Table& table) {
  std::vector<const TableCell*> ran;
  for (const TableCell& cell : table.cells) {
    if (cell.skipped.empty()) ran.push_back(&cell);
  }
  if (ran.empty()) return "";
  const bool one = std::all_of(ran.begin(), ran.end(), [&](const TableCell* c) { return c->seed == ran[0]->seed; });
  const std::string start = table.design.fixedStart ? "the fixed start" : "a start from the clock";
  if (one) {
    return "Every cell started its generator at seed " + std::to_string(ran[0]->seed) + " (" + start +
           (table.design.fixedStart ? "" : "; `--seed " + std::to_string(ran[0]->seed) + "` makes this table again") +
           ").\n";
  }
  std::string out = "The cells started their generators at these seeds (" + start + "):";
  for (const TableCell* c : ran) {
    out += " p-r " + std::to_string(c->dims) + ", T " + std::to_string(c->T) + ": " + std::to_string(c->seed) + ";";
  }
  out.back() = '.';
  return out + "\n";
}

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
        out += ' ';
        out += Cell(q.value, q.se, q.thin);
        out += " |";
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
      const QuantileCurve q = SurfaceCurveAt(s, inf);
      out += "| " + std::to_string(s.dims) + " | " + Cell(mean.value, mean.se) + " | " +
             Cell(variance.value, variance.se) + " |";
      for (int p : ReadableProbs) {
        const auto i = static_cast<std::size_t>(FineIndexOf(p));
        out += ' ';
        out += Cell(q.values[i], q.ses[i], q.thin[i]);
        out += " |";
      }
      out += "\n";
    }
    out +=
        "\nThe surface model, one for every probability, the mean and the variance of a p-r (`--terms` of "
        "`mirvo table`), and its fit: the weighted residual sum of squares against chi-square with the sample "
        "lengths less the terms as degrees of freedom, at 95 % and pooled over the central probabilities 0.05 "
        "to 0.95 (the mean of rss / dof; about 1 where the model holds, though neighbouring probabilities' fits "
        "are far from independent):\n\n"
        "| p-r | terms | rss at 95 % | dof | P(chi2 > rss) | pooled rss / dof |\n|---:|---:|---:|---:|---:|---:|\n";
    for (const DimsSurfaces& s : table.surfaces) {
      const Surface& q = s.quantiles[static_cast<std::size_t>(FineIndexOf(9500))];
      double pooled = 0;
      int count = 0;
      for (std::size_t i = 0; i < s.quantiles.size(); ++i) {
        const int u = FineProbs()[i].tenThousandths;
        if (u < PooledFrom || u > PooledTo || s.quantiles[i].dof == 0 || s.quantiles[i].thin) continue;
        pooled += s.quantiles[i].rss / s.quantiles[i].dof;
        ++count;
      }
      out += "| " + std::to_string(s.dims) + " | " + std::to_string(q.coef.size()) + " | " +
             FormatSignificant(q.rss, 4) + " | " + std::to_string(q.dof) + " | " + FormatSignificant(q.fitP, 3) +
             " | " + (count > 0 ? FormatSignificant(pooled / count, 3) : std::string("-")) + " |\n";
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
  out += SeedWords(table);
  out += "\nMade by mirvo " + table.programVersion +
         " (`mirvo table`). Standard errors in parentheses, as computed: for the mean sqrt(variance / N); for "
         "the variance sqrt((m4 - m2^2) / N), m2 and m4 the second and fourth central moments of the N values; "
         "for a quantile of a cell half the distribution-free order-statistic interval (the values at ranks "
         "N p -/+ 1.96 sqrt(N p (1 - p))) divided by 1.96, joined with the values' rounding to six decimals. A "
         "star marks a thin quantile, too far out for N (those ranks leave 1..N): it has no standard error, and "
         "a surface fitted from any thin cell is thin too. The asymptotic rows are the constants t0 of the "
         "response surfaces q(T) = t0 + t1/T + t2/T^2 (+ t3/T^3), fitted by weighted least squares over the "
         "sample lengths with weights 1/se^2; their standard errors are sqrt of the first diagonal element of "
         "(X'WX)^-1, treating the cells as independent. A cell's quantiles are order statistics, non-decreasing in "
         "the probability; the surfaces' quantiles at any T are made so by the pool-adjacent-violators algorithm, "
         "weights 1/se^2 (a pooled run of quantiles takes their common value and the weighted mean of their "
         "standard errors).\n";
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

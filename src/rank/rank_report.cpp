/*
 * Renders a finished RankTestResult as aligned text, CSV or JSON; the statistics, p-values and
 * rank are taken as they stand. The three writers walk the same rows and share small helpers for
 * numbers and names. A NaN marks a figure that is not available, and each form shows it in its own
 * way: n/a in the tables, an empty field in CSV, null in JSON. A bootstrap count above 0 adds the
 * bootstrap figures in all three. SequentialRank stands apart and picks a rank from a list of
 * p-values.
 */
#include "rank/rank_report.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace mirvo {
namespace {

std::string Fixed(double value, int decimals, int width) {
  char buffer[64];
  // NaN is caught first because printf's spelling of it varies between platforms; "n/a" is padded
  // to the same width, so the columns stay aligned.
  if (std::isnan(value)) {
    std::snprintf(buffer, sizeof buffer, "%*s", width, "n/a");
  } else {
    std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
  }
  return buffer;
}

// Seventeen significant digits read back as the same double.
std::string Exact(double value) {
  // An empty string leaves the CSV field blank while its commas remain, so the later columns do
  // not shift.
  if (std::isnan(value)) return "";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// JSON has no notation for NaN or infinity, so both become null.
nlohmann::json Number(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr); }

// An array of rows, each an array of numbers; a matrix without rows gives an empty array.
nlohmann::json MatrixJson(const Eigen::MatrixXd& m) {
  nlohmann::json rows = nlohmann::json::array();
  for (Eigen::Index i = 0; i < m.rows(); ++i) {
    nlohmann::json row = nlohmann::json::array();
    for (Eigen::Index j = 0; j < m.cols(); ++j) row.push_back(Number(m(i, j)));
    rows.push_back(row);
  }
  return rows;
}

nlohmann::json TestJson(const RankStatisticTest& t, bool bootstrap) {
  nlohmann::json j = {{"value", Number(t.value)},
                      {"p", Number(t.p)},
                      {"se", Number(t.se)},
                      {"cv90", Number(t.critical[0])},
                      {"cv95", Number(t.critical[1])},
                      {"cv99", Number(t.critical[2])},
                      {"extrapolated", t.extrapolated}};
  // The two optional keys are left out, not set to null, when they do not apply: "missing" without
  // a reason, "p_boot" without a bootstrap. A p_boot that is present can still be null, when its
  // value is NaN.
  if (!t.missing.empty()) j["missing"] = t.missing;
  if (bootstrap) j["p_boot"] = Number(t.pBoot);
  return j;
}

// The rows of Z1 by name: the series, then the restricted terms.
std::vector<std::string> LevelNames(const RankTestResult& result) {
  // The order must match the rows of beta, which these names label in both the text and the JSON.
  // Exogenous series are included here, unlike in ModelledNames: three series and one restricted
  // term give four names.
  std::vector<std::string> names = result.names;
  for (const RankTerm& term : result.model.restricted) names.push_back(term.text);
  return names;
}

std::vector<std::string> ModelledNames(const RankTestResult& result) {
  std::vector<std::string> names;
  for (std::size_t j = 0; j < result.names.size(); ++j) {
    bool exogenous = false;
    // The model holds exogenous series as 0-based columns, so result.names must be in the same
    // order as the data the model was built from. The names left label the rows of alpha and both
    // sides of the covariance.
    for (const int e : result.model.exogenous) exogenous = exogenous || e == static_cast<int>(j);
    if (!exogenous) names.push_back(result.names[j]);
  }
  return names;
}

void AppendMatrix(std::string& out, const std::string& title, const Eigen::MatrixXd& m,
                  const std::vector<std::string>& rows, const std::vector<std::string>& columns) {
  out += title + "\n";
  std::size_t width = 6;
  // The name column is as wide as the longest name, but at least 6 and at most 30 characters.
  // Names are cut to the same 30 below, so width - name.size() cannot wrap below zero.
  for (const std::string& name : rows) width = std::max(width, std::min<std::size_t>(name.size(), 30));
  char buffer[128];
  out += std::string(width + 2, ' ');
  for (const std::string& column : columns) {
    // A column name is cut to 12 characters to match the 12-wide numbers under it; a longer one
    // would push the rest of the header out of line.
    std::snprintf(buffer, sizeof buffer, " %12s", column.substr(0, 12).c_str());
    out += buffer;
  }
  out += "\n";
  for (Eigen::Index i = 0; i < m.rows(); ++i) {
    // Needs a name for each row of the matrix, since the list is indexed without a check.
    const std::string name = rows[static_cast<std::size_t>(i)].substr(0, 30);
    out += "  " + name + std::string(width - name.size(), ' ');
    for (Eigen::Index j = 0; j < m.cols(); ++j) {
      std::snprintf(buffer, sizeof buffer, " %12.6g", m(i, j));
      out += buffer;
    }
    out += "\n";
  }
}

// "name1", "name2", ...: the columns of beta and alpha.
std::vector<std::string> Numbered(const char* name, Eigen::Index count) {
  std::vector<std::string> names;
  for (Eigen::Index j = 0; j < count; ++j) names.push_back(std::string(name).append(std::to_string(j + 1)));
  return names;
}

}  // namespace

int SequentialRank(const std::vector<double>& pValues) {
  for (std::size_t r = 0; r < pValues.size(); ++r) {
    // This test has to come before the comparison: NaN >= 0.05 is false, so a missing p-value
    // would otherwise pass for a rejection. A gap after the stop does no harm: 0.01, 0.20, NaN
    // gives 1, while 0.01, NaN, 0.20 gives -1.
    if (std::isnan(pValues[r])) return -1;
    // A p-value of exactly 0.05 does not reject. For 0.01, 0.03, 0.20 the first two hypotheses are
    // rejected and the rank is 2.
    if (pValues[r] >= 0.05) return static_cast<int>(r);
  }
  return static_cast<int>(pValues.size());
}

std::string RankReportText(const RankTestResult& result) {
  std::string out;
  char line[512];
  const auto add = [&](const std::string& text) { out += text + "\n"; };
  std::string series;
  for (const std::string& name : result.names) series += (series.empty() ? "" : ", ") + name;
  add("Rank test: " + result.source + ", " + std::to_string(result.names.size()) + " series (" + series + "), " +
      std::to_string(result.n) + " observations" +
      (result.timeIndex.empty() ? "" : " (" + result.timeIndex.front() + " to " + result.timeIndex.back() + ")"));
  add("VAR of order K = " + std::to_string(result.model.lags) +
      " in levels as the error-correction model, T = " + std::to_string(result.T));
  // DescribeTerms needs a RankData but reads only its time index, so this one goes without a
  // column name and without values.
  const RankData named{result.names, result.timeIndex, "", {}};
  add("unrestricted terms: " + DescribeTerms(result.model.unrestricted, named));
  add("restricted terms:   " + DescribeTerms(result.model.restricted, named));
  if (!result.model.breakRows.empty()) {
    std::string rows;
    for (const int m : result.model.breakRows) {
      // Each break row stands for K dummies in a row: a break at 101 with K = 2 lists observations
      // 101 and 102.
      for (int k = 0; k < result.model.lags; ++k) rows += (rows.empty() ? "" : ", ") + std::to_string(m + k);
    }
    add("impulse dummies:    observations " + rows + " (the first K of each later sub-sample, conditioned on)");
  }
  if (!result.exogenousNames.empty()) {
    std::string names;
    for (const std::string& name : result.exogenousNames) names += (names.empty() ? "" : ", ") + name;
    add("weakly exogenous:   " + names + " (a partial system of the other series)");
  }
  std::string grid;
  for (const int T : result.lengths) grid.append(grid.empty() ? "" : ",").append(std::to_string(T));
  add("p-values: asymptotic, from the response surfaces of each r's design (N = " + std::to_string(result.N) + ", T " +
      grid + ")" +
      (result.bootstrap > 0 ? "; bootstrap: " + result.bootstrapKind + ", B = " + std::to_string(result.bootstrap) +
                                  ", seed " + std::to_string(result.seed)
                            : ""));
  const bool boot = result.bootstrap > 0;
  for (int statistic = 0; statistic < 2; ++statistic) {
    add("");
    add(statistic == 0 ? "Trace test (H0: rank <= r)" : "Maximum eigenvalue test (H0: rank = r against r + 1)");
    // The widths here must agree with those in the row format below and with the widths given to
    // Fixed. The bootstrap heading has nine characters, the blank plus eight that its figures
    // take.
    std::snprintf(line, sizeof line, "  %-8s %10s %10s %8s %8s %9s %9s %9s%s", "", "eigenvalue",
                  statistic == 0 ? "trace" : "maxeig", "p", "se", "90 %", "95 %", "99 %", boot ? "   p boot" : "");
    add(line);
    for (const RankRow& row : result.rows) {
      const RankStatisticTest& t = statistic == 0 ? row.trace : row.maxeig;
      // The strings behind these c_str() calls are temporaries that live until the end of the full
      // expression, so they outlast the snprintf; taking the pointers out beforehand would leave
      // them dangling.
      std::snprintf(line, sizeof line, "  %-8s %10s %10s %8s %8s %9s %9s %9s%s",
                    ((statistic == 0 ? "r <= " : "r = ") + std::to_string(row.r)).c_str(),
                    Fixed(row.eigenvalue, 5, 10).c_str(), Fixed(t.value, 3, 10).c_str(), Fixed(t.p, 4, 8).c_str(),
                    Fixed(t.se, 4, 8).c_str(), Fixed(t.critical[0], 3, 9).c_str(), Fixed(t.critical[1], 3, 9).c_str(),
                    Fixed(t.critical[2], 3, 9).c_str(),
                    boot ? std::string(" ").append(Fixed(t.pBoot, 4, 8)).c_str() : "");
      add(line);
    }
  }
  // The same reason can apply to both statistics and to several r, so each distinct text is
  // printed once, in the order it first turns up.
  std::vector<std::string> missing;
  for (const RankRow& row : result.rows) {
    for (const RankStatisticTest* t : {&row.trace, &row.maxeig}) {
      if (!t->missing.empty() && std::find(missing.begin(), missing.end(), t->missing) == missing.end()) {
        missing.push_back(t->missing);
      }
    }
  }
  for (const std::string& m : missing) add("n/a: " + m);
  for (const std::string& note : result.notes) add(note);
  add("");
  // An undecided rank ends the report here: beta, alpha and the covariance all depend on the rank
  // chosen.
  if (result.rank < 0) {
    add("rank: not decided (" + result.rankRule + ")");
    return out;
  }
  add("rank: " + std::to_string(result.rank) + " (" + result.rankRule + ")");
  const std::vector<std::string> modelled = ModelledNames(result);
  // At rank 0 there are no cointegrating vectors to show, so only the residual covariance follows.
  if (result.rank > 0) {
    add("");
    AppendMatrix(out,
                 "beta, normalised on the first " + std::to_string(result.rank) +
                     (result.rank == 1 ? " series:" : " series (beta = [I; B]):"),
                 result.estimate.beta, LevelNames(result), Numbered("beta", result.rank));
    AppendMatrix(out, "alpha:", result.estimate.alpha, modelled, Numbered("alpha", result.rank));
  }
  AppendMatrix(out, "residual covariance:", result.estimate.omega, modelled, modelled);
  return out;
}

std::string RankReportCsv(const RankTestResult& result) {
  const bool boot = result.bootstrap > 0;
  std::string out = std::string(RankCsvHeader) + (boot ? RankCsvBootstrapHeader : "") + "\n";
  for (const RankRow& row : result.rows) {
    out += std::to_string(row.r) + "," + Exact(row.eigenvalue);
    // The order of these loops is the column order of RankCsvHeader: r and the eigenvalue, six
    // figures for the trace test, then the same six for the maximum eigenvalue test, 14 fields in
    // all. A bootstrap adds two at the end, in the order of RankCsvBootstrapHeader. Change the
    // headers and this loop together.
    for (const RankStatisticTest* t : {&row.trace, &row.maxeig}) {
      for (const double v : {t->value, t->p, t->se, t->critical[0], t->critical[1], t->critical[2]}) {
        out.append(",").append(Exact(v));
      }
    }
    if (boot) out.append(",").append(Exact(row.trace.pBoot)).append(",").append(Exact(row.maxeig.pBoot));
    out += "\n";
  }
  return out;
}

std::string RankReportJson(const RankTestResult& result) {
  // Both groups start as empty arrays, so a model without terms still has both keys.
  nlohmann::json terms = {{"unrestricted", nlohmann::json::array()}, {"restricted", nlohmann::json::array()}};
  const auto termJson = [](const RankTerm& term) {
    nlohmann::json pieces = nlohmann::json::array();
    for (const auto& piece : term.pieces) pieces.push_back({piece[0], piece[1], piece[2]});
    nlohmann::json j = {{"term", term.text}, {"pieces", pieces}};
    // Present only for broken terms. It is the exact row, whereas the pieces beside it hold the
    // break rounded to a hundredth.
    if (term.breakRow > 0) j["break_observation"] = term.breakRow;
    return j;
  };
  for (const RankTerm& term : result.model.unrestricted) terms["unrestricted"].push_back(termJson(term));
  for (const RankTerm& term : result.model.restricted) terms["restricted"].push_back(termJson(term));
  nlohmann::json dummies = nlohmann::json::array();
  for (const int m : result.model.breakRows) {
    for (int k = 0; k < result.model.lags; ++k) dummies.push_back(m + k);
  }
  const bool boot = result.bootstrap > 0;
  nlohmann::json rows = nlohmann::json::array();
  nlohmann::json eigenvalues = nlohmann::json::array();
  for (const RankRow& row : result.rows) {
    eigenvalues.push_back(Number(row.eigenvalue));
    // The design is looked up by r itself, not by the row's position, so result.designs must hold
    // a text at index r for each row.
    rows.push_back({{"r", row.r},
                    {"dims", row.dims},
                    {"eigenvalue", Number(row.eigenvalue)},
                    {"trace", TestJson(row.trace, boot)},
                    {"maxeig", TestJson(row.maxeig, boot)},
                    {"design", result.designs[static_cast<std::size_t>(row.r)]}});
  }
  // Unlike the text report, the matrices are written whatever the rank, and an undecided rank
  // becomes null instead of -1. The order of the entries here does not reach the output:
  // nlohmann::json sorts the keys of an object by name.
  nlohmann::json doc = {
      {"data", result.source},
      {"series", result.names},
      {"modelled", ModelledNames(result)},
      {"exogenous", result.exogenousNames},
      {"n", result.n},
      {"K", result.model.lags},
      {"T", result.T},
      {"terms", terms},
      {"impulse_dummies", dummies},
      {"eigenvalues", eigenvalues},
      {"tests", rows},
      {"rank", result.rank < 0 ? nlohmann::json(nullptr) : nlohmann::json(result.rank)},
      {"rank_rule", result.rankRule},
      {"beta_rows", LevelNames(result)},
      {"beta", MatrixJson(result.estimate.beta)},
      {"alpha", MatrixJson(result.estimate.alpha)},
      {"covariance", MatrixJson(result.estimate.omega)},
      {"tables", {{"N", result.N}, {"T", result.lengths}, {"file", result.tableFile}}},
      {"notes", result.notes},
  };
  // Only the first and last labels are given, as an array of two; without a time index the key is
  // absent.
  if (!result.timeIndex.empty()) doc["time_index"] = {result.timeIndex.front(), result.timeIndex.back()};
  if (boot) {
    doc["bootstrap"] = {{"B", result.bootstrap}, {"kind", result.bootstrapKind}, {"seed", result.seed}};
  }
  return doc.dump(1) + "\n";
}

}  // namespace mirvo

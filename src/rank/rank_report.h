#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rank/johansen.h"
#include "rank/rank_bootstrap.h"
#include "rank/rank_data.h"
#include "rank/rank_model.h"

namespace mirvo {

// One statistic's test at one r: its value, p-value with standard error and
// the 90, 95 and 99 % critical values, all NaN where no table gives them
// (`missing` then says why).
struct RankStatisticTest {
  double value = 0;
  double p = 0;
  double se = 0;
  std::array<double, 3> critical{};
  bool extrapolated = false;
  std::string missing;
  double pBoot = 0;  // NaN without a bootstrap, or after its stop
};

struct RankRow {
  int r = 0;
  int dims = 0;  // p-r of its design
  double eigenvalue = 0;
  RankStatisticTest trace;
  RankStatisticTest maxeig;
};

// Everything a rank test found, for the report, its CSV and JSON forms and
// the Python result.
struct RankTestResult {
  std::string source;  // the data file, or what the caller names the data
  std::vector<std::string> names;
  std::vector<std::string> timeIndex;
  int n = 0;
  RankModel model;
  std::vector<std::string> exogenousNames;
  int T = 0;
  std::vector<RankRow> rows;
  int rank = 0;
  std::string rankRule;  // how the rank was chosen
  RankEstimate estimate;
  std::vector<std::string> designs;  // the design's job file text at each r's p-r
  std::int32_t N = 0;
  std::vector<int> lengths;  // the tables' grid
  std::string tableFile;
  int bootstrap = 0;
  std::string bootstrapKind;
  std::uint64_t seed = 0;
  std::vector<std::string> notes;
};

// The aligned report: the model, the trace and maximum-eigenvalue tables,
// the rank, beta and alpha.
std::string RankReportText(const RankTestResult& result);

// One line per r under the header RankCsvHeader (and RankCsvBootstrapHeader
// with a bootstrap); empty fields where a figure is not available.
inline constexpr const char* RankCsvHeader =
    "r,eigenvalue,trace,trace_p,trace_se,trace_cv90,trace_cv95,trace_cv99,maxeig,maxeig_p,maxeig_se,maxeig_cv90,"
    "maxeig_cv95,maxeig_cv99";
inline constexpr const char* RankCsvBootstrapHeader = ",trace_p_boot,maxeig_p_boot";
std::string RankReportCsv(const RankTestResult& result);

// Everything: the data, the design, T, K, terms, eigenvalues, tests, beta,
// alpha, the covariance, the seed. Numbers in full precision, null where
// not available.
std::string RankReportJson(const RankTestResult& result);

// The sequential trace test: the first r whose p-value is not below 5 %,
// p_y when every r rejects; -1 when an r before the stop has no p-value.
int SequentialRank(const std::vector<double>& pValues);

}  // namespace mirvo

#include "run/rank_analysis.h"

#include <cinttypes>
#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/error.h"
#include "platform/files/text_files.h"
#include "cluster/shards.h"
#include "tables/fine_quantiles.h"
#include "tables/p_value.h"
#include "tables/table_curve.h"
#include "tables/table_json.h"
#include "rank/johansen.h"
#include "run/table_cell.h"
#include "run/table_sweep.h"

namespace mirvo {
namespace {

constexpr double NotAvailable = std::numeric_limits<double>::quiet_NaN();

// The probabilities of the printed critical values.
constexpr std::array<double, 3> CriticalProbs{0.90, 0.95, 0.99};

// The test of one statistic from its asymptotic distribution.
RankStatisticTest TestFrom(const Table& table, int dims, double value) {
  RankStatisticTest t;
  t.value = value;
  t.p = t.se = t.pBoot = NotAvailable;
  t.critical.fill(NotAvailable);
  QuantileCurve curve;
  std::string source;
  std::string problem;
  if (!CurveAt(table, dims, std::numeric_limits<double>::infinity(), curve, source, problem)) {
    t.missing = problem;
    return t;
  }
  for (std::size_t k = 0; k < CriticalProbs.size(); ++k) {
    // The curve's probabilities are those its order statistics estimate;
    // its places are the fine probabilities'.
    for (std::size_t i = 0; i < curve.values.size() && i < FineProbs().size(); ++i) {
      if (std::abs(FineProbs()[i].p - CriticalProbs[k]) < 1e-9) t.critical[k] = curve.values[i];
    }
  }
  try {
    const PValue p = PValueOf(curve, value);
    t.p = p.p;
    t.se = p.se;
    t.extrapolated = p.extrapolated;
  } catch (const std::exception& e) {
    t.missing = std::string("no p-value from the distribution of p-r ") + std::to_string(dims) + ": " + e.what();
  }
  return t;
}

std::string Hex(std::uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%016" PRIx64, value);
  return buffer;
}

}  // namespace

std::string DefaultRankCache(const char* xdgCacheHome, const char* home) {
  if (xdgCacheHome != nullptr && *xdgCacheHome == '/') return std::string(xdgCacheHome) + "/mirvo";
  if (home != nullptr && *home != '\0') return std::string(home) + "/.cache/mirvo";
  return "";
}

Table CachedDesignTable(const std::string& jobText, const std::vector<int>& dims, const RankTestOptions& options,
                        FileService& files, Clock& clock, std::string& tableFile) {
  // Tables of both statistics, with the cells that hold more unrestricted
  // terms than p-r: the trace-only tables of earlier builds, and their
  // skipped cells, are made again.
  std::string key = "rank-design\n" + options.programVersion + "\n" + jobText + "\nN " + std::to_string(options.N) +
                    "\nstatistics trace maxeig\nsurplus terms regressed out";
  key += "\ndims";
  for (const int d : dims) key.append(" ").append(std::to_string(d));
  key += "\nT";
  for (const int T : options.lengths) key.append(" ").append(std::to_string(T));
  const std::string prefix = options.cacheDirectory + "/design-" + Hex(Fnv1a64(key));
  tableFile = prefix + ".table.json";
  std::string text;
  std::string reason;
  if (ReadWholeFile(files, tableFile, text, reason)) {
    try {
      Table table = TableFromJsonText(text);
      if (table.design.jobFile == jobText && table.dims == dims && table.lengths == options.lengths &&
          table.design.N == options.N && table.programVersion == options.programVersion &&
          HoldsStatistic(table, Statistic::MaxEig)) {
        return table;
      }
    } catch (const TableFileError&) {
      // A damaged table is made again from its cells.
    }
  }
  std::error_code made;
  std::filesystem::create_directories(options.cacheDirectory, made);
  if (made) throw Error::Refused("cannot make the cache \"" + options.cacheDirectory + "\": " + made.message());
  SweepOptions sweep;
  std::string problem;
  sweep.design = ReadTableDesign("RANK", jobText, problem);
  if (!problem.empty()) throw Error::Refused("the design cannot run: " + problem);
  sweep.dims = dims;
  sweep.lengths = options.lengths;
  sweep.N = options.N;
  sweep.workers = options.workers;
  sweep.programVersion = options.programVersion;
  sweep.prefix = prefix;
  sweep.err = options.err;
  sweep.showProgress = options.showProgress;
  sweep.stop = options.stop;
  sweep.statistics = {Statistic::Trace, Statistic::MaxEig};
  if (options.err != nullptr) {
    std::fprintf(options.err, "simulating the null distributions of this design once (N = %d, kept in %s)\n",
                 static_cast<int>(options.N), options.cacheDirectory.c_str());
  }
  return RunSweep(sweep, files, clock);
}

RankTestResult RunRankTest(const RankData& data, const RankTestOptions& options, FileService& files, Clock& clock) {
  std::string caseLetter = options.caseLetter;
  if (caseLetter.empty() && options.unrestricted.empty() && options.restricted.empty()) caseLetter = "C";
  RankTestResult result;
  result.source = options.source;
  result.names = data.names;
  result.timeIndex = data.timeIndex;
  result.n = static_cast<int>(data.values.rows());
  result.model =
      MakeRankModel(data, options.lags, caseLetter, options.unrestricted, options.restricted, options.exogenous);
  for (const int j : result.model.exogenous) result.exogenousNames.push_back(data.names[static_cast<std::size_t>(j)]);
  const RankSystem system = BuildRankSystem(data.values, result.model);
  const JohansenFit fit = FitJohansen(system);
  result.T = system.T;
  result.N = options.N;
  result.lengths = options.lengths;
  const auto py = static_cast<int>(system.Z0.cols());
  if (options.rank > py) {
    throw Error::Refused("--rank " + std::to_string(options.rank) + " is above the " + std::to_string(py) +
                         " modelled series");
  }

  // One table holds the designs of every r: they differ only in p-r.
  std::vector<int> dims;
  for (int d = 1; d <= py; ++d) dims.push_back(d);
  const std::string jobText = DesignJobText(result.model, py, options.N);
  if (options.poll) options.poll();
  const Table both = CachedDesignTable(jobText, dims, options, files, clock, result.tableFile);
  const Table trace = TableOfStatistic(both, Statistic::Trace);
  const Table maxeig = TableOfStatistic(both, Statistic::MaxEig);
  for (int r = 0; r < py; ++r) {
    RankRow row;
    row.r = r;
    row.dims = py - r;
    row.eigenvalue = fit.eigenvalues(r);
    row.trace = TestFrom(trace, row.dims, fit.trace(r));
    row.maxeig = TestFrom(maxeig, row.dims, fit.maxeig(r));
    result.designs.push_back(DesignJobText(result.model, row.dims, options.N));
    result.rows.push_back(row);
  }

  std::vector<double> pValues;
  for (const RankRow& row : result.rows) pValues.push_back(row.trace.p);
  result.rankRule = "sequential trace test at 5 %, asymptotic p-values";
  if (options.bootstrap > 0) {
    BootstrapOptions boot;
    boot.B = options.bootstrap;
    boot.kind = options.bootstrapKind;
    boot.seed = options.seed;
    boot.workers = options.workers;
    std::FILE* err = options.showProgress ? options.err : nullptr;
    boot.progress = [&](int done, int total) {
      if (options.poll) options.poll();
      if (options.stop != nullptr && options.stop->load()) throw SweepStopped{};
      if (err != nullptr && (done % 50 == 0 || done == total)) {
        std::fprintf(err, "\rbootstrap: %d of %d samples", done, total);
        std::fflush(err);
      }
    };
    const BootstrapResult b = BootstrapRankTest(data.values, result.model, system, fit, boot);
    if (err != nullptr) std::fputs("\n", err);
    for (int r = 0; r < py; ++r) {
      result.rows[static_cast<std::size_t>(r)].trace.pBoot = b.traceP[static_cast<std::size_t>(r)];
      result.rows[static_cast<std::size_t>(r)].maxeig.pBoot = b.maxeigP[static_cast<std::size_t>(r)];
      const int failed = b.B - b.valid[static_cast<std::size_t>(r)];
      if (!std::isnan(b.traceP[static_cast<std::size_t>(r)]) && failed > 0) {
        result.notes.push_back("bootstrap, r = " + std::to_string(r) + ": " + std::to_string(failed) +
                               " samples could not be estimated and are left out");
      }
    }
    pValues = b.traceP;
    result.bootstrap = options.bootstrap;
    result.bootstrapKind = options.bootstrapKind == BootstrapKind::Wild ? "wild" : "iid";
    result.seed = options.seed;
    result.rankRule = "sequential trace test at 5 %, bootstrap p-values";
  }
  if (options.rank >= 0) {
    result.rank = options.rank;
    result.rankRule = "given by --rank";
  } else {
    result.rank = SequentialRank(pValues);
    if (result.rank < 0) {
      result.rankRule = "the sequential trace test meets an r without a p-value; give --rank";
      result.estimate = EstimateAtRank(system, fit, 0);
      return result;
    }
  }
  result.estimate = EstimateAtRank(system, fit, result.rank == py ? py : result.rank);
  return result;
}

}  // namespace mirvo

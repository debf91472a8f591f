#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/files/posix_files.h"
#include "platform/files/system_clock.h"
#include "rank/rank_data.h"
#include "rank/rank_report.h"
#include "run/rank_analysis.h"
#include "api/mirvo.h"

namespace mirvo {

RankSeries ReadRankSeries(const std::string& csvText, const std::vector<std::string>& columns) {
  const RankData data = ReadRankData(csvText, columns);
  RankSeries series;
  series.Names = data.names;
  series.TimeIndex = data.timeIndex;
  series.Values.reserve(static_cast<std::size_t>(data.values.size()));
  for (Eigen::Index t = 0; t < data.values.rows(); ++t) {
    for (Eigen::Index j = 0; j < data.values.cols(); ++j) series.Values.push_back(data.values(t, j));
  }
  return series;
}

std::vector<std::string> SplitRankList(const std::string& text) { return SplitList(text); }

std::string DefaultRankCacheDirectory() { return DefaultRankCache(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")); }

RankTestReport RankTestOf(const RankSeries& series, const RankTestRequest& request) {
  const std::size_t p = series.Names.size();
  if (p < 1 || p > static_cast<std::size_t>(MaxRankSeries)) {
    throw Error::Refused("the data have " + std::to_string(p) + " series; a rank test takes 1 to " +
                         std::to_string(MaxRankSeries));
  }
  if (series.Values.size() % p != 0) throw Error::Refused("the values do not fill whole observations");
  const std::size_t n = series.Values.size() / p;
  if (n < 2) throw Error::Refused("the data have fewer than two observations");
  if (!series.TimeIndex.empty() && series.TimeIndex.size() != n) {
    throw Error::Refused("the time index must have one label per observation");
  }
  if (request.N < 1000 || request.N > MaxRepetitions) {
    throw Error::Refused("N = " + std::to_string(request.N) + " lies outside 1000 to 1000000");
  }
  for (const int T : request.Lengths) {
    if (T < MinSampleLength || T > MaxSampleLength) {
      throw Error::Refused("T = " + std::to_string(T) + " lies outside 2 to 800");
    }
  }
  std::vector<int> lengths = request.Lengths;
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  if (lengths.size() < 4) throw Error::Refused("the tables need at least 4 different sample lengths T");
  if (request.Bootstrap < 0)
    throw Error::Refused("the bootstrap needs a number of samples, not " + std::to_string(request.Bootstrap));
  if (request.BootstrapKind != "wild" && request.BootstrapKind != "iid") {
    throw Error::Refused("the bootstrap is wild or iid, not \"" + request.BootstrapKind + "\"");
  }
  RankData data;
  data.names = series.Names;
  data.timeIndex = series.TimeIndex;
  data.values.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(p));
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t j = 0; j < p; ++j) {
      const double value = series.Values[t * p + j];
      if (!std::isfinite(value)) {
        throw Error::Refused("observation " + std::to_string(t + 1) + " of \"" + series.Names[j] +
                             "\" is not a number (missing or infinite)");
      }
      data.values(static_cast<Eigen::Index>(t), static_cast<Eigen::Index>(j)) = value;
    }
  }
  for (Eigen::Index j = 0; j < data.values.cols(); ++j) {
    if ((data.values.col(j).array() == data.values(0, j)).all()) {
      throw Error::Refused("the series \"" + series.Names[static_cast<std::size_t>(j)] + "\" is constant");
    }
  }

  RankTestOptions options;
  options.source = request.Source;
  options.lags = request.Lags;
  options.caseLetter = request.Case;
  options.unrestricted = request.Unrestricted;
  options.restricted = request.Restricted;
  options.exogenous = request.Exogenous;
  options.rank = request.Rank;
  options.N = static_cast<std::int32_t>(request.N);
  options.lengths = lengths;
  options.cacheDirectory = request.CacheDirectory.empty() ? DefaultRankCacheDirectory() : request.CacheDirectory;
  if (options.cacheDirectory.empty()) throw Error::Refused("neither XDG_CACHE_HOME nor HOME is set: give a cache");
  options.programVersion = MIRVO_VERSION;
  options.workers = request.Workers;
  options.bootstrap = request.Bootstrap;
  options.bootstrapKind = request.BootstrapKind == "iid" ? BootstrapKind::Iid : BootstrapKind::Wild;
  options.seed = request.Seed;
  options.err = request.Messages;
  options.showProgress = request.ShowProgress;
  options.poll = request.Poll;
  options.stop = request.Stop;
  PosixFiles files;
  SystemClock clock;
  const RankTestResult result = RunRankTest(data, options, files, clock);
  return {RankReportText(result), RankReportCsv(result), RankReportJson(result)};
}

}  // namespace mirvo

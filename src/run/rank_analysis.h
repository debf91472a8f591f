#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/clock.h"
#include "platform/files/file_service.h"
#include "tables/table_data.h"
#include "rank/rank_bootstrap.h"
#include "rank/rank_data.h"
#include "rank/rank_report.h"

namespace mirvo {

// What a rank test is asked: the model, where its tables come from, the
// bootstrap.
struct RankTestOptions {
  std::string source = "data";  // how the report names the data
  int lags = 2;
  std::string caseLetter;  // empty: the terms alone (case C when none is given)
  std::vector<std::string> unrestricted;
  std::vector<std::string> restricted;
  std::vector<std::string> exogenous;
  int rank = -1;  // -1: the sequential trace test at 5 % decides
  std::int32_t N = 100000;
  std::vector<int> lengths{50, 100, 200, 400, 800};
  std::string cacheDirectory;
  std::string programVersion;
  int workers = 1;
  int bootstrap = 0;
  BootstrapKind bootstrapKind = BootstrapKind::Wild;
  std::uint64_t seed = 1;
  std::FILE* err = nullptr;  // the progress and the first simulation's note
  bool showProgress = false;
  // Heard now and then on the calling thread; throwing stops the test (a
  // termination signal).
  std::function<void()> poll;
  // Set by another thread to stop the test (a caller's interrupt): the
  // sweep keeps the cells done, and RunRankTest ends as SweepStopped.
  const std::atomic<bool>* stop = nullptr;
};

// The cache directory: $XDG_CACHE_HOME/mirvo, else $HOME/.cache/mirvo;
// empty when neither is set.
std::string DefaultRankCache(const char* xdgCacheHome, const char* home);

// The table of a design, kept in `cacheDirectory` under a name made from a
// hash of the design, the grid, N and the program version: read back when
// it is there whole, else made by the sweep of mirvo table, whose cells are
// kept beside it and resumed after an interruption.
Table CachedDesignTable(const std::string& jobText, const std::vector<int>& dims, const RankTestOptions& options,
                        FileService& files, Clock& clock, std::string& tableFile);

// The whole test: the model, the regression, for each r the design's table
// and p-values, the bootstrap where asked, the rank and its estimates.
// Error::Refused with the reason for data or a model that cannot be
// estimated.
RankTestResult RunRankTest(const RankData& data, const RankTestOptions& options, FileService& files, Clock& clock);

}  // namespace mirvo

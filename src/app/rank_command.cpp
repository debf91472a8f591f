#include "app/rank_command.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>

#include <CLI/CLI.hpp>

#include "platform/error.h"
#include "platform/files/text_files.h"
#include "platform/number_text.h"
#include "platform/terminal/terminal_guard.h"
#include "api/mirvo.h"
#include "app/subcommand_words.h"

namespace mirvo {
namespace {

// A data file of 17 series and a million observations is some 200 MB; a
// rank test has no use for more.
constexpr std::size_t LargestDataFile = std::size_t{256} << 20;

const char* const RankDescription =
    "Tests the cointegration rank of the series in DATA, a CSV file with a header row: a\n"
    "first column named date, time, obs or period, or one that is not numeric (1990Q1),\n"
    "is the time index; the others are the series, or those of --columns. The model is\n"
    "the VAR of order K in levels (--lags K, default 2: K - 1 lagged differences, the K\n"
    "of urca's ca.jo; statsmodels' k_ar_diff is K - 1) as the error-correction model,\n"
    "T = n - K, with unrestricted terms beside the lagged differences and restricted\n"
    "ones beside the lagged levels. A TERM is constant, linear, broken_constant@AT,\n"
    "broken_linear@AT (AT a fraction of the sample, or the time index's label of the\n"
    "first observation after the break) or pieces (y1,x2,y2)(y1,x2,y2)... as a job\n"
    "file's drift function. With breaks, the first K observations of each later\n"
    "sub-sample get impulse dummies. --exogenous names weakly exogenous series: the\n"
    "model of the others, conditional on their differences (a partial system).\n\n"
    "--case names the standard models: A no terms; B a restricted constant; C an\n"
    "unrestricted constant (the default when no term is given); D an unrestricted\n"
    "constant and a restricted trend; E an unrestricted constant and trend. statsmodels'\n"
    "coint_johansen det_order -1 and 0 are A and C; its det_order 1 is not E (it\n"
    "detrends the data first). urca's ca.jo ecdet none, const and trend are C, B and D.\n\n"
    "For each r, the trace and maximum-eigenvalue statistics get asymptotic p-values,\n"
    "with their standard errors, and 90/95/99 % critical values from the response\n"
    "surfaces of the design with p-r = p - r and the same terms (the impulse dummies\n"
    "left out), simulated once and kept in the cache ($XDG_CACHE_HOME/mirvo, else\n"
    "~/.cache/mirvo, or --cache DIR). --bootstrap B adds the bootstrap p-values of\n"
    "Cavaliere, Rahbek and Taylor, r = 0, 1, ... up to the first not rejected at 5 %.\n"
    "The rank is the sequential trace test's at 5 % (bootstrap p-values where asked),\n"
    "or --rank R; beta is normalised on the first r series.";

// A job's limits: T from 2 to 800; N from 1000 on (a table of fewer
// repetitions has no tail to read p-values from) to 1,000,000; at most 256
// threads.
struct RankArguments {
  std::string data;
  std::string columns;
  int lags = 2;
  std::string caseLetter;
  std::string unrestricted;
  std::string restricted;
  std::string exogenous;
  int rank = -1;
  std::int32_t N = 100000;
  std::string lengths = "50,100,200,400,800";
  std::string cache;
  int bootstrap = 0;
  std::string bootstrapKind = "wild";
  std::uint64_t seed = 1;
  int threads = 0;
  bool csv = false;
  bool json = false;
};

void AddRankOptions(CLI::App& app, RankArguments& a) {
  app.add_option("DATA", a.data, "the CSV file of the series")->required();
  app.add_option("--columns", a.columns, "the series to test, e.g. a,b,c (default: every one)");
  app.add_option("--lags", a.lags, "K, the VAR's order in levels (default 2)")->check(CLI::Range(1, 50));
  app.add_option("--case", a.caseLetter, "A, B, C, D or E: the standard terms (default C without terms)");
  app.add_option("--unrestricted", a.unrestricted, "unrestricted terms TERM,... beside the lagged differences");
  app.add_option("--restricted", a.restricted, "restricted terms TERM,... in the cointegrating relations");
  app.add_option("--exogenous", a.exogenous, "weakly exogenous series, e.g. d,e");
  app.add_option("--rank", a.rank, "the rank whose beta and alpha are shown (default: the sequential test's)")
      ->check(CLI::Range(0, 17));
  app.add_option("--N", a.N, "repetitions of each table cell (default 100000)")->check(CLI::Range(1000, 1000000));
  app.add_option("--T", a.lengths, "the tables' sample lengths, at least 4 (default 50,100,200,400,800)");
  app.add_option("--cache", a.cache, "the directory of the kept tables");
  app.add_option("--bootstrap", a.bootstrap, "B bootstrap samples for each r (e.g. 999)")
      ->check(CLI::Range(1, 1000000));
  app.add_option("--bootstrap-kind", a.bootstrapKind, "wild (Rademacher weights, the default) or iid")
      ->check(CLI::IsMember({"wild", "iid"}));
  app.add_option("--seed", a.seed, "the bootstrap's seed (default 1)");
  app.add_option("--threads", a.threads, "use at most K threads (default: MIRVO_THREADS, else every core)")
      ->check(CLI::Range(1, 256));
  auto* json = app.add_flag("--json", a.json, "print everything as JSON");
  app.add_flag("--csv", a.csv, "print one CSV row per r")->excludes(json);
}

}  // namespace

std::string RankHelpText() {
  CLI::App app(RankDescription, "mirvo rank");
  RankArguments a;
  AddRankOptions(app, a);
  return app.help();
}

int RunRankCommand(const std::vector<std::string>& args, FileService& files, std::FILE* out, std::FILE* err,
                   bool errIsTerminal) {
  CLI::App app(RankDescription, "mirvo rank");
  RankArguments a;
  AddRankOptions(app, a);
  if (const auto ended = ParseSubcommandWords(app, args, "mirvo rank", out, err)) return *ended;
  const auto usage = [&](const std::string& problem) { return WrongCommandLine("mirvo rank", problem, err); };

  RankTestRequest request;
  request.Lengths.clear();
  for (const std::string& item : SplitRankList(a.lengths)) {
    int T = 0;
    if (!ParseInteger(item, T) || T < 2 || T > 800) {
      return usage("--T: \"" + item + "\" is no sample length from 2 to 800");
    }
    request.Lengths.push_back(T);
  }
  std::sort(request.Lengths.begin(), request.Lengths.end());
  request.Lengths.erase(std::unique(request.Lengths.begin(), request.Lengths.end()), request.Lengths.end());
  if (request.Lengths.size() < 4) return usage("--T: the response surfaces need at least 4 sample lengths");
  request.CacheDirectory = a.cache.empty() ? DefaultRankCacheDirectory() : a.cache;
  if (request.CacheDirectory.empty()) return usage("neither XDG_CACHE_HOME nor HOME is set: give --cache DIR");
  request.Source = a.data;
  request.Lags = a.lags;
  request.Case = a.caseLetter;
  request.Unrestricted = SplitRankList(a.unrestricted);
  request.Restricted = SplitRankList(a.restricted);
  request.Exogenous = SplitRankList(a.exogenous);
  request.Rank = a.rank;
  request.N = a.N;
  request.Workers = WorkerCount(a.threads > 0 ? std::optional<int>(a.threads) : std::nullopt);
  request.Bootstrap = a.bootstrap;
  request.BootstrapKind = a.bootstrapKind;
  request.Seed = a.seed;
  request.Messages = err;
  request.ShowProgress = errIsTerminal;
  request.Poll = [] { EndOnTerminationSignal(); };

  std::string text;
  std::string reason;
  if (!ReadWholeFile(files, a.data, text, reason, LargestDataFile)) {
    std::fprintf(err, "mirvo rank: the data file \"%s\" cannot be read: %s\n", a.data.c_str(), reason.c_str());
    return 1;
  }
  try {
    const RankTestReport report = RankTestOf(ReadRankSeries(text, SplitRankList(a.columns)), request);
    std::fputs((a.json ? report.Json : a.csv ? report.Csv : report.Text).c_str(), out);
  } catch (const Error& e) {
    // A run-time error (a full disk under the cache) ends as every command's.
    if (e.Kind() == ErrorKind::RunTime) throw;
    std::fprintf(err, "mirvo rank: %s: %s\n", a.data.c_str(), e.Message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace mirvo

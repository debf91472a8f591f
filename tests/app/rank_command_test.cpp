/*
 * Runs RunRankCommand inside the test process and checks its exit code and the text on its two
 * output streams. The fixture writes one simulated CSV file and keeps one cache directory for the
 * suite; its Rank helper fills in a small simulation design and passes the arguments through
 * Capture, which returns code and text as an Outcome. Refusals come first: code 2 for the command
 * line, code 1 for data and models. The other tests read the CSV, JSON and plain report forms, and
 * one hands the table file named in the JSON to RunPValueCommand to compare p-values.
 */
#include "app/rank_command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/files/posix_files.h"
#include "platform/files/text_files.h"
#include "app/pvalue_command.h"
#include "support/captured_text.h"
#include "support/rank_series.h"

namespace mirvo {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// The command runs while the first member is being initialised, so it has finished before either
// stream is read back. The streams are closed only after their text has been copied.
template <typename Command>
Outcome Capture(Command command) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Outcome o{command(out, err), "", ""};
  o.out = ContentsOf(out);
  o.err = ContentsOf(err);
  std::fclose(out);
  std::fclose(err);
  return o;
}

// A directory for the data files and one cache for the whole suite, so that
// each small design's table is simulated once.
class RankCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's directory.
    // Whatever an earlier process with the same id left is removed first, so the cache starts
    // empty.
    dir_ = fs::temp_directory_path() / ("mirvo-rank-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    PosixFiles files;
    // The tests rely on this shape: 120 quarterly observations of s1, s2 and s3, from 1990Q1 to
    // 2019Q4.
    WriteFileReplacing(files, (dir_ / "three.csv").string(), SeriesCsv(SimulatedSeries(120, 3, 17), true));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string Path(const std::string& name) { return (dir_ / name).string(); }
  // The command on a small grid at a small N, into the suite's cache.
  static Outcome Rank(std::vector<std::string> args) {
    // A default is added only where the test has not named the option itself. With "--T",
    // "50,100,200" in args the three lengths stay as given, which is how the refusal of fewer than
    // four is reached.
    for (const auto& [option, value] : {std::pair{"--N", "1000"}, {"--T", "50,100,200,400"}, {"--threads", "4"}}) {
      if (std::find(args.begin(), args.end(), option) != args.end()) continue;
      args.emplace_back(option);
      args.emplace_back(value);
    }
    args.emplace_back("--cache");
    args.push_back(Path("cache"));
    return Capture([&](std::FILE* out, std::FILE* err) {
      PosixFiles files;
      return RunRankCommand(args, files, out, err, false);
    });
  }
  static fs::path dir_;
};
fs::path RankCommand::dir_;

TEST_F(RankCommand, RefusesAWrongCommandLineWithCode2) {
  // Each message is a fragment that stderr must contain, not the whole text.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--lags", "0", Path("three.csv")}, "--lags"},
      {{Path("three.csv"), "--T", "50,100,200"}, "at least 4 sample lengths"},
      {{Path("three.csv"), "--T", "50,100,200,900"}, "--T"},
      {{Path("three.csv"), "--bootstrap-kind", "pairs"}, "--bootstrap-kind"},
      {{Path("three.csv"), "--csv", "--json"}, "excludes"},
      {{Path("three.csv"), "--rank", "x"}, "--rank"},
  };
  for (const auto& c : cases) {
    const Outcome o = Rank(c.args);
    EXPECT_EQ(o.code, 2) << c.message << "\n" << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("mirvo rank --help"), std::string::npos) << o.err;
    // A refusal leaves stdout empty, so a reader of the output cannot take it for a result.
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(RankCommand, RefusesDataAndModelsItCannotEstimateWithCode1) {
  PosixFiles files;
  WriteFileReplacing(files, Path("na.csv"), "date,a,b\n1990Q1,1,2\n1990Q2,NA,3\n1990Q3,2,5\n");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{Path("missing.csv")}, "cannot be read"},
      {{Path("na.csv")}, "line 3, column \"a\": the value is NA"},
      {{Path("three.csv"), "--unrestricted", "quadratic"}, "unknown term \"quadratic\""},
      {{Path("three.csv"), "--restricted", "broken_linear@2100Q1"}, "neither a fraction"},
      {{Path("three.csv"), "--exogenous", "s1,s2,s3"}, "leaves no series"},
      {{Path("three.csv"), "--columns", "s1,s9"}, "no column \"s9\""},
      {{Path("three.csv"), "--lags", "40"}, "needs more observations"},
      {{Path("three.csv"), "--rank", "4"}, "above the 3 modelled series"},
  };
  for (const auto& c : cases) {
    const Outcome o = Rank(c.args);
    EXPECT_EQ(o.code, 1) << c.message << "\n" << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(RankCommand, CsvRowsPerRankAndASecondRunFromTheCache) {
  // Case D is asked for only in this test, so the cache cannot hold its table yet and the first
  // run has to simulate.
  const Outcome first = Rank({Path("three.csv"), "--csv", "--case", "D"});
  ASSERT_EQ(first.code, 0) << first.err;
  const std::string header =
      "r,eigenvalue,trace,trace_p,trace_se,trace_cv90,trace_cv95,trace_cv99,maxeig,maxeig_p,maxeig_se,maxeig_cv90,"
      "maxeig_cv95,maxeig_cv99\n";
  ASSERT_EQ(first.out.substr(0, header.size()), header);
  // Four line ends: the header and one row each for r = 0, 1 and 2.
  EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 4);
  // The match begins at the header's own line end, at index size - 1, so the row for r = 0 follows
  // the header directly.
  EXPECT_EQ(first.out.find("\n0,"), header.size() - 1);
  EXPECT_NE(first.err.find("simulating the null distributions"), std::string::npos) << first.err;
  const Outcome second = Rank({Path("three.csv"), "--csv", "--case", "D"});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  // An empty stderr means that the simulation notice did not appear again: the table came from the
  // cache.
  EXPECT_EQ(second.err, "");
}

// The p-values read the design's own table: they are those of mirvo pvalue
// on the cached table file, and below 5 % exactly where the statistic is
// above the printed 95 % value (up to the standard error).
TEST_F(RankCommand, PValuesAgreeWithTheCriticalValuesAndWithPValue) {
  const Outcome o =
      Rank({Path("three.csv"), "--json", "--unrestricted", "constant", "--restricted", "broken_linear@1995Q1"});
  ASSERT_EQ(o.code, 0) << o.err;
  const nlohmann::json doc = nlohmann::json::parse(o.out);
  // 120 observations less the 2 used up as lags.
  EXPECT_EQ(doc["T"], 118);
  // 1995Q1 is 20 quarters after 1990Q1, which makes it observation 21; the dummies stand at it and
  // at the next one.
  EXPECT_EQ(doc["impulse_dummies"], nlohmann::json::parse("[21, 22]"));
  const std::string table = doc["tables"]["file"];
  ASSERT_EQ(doc["tests"].size(), 3u);
  for (const auto& test : doc["tests"]) {
    for (const char* statistic : {"trace", "maxeig"}) {
      const auto& t = test[statistic];
      const double stat = t["value"];
      const double p = t["p"];
      const double se = t["se"];
      const double cv95 = t["cv95"];
      // Close to 5 % simulation error may put the p-value and the critical value on different
      // sides. With se = 0.002, p between 0.044 and 0.056 is not compared.
      if (std::abs(p - 0.05) > 3 * se) {
        EXPECT_EQ(p<0.05, stat> cv95) << test.dump();
      }
      char text[64];
      // Seventeen significant digits bring a double back unchanged from text, so both commands
      // look up the same statistic.
      std::snprintf(text, sizeof text, "%.17g", stat);
      const int dims = test["dims"];
      const Outcome pv = Capture([&](std::FILE* out, std::FILE* err) {
        PosixFiles files;
        return RunPValueCommand({table, text, "--dims", std::to_string(dims), "--statistic", statistic, "--json"},
                                files, out, err);
      });
      ASSERT_EQ(pv.code, 0) << pv.err;
      const nlohmann::json answer = nlohmann::json::parse(pv.out)["results"][0];
      EXPECT_DOUBLE_EQ(answer["p"].get<double>(), p) << statistic << " " << test.dump();
      EXPECT_DOUBLE_EQ(answer["se"].get<double>(), se) << statistic << " " << test.dump();
    }
  }
  // The maximum-eigenvalue test at p-r = 1 is the trace test.
  const auto& last = doc["tests"][2];
  EXPECT_EQ(last["maxeig"]["p"], last["trace"]["p"]);
}

// Case E has two unrestricted terms: at p-r = 1 the table's cell regresses
// the surplus out instead of refusing it, so every r has its p-value.
TEST_F(RankCommand, CaseEHasPValuesDownToPr1) {
  const Outcome o = Rank({Path("three.csv"), "--json", "--case", "E"});
  ASSERT_EQ(o.code, 0) << o.err;
  const nlohmann::json doc = nlohmann::json::parse(o.out);
  for (const auto& test : doc["tests"]) {
    EXPECT_TRUE(test["trace"]["p"].is_number()) << test.dump();
    EXPECT_TRUE(test["maxeig"]["p"].is_number()) << test.dump();
  }
}

TEST_F(RankCommand, TheReportNamesTheModelAndTheRank) {
  // The fraction 0.5 of 120 observations puts 60 before the break, so it starts at observation 61,
  // which is 2005Q1. No bootstrap kind is given, so "wild" in the report is the default.
  const Outcome o =
      Rank({Path("three.csv"), "--restricted", "broken_linear@0.5", "--case", "C", "--bootstrap", "19", "--seed", "5"});
  ASSERT_EQ(o.code, 0) << o.err;
  for (const char* line :
       {"Rank test: ", "3 series (s1, s2, s3), 120 observations (1990Q1 to 2019Q4)",
        "VAR of order K = 2 in levels as the error-correction model, T = 118", "unrestricted terms: constant",
        "restricted terms:   broken_linear@0.5 (from observation 61, 2005Q1)",
        "impulse dummies:    observations 61, 62", "bootstrap: wild, B = 19, seed 5", "p boot",
        "rank: ", "bootstrap p-values", "beta, normalised on the first 1 series", "alpha:"}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
  }
}

}  // namespace
}  // namespace mirvo

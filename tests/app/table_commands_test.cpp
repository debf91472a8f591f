#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/posix_files.h"
#include "platform/files/system_clock.h"
#include "run/table_sweep.h"
#include "app/pvalue_command.h"
#include "app/table_command.h"
#include "support/captured_text.h"
#include "support/golden_file.h"
#include "support/job_builders.h"

namespace mirvo {
namespace {

namespace fs = std::filesystem;

TEST(ParseNumberList, TakesRangesAndListsAndRefusesTheRest) {
  const struct {
    const char* text;
    std::vector<int> numbers;
  } cases[] = {
      {"1-12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"5", {5}},
      {"3,1,2", {1, 2, 3}},
      {"1-3,6,2", {1, 2, 3, 6}},
      {"", {}},
      {"1-", {}},
      {"-3", {}},
      {"a", {}},
      {"3-1", {}},
      {"1,,2", {}},
      {"0-3", {}},  // outside 1 to 17
      {"1-18", {}},
      {" 1", {}},
      {"1.5", {}},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_EQ(ParseNumberList(c.text, 1, 17, problem), c.numbers) << "\"" << c.text << "\"";
    EXPECT_EQ(problem.empty(), !c.numbers.empty()) << "\"" << c.text << "\"";
  }
}

// The commands read and write the current directory: each test has one.
class CommandDirectory : public ::testing::Test {
 protected:
  static void Write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(testing::WriteFileBytes(name, text)) << name;
  }
  static Outcome Table(const std::vector<std::string>& args) {
    return Captured([&](std::FILE* out, std::FILE* err) {
      PosixFiles files;
      SystemClock clock;
      return RunTableCommand(args, files, clock, out, err, false);
    });
  }
  static Outcome PValue(const std::vector<std::string>& args) {
    return Captured([&](std::FILE* out, std::FILE* err) {
      PosixFiles files;
      return RunPValueCommand(args, files, out, err);
    });
  }
  testing::WorkingTempDir dir_;
};

TEST_F(CommandDirectory, TableAndPValueFromTheCommandLine) {
  JobSpec job;
  job.UnResCount = 1;
  job.UnRes(1) = Drift({{100, 100, 100}});
  job.N = 2000;
  Write("CONST.IN", JobFileOf(job));
  // The job file is found in any case, as mirvo run finds it; the files take
  // the name as given.
  const Outcome table = Table({"const.in", "--dims", "1-2", "--T", "30,40,60,80", "--threads", "3"});
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_EQ(table.out, "const.table.md, const.table.csv and const.table.json written: 8 cells, 0 skipped\n");
  for (const char* file : {"const.table.md", "const.table.csv", "const.table.json", "const.cells/d2-T80.json"}) {
    EXPECT_TRUE(fs::exists(file)) << file;
  }

  const Outcome csv = PValue({"const", "3.84", "0.5", "1e3", "--dims", "1", "--T", "40", "--csv", "--cell"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "stat,p,se,method");
  EXPECT_NE(csv.out.find("\n3.84,"), std::string::npos);
  EXPECT_NE(csv.out.find(",cell-fit\n"), std::string::npos);
  EXPECT_NE(csv.out.find("\n1000,"), std::string::npos);
  EXPECT_NE(csv.out.find(",cell-tail\n"), std::string::npos);
  // Without --cell a sample length of the grid reads the surfaces, as every
  // other T does; outside the grid they are extrapolated, and it says so.
  const struct {
    const char* T;
    const char* method;
    bool warned;
  } readings[] = {{"40", ",surface-fit\n", false},
                  {"55.5", ",surface-fit\n", false},
                  {"25", "+extrapolated-T\n", true},
                  {"1000", ",surface-fit+extrapolated-T\n", true}};
  for (const auto& r : readings) {
    const Outcome at = PValue({"const", "3.84", "--dims", "1", "--T", r.T, "--csv"});
    ASSERT_EQ(at.code, 0) << at.err;
    EXPECT_NE(at.out.find(r.method), std::string::npos) << r.T << ": " << at.out;
    EXPECT_EQ(at.err.find("extrapolated-T") != std::string::npos, r.warned) << r.T << ": " << at.err;
  }
  const Outcome asymptotic = PValue({"const.table.json", "3.84", "--dims", "1", "--json"});
  ASSERT_EQ(asymptotic.code, 0) << asymptotic.err;
  EXPECT_NE(asymptotic.out.find("\"method\": \"surface-fit\""), std::string::npos);
  EXPECT_NE(asymptotic.out.find("\"T\": \"inf\""), std::string::npos);
}

TEST_F(CommandDirectory, TheStatisticOptionChoosesWhatTheTableHoldsAndWhatPValuesRead) {
  JobSpec job;
  job.UnResCount = 1;
  job.UnRes(1) = Drift({{100, 100, 100}});
  job.N = 1500;
  Write("TWO.IN", JobFileOf(job));
  const Outcome both = Table({"TWO", "--dims", "2", "--T", "40", "--threads", "2"});
  ASSERT_EQ(both.code, 0) << both.err;
  const Outcome trace = Table({"TWO", "--dims", "2", "--T", "40", "--statistic", "trace", "--out", "TRACE"});
  ASSERT_EQ(trace.code, 0) << trace.err;
  // The trace is the default; the maximum eigenvalue, of the same
  // repetitions, is smaller, so the same statistic is further out in it.
  const Outcome ofTrace = PValue({"TWO", "12.5", "--dims", "2", "--json"});
  const Outcome ofMaxEig = PValue({"TWO", "12.5", "--dims", "2", "--statistic", "maxeig", "--json"});
  ASSERT_EQ(ofTrace.code, 0) << ofTrace.err;
  ASSERT_EQ(ofMaxEig.code, 0) << ofMaxEig.err;
  EXPECT_NE(ofTrace.out.find("\"statistic\": \"trace\""), std::string::npos) << ofTrace.out;
  EXPECT_NE(ofMaxEig.out.find("\"statistic\": \"maxeig\""), std::string::npos) << ofMaxEig.out;
  const auto pOf = [](const std::string& text) { return std::stod(text.substr(text.find("\"p\": ") + 5)); };
  EXPECT_LT(pOf(ofMaxEig.out), pOf(ofTrace.out));
  EXPECT_EQ(pOf(PValue({"TRACE", "12.5", "--dims", "2", "--json"}).out), pOf(ofTrace.out))
      << "a table of the trace alone holds the same trace";
  const Outcome missing = PValue({"TRACE", "12.5", "--dims", "2", "--statistic", "maxeig"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("holds the trace statistic only"), std::string::npos) << missing.err;
  EXPECT_EQ(Table({"TWO", "--statistic", "lambda"}).code, 2);
  EXPECT_EQ(PValue({"TWO", "1", "--dims", "2", "--statistic", "both"}).code, 2);
}

// --out names files in a directory that is there, never made on the way,
// and a name that cannot name a file is refused; names are shown with their
// control characters escaped.
TEST_F(CommandDirectory, OutNeedsItsDirectoryAndAFileName) {
  Write("D.IN", JobFileOf(200, 20));
  struct Case {
    std::string out;
    int code;
    std::string line;  // on standard error for a refusal, on standard output else
  };
  const Case cases[] = {
      {"nosuchdir/x", 2,
       "mirvo table: --out: the directory \"nosuchdir/\" of the prefix \"nosuchdir/x\" is not there\n"},
      {"/nosuchdir-of-mirvo/x", 2,
       "mirvo table: --out: the directory \"/nosuchdir-of-mirvo/\" of the prefix \"/nosuchdir-of-mirvo/x\" is not "
       "there\n"},
      {"", 2, "mirvo table: --out: the prefix \"\" of the table files names no file\n"},
      {"sub/", 2, "mirvo table: --out: the prefix \"sub/\" of the table files names no file\n"},
      {".", 2, "mirvo table: --out: the prefix \".\" of the table files names no file\n"},
      {"a\x1b[2Jb\nc", 0,
       "a\\033[2Jb\\nc.table.md, a\\033[2Jb\\nc.table.csv and a\\033[2Jb\\nc.table.json written: 1 cells, 0 "
       "skipped, no response surface\n"},
  };
  fs::create_directory("sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const Outcome table = Table({"D", "--out", c.out});
    EXPECT_EQ(table.code, c.code);
    const std::string& line = c.code == 0 ? table.out : table.err;
    EXPECT_EQ(line.substr(0, line.find("Try")), c.line);
  }
  EXPECT_FALSE(fs::exists("nosuchdir"));
  EXPECT_FALSE(fs::exists("..table.json"));
  EXPECT_TRUE(fs::exists("a\x1b[2Jb\nc.table.json"));
}

// A table with one digit changed is named as damaged, never read.
TEST_F(CommandDirectory, PValueNamesATableWhoseChecksumDoesNotMatch) {
  Write("D.IN", JobFileOf(300, 20));
  ASSERT_EQ(Table({"D", "--T", "20,30"}).code, 0);
  std::string text = testing::ReadFileBytes("D.table.json");
  const std::size_t digit = text.find("0.", text.find("\"cells\"")) + 2;
  text[digit] = text[digit] == '9' ? '1' : static_cast<char>(text[digit] + 1);
  Write("D.table.json", text);
  const Outcome p = PValue({"D", "3.84", "--dims", "1", "--T", "20"});
  EXPECT_EQ(p.code, 1);
  EXPECT_EQ(p.err,
            "mirvo pvalue: the table \"D.table.json\" is damaged: its checksum does not match its content: it was "
            "changed or damaged after it was written\n");
}

TEST_F(CommandDirectory, WrongCommandLinesGetAClearLineAndCodeTwo) {
  Write("SIM.IN", JobFileOf(100, 50));
  const struct {
    std::vector<std::string> args;
    const char* message;
  } tableCases[] = {
      {{}, "DESIGN is required"},
      {{"SIM", "--N", "0"}, "--N"},
      {{"SIM", "--dims", "x"}, "--dims: \"x\" is no list"},
      {{"SIM", "--T", "1,50"}, "--T: \"1,50\" goes outside 2 to 800"},
      {{"SIM", "--threads", "many"}, "--threads"},
      {{"SIM", "--colour"}, "--colour"},
      {{"dir/SIM"}, "give the name of a job file in the current directory"},
      {{"SIM", "--terms", "5"}, "--terms"},
      {{"SIM", "--seed", "-1"}, "--seed"},
      {{"SIM", "--seed", "7"}, "has a fixed start (seed 0); --seed is for a design that starts from the clock"},
  };
  for (const auto& c : tableCases) {
    const Outcome o = Table(c.args);
    EXPECT_EQ(o.code, 2) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Try \"mirvo table --help\"."), std::string::npos) << o.err;
  }
  const Outcome missing = Table({"NOPE"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("\"NOPE.IN\" cannot be read"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists("SIM.cells"));
}

TEST_F(CommandDirectory, PValueRefusesBadStatisticsAndDamagedTables) {
  Write("BAD.table.json", "{\"format\": \"mirvo-table\", \"format_version\": 1");
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"BAD", "1.5"}, 2, "--dims is required"},
      {{"BAD", "--dims", "1"}, 2, "STAT is required"},
      {{"BAD", "abc", "--dims", "1"}, 2, "STAT \"abc\" is not a number"},
      {{"BAD", "1.5x", "--dims", "1"}, 2, "STAT \"1.5x\" is not a number"},
      {{"BAD", "nan", "--dims", "1"}, 2, "STAT \"nan\" is not a number"},
      {{"BAD", "1", "--dims", "1", "--json", "--csv"}, 2, "excludes"},
      {{"BAD", "1", "--dims", "1", "--T", "x"}, 2, "neither a sample length"},
      {{"BAD", "1", "--dims", "1"}, 1, "the table \"BAD.table.json\" is damaged"},
      {{"NONE", "1", "--dims", "1"}, 1, "the table \"NONE.table.json\" cannot be read"},
  };
  for (const auto& c : cases) {
    const Outcome o = PValue(c.args);
    EXPECT_EQ(o.code, c.code) << c.message << ": " << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
}

TEST(CommandHelp, NamesEveryOption) {
  const std::string table = TableHelpText();
  for (const char* option :
       {"DESIGN", "--dims", "--T", "--N", "--threads", "--out", "--keep-values", "--terms", "--seed"}) {
    EXPECT_NE(table.find(option), std::string::npos) << option;
  }
  const std::string pvalue = PValueHelpText();
  for (const char* option : {"TABLE", "STAT", "--dims", "--T", "--json", "--csv", "--cell"}) {
    EXPECT_NE(pvalue.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace mirvo

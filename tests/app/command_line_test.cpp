#include "app/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

// The dispatcher hands a subcommand's words on untouched, in order; the
// program's own options stand alone.
TEST(ParseCommandLine, HandsSubcommandsTheirWordsAsTheyStand) {
  struct Case {
    std::vector<std::string> args;
    CommandKind kind;
    std::vector<std::string> arguments;
    std::vector<std::string> names;
    std::string problem;
    bool plot = false;
  };
  const Case cases[] = {
      {{"table", "SIM", "--dims", "1-3", "--T=50,100"},
       CommandKind::Table,
       {"SIM", "--dims", "1-3", "--T=50,100"},
       {},
       ""},
      {{"table"}, CommandKind::Table, {}, {}, ""},
      {{"table", "--help"}, CommandKind::Table, {"--help"}, {}, ""},
      {{"pvalue", "T", "--", "-1.5", "--dims", "2"}, CommandKind::PValue, {"T", "--", "-1.5", "--dims", "2"}, {}, ""},
      {{"pvalue", "--version"}, CommandKind::PValue, {"--version"}, {}, ""},
      {{"plot", "BT", "--dims", "2", "--out", "a.svg"},
       CommandKind::Plot,
       {"BT", "--dims", "2", "--out", "a.svg"},
       {},
       ""},
      // --plot anywhere among the names of run, which then takes one.
      {{"run", "--plot", "A", "--threads", "2"}, CommandKind::Run, {}, {"A"}, "", true},
      {{"run", "A", "B", "--plot"},
       CommandKind::Invalid,
       {},
       {"A", "B"},
       "--plot draws the values of one job: give one NAME",
       true},
      {{"run", "--plot"}, CommandKind::Invalid, {}, {}, "run needs the name of at least one job file", true},
      // Every word of run but --threads is a job name, "--" too.
      {{"run", "--", "A"}, CommandKind::Run, {}, {"--", "A"}, ""},
      {{"run", "--version", "table"}, CommandKind::Run, {}, {"--version", "table"}, ""},
      {{"--help", "run"}, CommandKind::Invalid, {}, {}, "\"--help\" takes no further arguments"},
      {{"-h", "table"}, CommandKind::Invalid, {}, {}, "\"-h\" takes no further arguments"},
      {{"--bogus", "run", "A"}, CommandKind::Invalid, {}, {}, "unknown argument \"--bogus\""},
      {{"tables"}, CommandKind::Invalid, {}, {}, "unknown argument \"tables\""},
      {{"Table", "SIM"}, CommandKind::Invalid, {}, {}, "unknown argument \"Table\""},
  };
  for (const Case& c : cases) {
    const Command command = ParseCommandLine(c.args);
    std::string row;
    for (const std::string& arg : c.args) row += arg + " ";
    EXPECT_EQ(command.kind, c.kind) << row;
    EXPECT_EQ(command.arguments, c.arguments) << row;
    EXPECT_EQ(command.names, c.names) << row;
    EXPECT_EQ(command.problem, c.problem) << row;
    EXPECT_EQ(command.plot, c.plot) << row;
  }
}

TEST(HelpText, ListsEveryCommand) {
  const std::string help = HelpText();
  for (const Subcommand& s : Subcommands()) {
    EXPECT_NE(help.find("mirvo " + std::string(s.name) + " "), std::string::npos) << s.name;
  }
  for (const char* option : {"--help", "--version", "--key-test"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace mirvo

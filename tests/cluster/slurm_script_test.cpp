#include "cluster/slurm_script.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/golden_file.h"

namespace mirvo {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Arguments that would run commands, split words, expand names or end the
// line if a script took them without quoting; each must arrive as it is.
const std::vector<std::string> HostileWords = {
    "plain",
    "two words",
    "",
    "it's",
    "'",
    "''\\'",
    "$(touch pwned)",
    "`touch pwned`",
    "${HOME}",
    "*",
    "; touch pwned",
    "a\"b\\\"c",
    "line\n#SBATCH --partition=evil\ntouch pwned",
    "--collect",
};

// A stand-in for the program that records its arguments, each ended by a
// NUL byte, in args.bin of the directory it runs in.
std::string WriteRecorder(const TempDir& dir) {
  const std::string path = dir.File("recorder");
  WriteFileBytes(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" > args.bin\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

std::vector<std::string> RecordedArguments(const TempDir& dir) {
  const std::string bytes = ReadFileBytes(dir.File("args.bin"));
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    args.push_back(bytes.substr(start, end - start));
  }
  return args;
}

// Runs a script with sh as Slurm would start it, with the environment
// settings given in front; gives the exit code.
int RunScript(const TempDir& dir, const std::string& script, const std::string& environment) {
  WriteFileBytes(dir.File("job.sbatch"), script);
  const std::string command = "cd / && " + environment + " sh '" + dir.File("job.sbatch") + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ShellQuote, TheShellReadsBackEveryByte) {
  TempDir dir;
  for (const std::string& word : HostileWords) {
    const std::string command = "cd '" + dir.Path() + "' && printf '%s' " + ShellQuote(word) + " > out.bin";
    ASSERT_EQ(std::system(command.c_str()), 0) << word;
    EXPECT_EQ(ReadFileBytes(dir.File("out.bin")), word);
  }
  EXPECT_FALSE(testing::ReadFileIfAny(dir.File("pwned")).has_value());
}

TEST(CheckSlurmSettings, RefusesWhatAnSbatchLineCannotCarry) {
  struct Case {
    const char* what;
    std::string workDir;
    SlurmResources resources;
    bool ok;
  };
  const SlurmResources defaults;
  const Case cases[] = {
      {"defaults", "/scratch/me/sweep-1", defaults, true},
      {"partition and time", "/home/me", {"gpu_long,short", "1-12:00:00", 4}, true},
      {"minutes", "/home/me", {"", "90", 1}, true},
      {"no limit", "/home/me", {"", "UNLIMITED", 1}, true},
      {"a blank in the partition", "/home/me", {"a b", "", 1}, false},
      {"a line end in the partition", "/home/me", {"a\n#SBATCH --x", "", 1}, false},
      {"a word as time", "/home/me", {"", "1h", 1}, false},
      {"a line end in the time", "/home/me", {"", "1:00\n", 1}, false},
      {"no processor", "/home/me", {"", "", 0}, false},
      {"relative directory", "work", defaults, false},
      {"no directory", "", defaults, false},
      {"a blank in the directory", "/home/my sweep", defaults, false},
      {"a percent sign, read as a pattern", "/home/100%", defaults, false},
      {"a line end in the directory", "/home/x\n#SBATCH --y", defaults, false},
  };
  for (const Case& c : cases) {
    const std::string problem = CheckSlurmSettings(c.workDir, c.resources);
    EXPECT_EQ(problem.empty(), c.ok) << c.what << ": " << problem;
  }
}

// The directives of a batch script: the "#SBATCH" lines before its first
// line that is no comment, where the scheduler stops reading them.
std::vector<std::string> Directives(const std::string& script) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = script.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = script.substr(start, end - start);
    if (line.empty() || line[0] != '#') break;
    if (line.rfind("#SBATCH", 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(TableArrayScripts, ElementsRunTheirTaskWithTheArgumentsAsGiven) {
  TempDir dir;
  const std::string binary = WriteRecorder(dir);
  std::vector<std::string> arguments = {"table", "DESIGN.IN", "--dims", "1-6"};
  arguments.insert(arguments.end(), HostileWords.begin(), HostileWords.end());
  const SlurmScripts scripts = TableArrayScripts(binary, dir.Path(), "BT", arguments, 12, {"short", "2:00:00", 3});
  EXPECT_EQ(scripts.ArrayFile, "BT.sbatch");
  EXPECT_EQ(scripts.CollectFile, "BT.collect.sbatch");

  const std::vector<std::string> expectedDirectives = {
      "#SBATCH --job-name=mirvo-BT",   "#SBATCH --array=0-11",         "#SBATCH --ntasks=1",
      "#SBATCH --cpus-per-task=3",     "#SBATCH --partition=short",    "#SBATCH --time=2:00:00",
      "#SBATCH --chdir=" + dir.Path(), "#SBATCH --output=%x-%A_%a.out"};
  EXPECT_EQ(Directives(scripts.ArrayScript), expectedDirectives);

  ASSERT_EQ(RunScript(dir, scripts.ArrayScript, "SLURM_ARRAY_TASK_ID=7 SLURM_CPUS_PER_TASK=3"), 0);
  std::vector<std::string> expected = arguments;
  expected.insert(expected.end(), {"--task", "7", "--threads", "3"});
  EXPECT_EQ(RecordedArguments(dir), expected);

  ASSERT_EQ(RunScript(dir, scripts.CollectScript, ""), 0);
  expected = arguments;
  expected.push_back("--collect");
  EXPECT_EQ(RecordedArguments(dir), expected);
  const std::vector<std::string> collectDirectives = Directives(scripts.CollectScript);
  EXPECT_EQ(std::count(collectDirectives.begin(), collectDirectives.end(), "#SBATCH --kill-on-invalid-dep=yes"), 1);
  EXPECT_EQ(std::count_if(collectDirectives.begin(), collectDirectives.end(),
                          [](const std::string& d) { return d.rfind("#SBATCH --array", 0) == 0; }),
            0);

  EXPECT_FALSE(testing::ReadFileIfAny(dir.File("pwned")).has_value());
  EXPECT_FALSE(testing::ReadFileIfAny("/pwned").has_value());
  // Outside the array the element refuses to run rather than guess a task.
  std::remove(dir.File("args.bin").c_str());
  EXPECT_NE(RunScript(dir, scripts.ArrayScript, ""), 0);
  EXPECT_FALSE(testing::ReadFileIfAny(dir.File("args.bin")).has_value());
}

TEST(RunArrayScripts, EachElementRunsItsRangeAndTheCollectJobMerges) {
  TempDir dir;
  const std::string binary = WriteRecorder(dir);
  const std::string name = "it's $(touch pwned)\n#SBATCH --partition=evil";
  const std::vector<RepRange> ranges = SplitRepetitions(1003, 4);
  const SlurmScripts scripts = RunArrayScripts(binary, dir.Path(), name, ranges, {});
  for (const std::string& d : Directives(scripts.ArrayScript)) EXPECT_EQ(d.find("evil"), std::string::npos) << d;
  for (const std::string& d : Directives(scripts.CollectScript)) EXPECT_EQ(d.find("evil"), std::string::npos) << d;
  EXPECT_NE(scripts.ArrayScript.find("#SBATCH --array=0-3\n"), std::string::npos);

  for (std::size_t i = 0; i < ranges.size(); ++i) {
    ASSERT_EQ(RunScript(dir, scripts.ArrayScript, "SLURM_ARRAY_TASK_ID=" + std::to_string(i)), 0) << i;
    const std::vector<std::string> expected = {"run", name, "--reps", FormatRepRange(ranges[i]), "--threads", "1"};
    EXPECT_EQ(RecordedArguments(dir), expected) << i;
  }
  std::remove(dir.File("args.bin").c_str());
  EXPECT_EQ(RunScript(dir, scripts.ArrayScript, "SLURM_ARRAY_TASK_ID=4"), 2);
  EXPECT_FALSE(testing::ReadFileIfAny(dir.File("args.bin")).has_value());

  ASSERT_EQ(RunScript(dir, scripts.CollectScript, ""), 0);
  EXPECT_EQ(RecordedArguments(dir), (std::vector<std::string>{"merge", name}));
  EXPECT_FALSE(testing::ReadFileIfAny(dir.File("pwned")).has_value());
  EXPECT_FALSE(testing::ReadFileIfAny("/pwned").has_value());
}

TEST(SubmitCommands, SubmitTheCollectJobAfterTheArray) {
  SlurmScripts scripts;
  scripts.ArrayFile = "it's.sbatch";
  scripts.CollectFile = "it's.collect.sbatch";
  EXPECT_EQ(SubmitCommands(scripts),
            "array=$(sbatch --parsable './it'\\''s.sbatch') && "
            "sbatch --dependency=afterok:\"${array%%;*}\" './it'\\''s.collect.sbatch'\n");
}

// A prefix that begins with "-" would be one of sbatch's options.
TEST(ScriptArgument, NeverBeginsWithADash) {
  EXPECT_EQ(ScriptArgument("-x.sbatch"), "./-x.sbatch");
  EXPECT_EQ(ScriptArgument("/shared/-x.sbatch"), "/shared/-x.sbatch");
  SlurmScripts scripts;
  scripts.ArrayFile = "--wrap=id.sbatch";
  scripts.CollectFile = "--wrap=id.collect.sbatch";
  EXPECT_EQ(SubmitCommands(scripts),
            "array=$(sbatch --parsable './--wrap=id.sbatch') && "
            "sbatch --dependency=afterok:\"${array%%;*}\" './--wrap=id.collect.sbatch'\n");
}

}  // namespace
}  // namespace mirvo

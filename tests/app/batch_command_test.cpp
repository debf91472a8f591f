/*
 * Tests the batch side of the program at two levels. The first tests call the command line parser,
 * the job name rule and RunBatch in this process, mostly on in-memory files with a test clock. The
 * MirvoRun tests start the built program through the shell in a temporary directory and check its
 * exit code, both output streams and the files it leaves. Job files are first written through the
 * program's own WriteAndQueueJob or put in place as bytes, then run by name. Text that depends on
 * the clock is masked wherever a run on the system clock is compared with another.
 */
#include "app/batch_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/memory_files.h"
#include "platform/files/posix_files.h"
#include "platform/files/system_clock.h"
#include "engine/replication_loop.h"
#include "formats/job_file.h"
#include "run/job_admission.h"
#include "run/queue_pass.h"
#include "run/thread_count.h"
#include "app/command_line.h"
#include "support/captured_text.h"
#include "support/golden_file.h"
#include "support/job_builders.h"
#include "support/scoped_environment.h"
#include "support/test_platform.h"

namespace mirvo {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::TestPlatform;

TEST(ParseCommandLine, TellsTheCommands) {
  struct Case {
    std::vector<std::string> args;
    CommandKind kind;
    std::vector<std::string> names;
    std::string problem;
    // Stays 0 in the rows without a valid --threads, which is also what the parser must give when
    // the option is absent.
    int threads = 0;
  };
  const std::string threadsProblem = "--threads needs a number of threads from 1 to 256";
  // The rows also fix what an invalid or help command still holds. Parsing stops at the word that
  // decides: "run SIM --threads" has already taken SIM, while "run --threads 0 SIM" has no names.
  // A valid count is kept even if the names are missing, and of two counts the later one holds, so
  // 1 followed by 3 gives 3. A job named twice stays in the list twice.
  const Case cases[] = {
      {{}, CommandKind::Interactive, {}, ""},
      {{"run", "SIM"}, CommandKind::Run, {"SIM"}, ""},
      {{"run", "A.IN", "B", "A.IN"}, CommandKind::Run, {"A.IN", "B", "A.IN"}, ""},
      {{"run", "--help"}, CommandKind::RunHelp, {}, ""},
      {{"run", "SIM", "-h"}, CommandKind::RunHelp, {"SIM"}, ""},
      {{"run"}, CommandKind::Invalid, {}, "run needs the name of at least one job file"},
      {{"--help"}, CommandKind::Help, {}, ""},
      {{"-h"}, CommandKind::Help, {}, ""},
      {{"--version"}, CommandKind::Version, {}, ""},
      {{"--version", "x"}, CommandKind::Invalid, {}, "\"--version\" takes no further arguments"},
      {{"SIM"}, CommandKind::Invalid, {}, "unknown argument \"SIM\""},
      {{"run", "--threads", "4", "SIM"}, CommandKind::Run, {"SIM"}, "", 4},
      {{"run", "A", "--threads=2", "B"}, CommandKind::Run, {"A", "B"}, "", 2},
      {{"run", "--threads", "1", "--threads", "3", "A"}, CommandKind::Run, {"A"}, "", 3},
      {{"run", "--threads", "4"}, CommandKind::Invalid, {}, "run needs the name of at least one job file", 4},
      {{"run", "SIM", "--threads"}, CommandKind::Invalid, {"SIM"}, threadsProblem},
      {{"run", "--threads", "0", "SIM"}, CommandKind::Invalid, {}, threadsProblem},
      {{"run", "--threads=all", "SIM"}, CommandKind::Invalid, {}, threadsProblem},
      {{"run", "--threads", "SIM"}, CommandKind::Invalid, {}, threadsProblem},
  };
  for (const Case& c : cases) {
    const Command command = ParseCommandLine(c.args);
    // Names the row in a failure message; the empty command line would otherwise show as nothing.
    std::string row = c.args.empty() ? "(none)" : "";
    for (const std::string& arg : c.args) row += arg + " ";
    EXPECT_EQ(command.kind, c.kind) << row;
    EXPECT_EQ(command.names, c.names) << row;
    EXPECT_EQ(command.problem, c.problem) << row;
    EXPECT_EQ(command.threads, c.threads) << row;
  }
}

TEST(ParseCommandLine, TakesARangeOfRepetitionsForOneJob) {
  struct Case {
    std::vector<std::string> args;
    CommandKind kind;
    std::optional<RepRange> reps;
    std::string problem;
  };
  const std::string rangeProblem = "--reps needs a range A-B of repetitions, 1 <= A <= B";
  // Both ends belong to the range, so 7-7 is accepted as a single repetition. 0-9 fails because
  // counting starts at 1, and 9-1 because the ends are reversed. A well-formed range stays in the
  // command even when the names are at fault, as with two jobs or none.
  const Case cases[] = {
      {{"run", "SIM", "--reps", "1-2500"}, CommandKind::Run, RepRange{1, 2500}, ""},
      {{"run", "--reps=7-7", "--threads", "3", "SIM.IN"}, CommandKind::Run, RepRange{7, 7}, ""},
      {{"run", "SIM"}, CommandKind::Run, std::nullopt, ""},
      {{"run", "A", "B", "--reps", "1-2"},
       CommandKind::Invalid,
       RepRange{1, 2},
       "--reps takes the name of one job file"},
      {{"run", "--reps", "1-2"}, CommandKind::Invalid, RepRange{1, 2}, "run needs the name of at least one job file"},
      {{"run", "SIM", "--reps"}, CommandKind::Invalid, std::nullopt, rangeProblem},
      {{"run", "SIM", "--reps", "0-9"}, CommandKind::Invalid, std::nullopt, rangeProblem},
      {{"run", "SIM", "--reps=9-1"}, CommandKind::Invalid, std::nullopt, rangeProblem},
      {{"run", "--reps", "SIM"}, CommandKind::Invalid, std::nullopt, rangeProblem},
  };
  for (const Case& c : cases) {
    const Command command = ParseCommandLine(c.args);
    std::string row;
    for (const std::string& arg : c.args) row += arg + " ";
    EXPECT_EQ(command.kind, c.kind) << row;
    EXPECT_EQ(command.reps.has_value(), c.reps.has_value()) << row;
    // The line above has already reported a range present on one side only; this guard keeps such
    // a mismatch from reading an empty optional.
    if (command.reps && c.reps) {
      EXPECT_EQ(command.reps->First, c.reps->First) << row;
      EXPECT_EQ(command.reps->Last, c.reps->Last) << row;
    }
    EXPECT_EQ(command.problem, c.problem) << row;
  }
}

TEST(JobNameOfArgument, TakesNameOrNameDotIn) {
  struct Case {
    const char* argument;
    const char* name;     // empty when refused
    const char* refusal;  // why, the argument quoted first
  };
  // One ending ".IN" is taken off in either case of letters, and only one: "A.IN.IN" gives "A.IN".
  // Another ending such as ".OUT" belongs to the name. If nothing remains, or the argument
  // contains a directory, it is refused.
  const Case cases[] = {
      {"SIM", "SIM", ""},
      {"SIM.IN", "SIM", ""},
      {"sim.in", "sim", ""},
      {"SIM.OUT", "SIM.OUT", ""},
      {"A.IN.IN", "A.IN", ""},
      {".IN", "", "\".IN\": no job name given"},
      {"", "", "\"\": no job name given"},
      {"jobs/SIM.IN", "", "\"jobs/SIM.IN\": give the name of a job file in the current directory"},
  };
  for (const Case& c : cases) {
    const Expected<std::string> name = JobNameOfArgument(c.argument);
    // Exactly one of the two checks sees real content: a refused argument counts as an empty name,
    // an accepted one as an empty refusal.
    EXPECT_EQ(name ? *name : "", c.name) << '"' << c.argument << '"';
    EXPECT_EQ(name ? "" : name.Failure().Message(), c.refusal) << '"' << c.argument << '"';
  }
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  // Searches on from one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A job that runs at once: N 2, T 10.
void WriteTinyJob(TestPlatform& t, const std::string& name) {
  t.state.Job.N = 2;
  t.state.Job.T = 10;
  WriteAndQueueJob(t.state, name);
  // Only the job file is wanted. WriteAndQueueJob has also queued the job, so the queue is emptied
  // again.
  t.state.JobQueue.count = 0;
}

TEST(RunBatch, RunsTheNamesInOrderAndReportsEachJobThatCannotRun) {
  TestPlatform t;
  WriteTinyJob(t, "TINY");
  // A tmpfile vanishes when it is closed, so its contents must be read before the fclose.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // Two good names stand around two bad ones, to show that a failure does not stop the later jobs
  // yet still makes the exit code 1. "tiny" finds the job file TINY.IN, but its result file is
  // named as the argument was typed.
  const int code = RunBatch({"TINY.IN", "jobs/X", "NOPE", "tiny"}, t.files, t.clock, out, err, false);
  const std::string report = ContentsOf(out);
  const std::string errors = ContentsOf(err);
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(errors,
            "mirvo run: \"jobs/X\": give the name of a job file in the current directory\n"
            "Job \"NOPE.IN\" skipped: the file cannot be opened: No such file or directory\n");
  EXPECT_EQ(Count(report, "The data are stored in the file"), 2);
  EXPECT_LT(report.find("\"TINY.OUT\""), report.find("\"tiny.OUT\""));
  EXPECT_TRUE(t.files.Exists("TINY.OUT"));
  EXPECT_TRUE(t.files.Exists("tiny.OUT"));
}

TEST(RunBatch, RunsMoreJobsThanTheQueueHoldsInSeveralPasses) {
  TestPlatform t;
  WriteTinyJob(t, "TINY");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // Five more than one queue can hold, so the names cannot all go through in a single pass. The
  // same job serves for each, and every repeat must give its own report.
  const std::vector<std::string> names(QueueCapacity + 5, "TINY");
  EXPECT_EQ(RunBatch(names, t.files, t.clock, out, err, false), 0);
  EXPECT_EQ(Count(ContentsOf(out), "The data are stored in the file"), QueueCapacity + 5);
  EXPECT_EQ(ContentsOf(err), "");
  std::fclose(out);
  std::fclose(err);
}

// Lines that hold the clock's time: the date line of a report.
std::string MaskDates(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // A last line without a newline ends at the last character. For "ab\ncd" the second line
    // starts at 3 and ends at 4, and the next start, 5, ends the loop.
    if (end == std::string::npos) end = text.size() - 1;
    const std::string line = text.substr(start, end - start + 1);
    out += line.find("   started at   ") != std::string::npos ? std::string("<date>\n") : line;
    start = end + 1;
  }
  return out;
}

struct Finished {
  int code;
  std::string out;
  std::string err;
};

// Runs the program in `dir` with the shell command's arguments.
Finished RunProgram(const std::string& dir, const std::string& arguments, const std::string& before = "") {
  // The text in before stands right in front of the program, so it can set a variable for it or
  // run a shell command first. The output files are named after the cd and so land in dir. Input
  // comes from /dev/null, so the program cannot wait for a key. dir is put in single quotes and
  // must not contain one.
  const std::string command = "cd '" + dir + "' && " + before + "'" + MIRVO_BINARY + "' " + arguments +
                              " > stdout.txt 2> stderr.txt < /dev/null";
  const int status = std::system(command.c_str());
  Finished f;
  // std::system returns a wait status, from which the exit code has to be extracted. -1 stands for
  // a shell that did not exit normally and cannot be mistaken for an exit code, which is 0 to 255.
  f.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.out = ReadFileBytes(dir + "/stdout.txt");
  f.err = ReadFileBytes(dir + "/stderr.txt");
  return f;
}

// The job of the end-to-end tests: p-r 2, an unrestricted constant, a
// restricted broken trend; 300 repetitions of 60 steps.
void SetEndToEndJob(JobSpec& job) {
  job.N = 300;
  job.T = 60;
  job.NonStat = 2;
  job.UnResCount = 1;
  job.ResCount = 1;
  job.UnRes(1).Piece(1) = {100, 100, 100};
  job.Res(1).Piece(1) = {0, 40, 40};
  job.Res(1).Piece(2) = {-20, 100, 100};
}

// E2E.IN in `dir`, the job above, saved through the program's own files on
// disk.
void WriteEndToEndJobFile(const TempDir& dir) {
  PosixFiles disk(dir.Path());
  SystemClock clock;
  testing::NoKeys keys;
  TextScreen screen;
  ProgramState onDisk(Platform{screen, keys, disk, clock, nullptr});
  // The defaults come first, as SetEndToEndJob sets only some of the job's fields.
  SetDefaults(onDisk);
  SetEndToEndJob(onDisk.Job);
  WriteAndQueueJob(onDisk, "E2E");
}

struct BatchOutcome {
  int code;
  std::string out, err;
  std::vector<std::string> files;  // the value file, then each result file
};

// Runs the job files of `jobs` (each written from the JobSpec the function
// gives) on fresh in-memory files and clock, with `threads` threads.
BatchOutcome RunJobsOn(const std::vector<std::pair<std::string, void (*)(JobSpec&)>>& jobs, int threads) {
  TestPlatform t;
  std::vector<std::string> names;
  for (const auto& [name, set] : jobs) {
    // Each job starts from the defaults again, so that COND's three conditional variables, for
    // example, are not carried over into FEW.
    SetDefaults(t.state);
    set(t.state.Job);
    WriteAndQueueJob(t.state, name);
    names.push_back(name);
  }
  t.state.JobQueue.count = 0;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  BatchOutcome outcome;
  outcome.code = RunBatch(names, t.files, t.clock, out, err, false, threads);
  outcome.out = ContentsOf(out);
  outcome.err = ContentsOf(err);
  std::fclose(out);
  std::fclose(err);
  // The value file has one fixed name that all jobs share, so it is taken once, while each job has
  // a result file of its own.
  outcome.files.push_back(t.files.Contents(ValueFileName));
  for (const std::string& name : names) outcome.files.push_back(t.files.Contents(name + ".OUT"));
  return outcome;
}

TEST(RunBatch, ResultFilesAreTheSameForAnyNumberOfThreads) {
  // The jobs differ in how they divide among threads: 300 repetitions are no multiple of 7, FEW
  // has fewer repetitions than 7 threads, and NONE has none at all. COND takes its seed from the
  // clock, which is comparable only because RunJobsOn makes a new test clock for every run.
  const std::vector<std::pair<std::string, void (*)(JobSpec&)>> jobs = {
      {"E2E", SetEndToEndJob},
      {"COND",
       [](JobSpec& job) {
         // Conditional variables, odd T, a clock seed; the last job's values
         // stay in ERASE.ME.
         job.FixedStart = 0;
         job.N = 700;
         job.T = 77;
         job.NonStat = 2;
         job.CondVarCount = 3;
         job.UnResCount = 1;
         job.UnRes(1).Piece(1) = {0, 100, 100};
       }},
      {"FEW",
       [](JobSpec& job) {
         job.N = 3;
         job.T = 40;
       }},
      {"NONE", [](JobSpec& job) { job.N = 0; }},
  };
  const BatchOutcome sequential = RunJobsOn(jobs, 1);
  ASSERT_EQ(sequential.code, 0) << sequential.err;
  // 0 is the value of a command without --threads, so the program picks the number itself.
  for (int threads : {2, 7, 0}) {
    const BatchOutcome parallel = RunJobsOn(jobs, threads);
    EXPECT_EQ(parallel.code, 0) << threads << " threads";
    EXPECT_EQ(parallel.out, sequential.out) << threads << " threads";
    // The loop below indexes both lists, so unequal sizes must end the test here.
    ASSERT_EQ(parallel.files.size(), sequential.files.size());
    for (std::size_t i = 0; i < parallel.files.size(); ++i) {
      // Comparing inside EXPECT_TRUE keeps a failure from printing two whole files.
      EXPECT_TRUE(parallel.files[i] == sequential.files[i]) << threads << " threads, file " << i;
    }
  }
}

TEST(RunBatch, AThreadsSettingThatIsNoCountIsNamed) {
  // The bad setting lasts as long as this object, so it covers both runs. With 0 threads the
  // setting is read, named on standard error and passed over, and the exit code stays 0. With 2
  // threads given, nothing is said about it.
  const testing::ScopedEnvironment setting(ThreadsVariable, "lots");
  const BatchOutcome outcome = RunJobsOn({{"FEW", [](JobSpec& job) { job.N = 3; }}}, 0);
  const BatchOutcome overridden = RunJobsOn({{"FEW", [](JobSpec& job) { job.N = 3; }}}, 2);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.err, "mirvo run: MIRVO_THREADS=\"lots\" is no number of threads from 1 to 256; all " +
                             std::to_string(AvailableCores()) + " cores are used\n");
  EXPECT_EQ(overridden.err, "") << "--threads given: the setting is not looked at";
}

TEST(MirvoRun, WritesWhatTheInProcessPassWrites) {
  TempDir dir;
  WriteEndToEndJobFile(dir);

  const Finished run = RunProgram(dir.Path(), "run E2E.IN");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");  // standard error is no terminal: no bar

  // The same job through the pass in this process, on in-memory files.
  TestPlatform t;
  // The in-process run gets the very bytes the program read, so a difference can come only from
  // the way the job was run.
  t.files.Put("E2E.IN", ReadFileBytes(dir.File("E2E.IN")));
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_EQ(RunBatch({"E2E"}, t.files, t.clock, out, err, false), 0);
  const std::string expectedOut = ContentsOf(out);
  std::fclose(out);
  std::fclose(err);

  const std::string values = ReadFileBytes(dir.File(ValueFileName));
  // 14 bytes for each of the 300 values and 2 more for the file, 4,202 in all.
  EXPECT_EQ(values.size(), 14u * 300 + 2);
  EXPECT_EQ(values, t.files.Contents(ValueFileName));
  const std::string result = ReadFileBytes(dir.File("E2E.OUT"));
  EXPECT_EQ(testing::MaskLine(result, 3), testing::MaskLine(t.files.Contents("E2E.OUT"), 3));
  EXPECT_EQ(MaskDates(run.out), MaskDates(expectedOut));
  EXPECT_NE(run.out.find("                      \"E2E.OUT\"\n"), std::string::npos);
}

TEST(MirvoRun, TheThreadsOptionAndSettingLeaveTheFilesAsTheyAre) {
  TempDir dir;
  WriteEndToEndJobFile(dir);

  struct Variant {
    const char* arguments;
    const char* before;
  };
  // Covers both spellings of the option, the environment setting, and neither of them. The last
  // row unsets the variable, so that one inherited from the shell that runs the tests has no
  // effect.
  const Variant variants[] = {
      {"run --threads 1 E2E", ""},
      {"run E2E --threads=3", ""},
      {"run E2E", "MIRVO_THREADS=2 "},
      {"run E2E", "unset MIRVO_THREADS; "},
  };
  std::string values, result;
  for (const Variant& v : variants) {
    const Finished run = RunProgram(dir.Path(), v.arguments, v.before);
    EXPECT_EQ(run.code, 0) << v.before << v.arguments << ": " << run.err;
    const std::string runValues = ReadFileBytes(dir.File(ValueFileName));
    const std::string runResult = testing::MaskLine(ReadFileBytes(dir.File("E2E.OUT")), 3);
    // The first run supplies the reference for the others. The size check makes sure that it
    // really wrote its values, since an empty string here means that no reference has been taken
    // yet.
    if (values.empty()) {
      values = runValues;
      result = runResult;
      EXPECT_EQ(values.size(), 14u * 300 + 2);
      continue;
    }
    EXPECT_TRUE(runValues == values) << v.before << v.arguments;
    EXPECT_EQ(runResult, result) << v.before << v.arguments;
  }
  // A wrong command line ends with 2, unlike the 1 for a job that could not run.
  const Finished wrong = RunProgram(dir.Path(), "run --threads 0 E2E");
  EXPECT_EQ(wrong.code, 2);
  EXPECT_EQ(wrong.err, "mirvo: --threads needs a number of threads from 1 to 256\nTry \"mirvo --help\".\n");
}

TEST(MirvoRun, FailuresGiveALineEachAndANonZeroCode) {
  TempDir dir;
  testing::WriteFileBytes(dir.File("BAD.IN"), "not a job file\r\n");
  const Finished run = RunProgram(dir.Path(), "run NOPE bad.in");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "Job \"NOPE.IN\" skipped: the file cannot be opened: No such file or directory\n"
            "Job \"bad.IN\" skipped: line 2 begins with neither \"*\" nor a digit 1 to 7\n");
  // Neither job ran, so there is no report on standard output.
  EXPECT_EQ(run.out, "");
}

TEST(MirvoRun, AValueFileThatCannotBeWrittenEndsWithAReport) {
  TempDir dir;
  // 1,000 values of 14 bytes and 2 more, far above either size the limit below can mean.
  testing::WriteFileBytes(dir.File("BIG.IN"), JobFileOf(1000, 10));  // 14,002 bytes of values
  // A file size limit of 4 blocks (of 512 or 1024 bytes, as the shell
  // counts); the program ignores the signal that would otherwise kill it,
  // so the write fails instead.
  const Finished run = RunProgram(dir.Path(), "run BIG", "ulimit -f 4 && ");
  EXPECT_EQ(run.code, 101);
  EXPECT_EQ(run.err, "RUN TIME ERROR 101: cannot write the file \"ERASE.ME\": File too large\n");
  const auto kept = ReadFileBytes(dir.File(ValueFileName)).size();
  // What was written up to the limit stays on disk: 4 blocks of 512 bytes are 2,048, 4 of 1,024
  // are 4,096.
  EXPECT_TRUE(kept == 2048u || kept == 4096u) << kept;
}

TEST(MirvoRun, HelpVersionAndWrongArguments) {
  TempDir dir;
  const Finished help = RunProgram(dir.Path(), "--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, HelpText());
  const Finished version = RunProgram(dir.Path(), "--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, VersionText());
  const Finished wrong = RunProgram(dir.Path(), "rnu SIM");
  EXPECT_EQ(wrong.code, 2);
  EXPECT_EQ(wrong.err, "mirvo: unknown argument \"rnu\"\nTry \"mirvo --help\".\n");
  // Every command answers --help with its own usage and touches no file.
  const struct {
    const char* words;
    const char* usage;
  } commands[] = {
      {"run --help", "Usage: mirvo run [--threads K]"},
      {"run -h", "Usage: mirvo run [--threads K]"},
      {"table --help", "Usage: mirvo table"},
      {"pvalue --help", "Usage: mirvo pvalue"},
      {"rank --help", "Usage: mirvo rank"},
      {"plot --help", "Usage: mirvo plot"},
      {"merge --help", "Usage: mirvo merge"},
      {"slurm --help", "Usage: mirvo slurm"},
      {"slurm run --help", "Usage: mirvo slurm run"},
      {"slurm table --help", "Usage: mirvo slurm table"},
      {"slurm collect --help", "Usage: mirvo slurm collect"},
      {"slurm status --help", "Usage: mirvo slurm status"},
  };
  for (const auto& c : commands) {
    // All the commands run in the same directory, which holds no job files, so a command that went
    // past its --help to do real work would have nothing to work on.
    const Finished asked = RunProgram(dir.Path(), c.words);
    EXPECT_EQ(asked.code, 0) << c.words << "\n" << asked.err;
    EXPECT_NE(asked.out.find(c.usage), std::string::npos) << c.words << "\n" << asked.out;
    EXPECT_EQ(asked.err, "") << c.words;
  }
  EXPECT_EQ(RunProgram(dir.Path(), "run --help").out, RunHelpText());
  // The file that would appear if run had taken the word --help for a job name.
  EXPECT_FALSE(std::filesystem::exists(dir.File("--help.IN")));
}

}  // namespace
}  // namespace mirvo

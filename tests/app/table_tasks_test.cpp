#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/slurm_command.h"
#include "app/table_command.h"
#include "platform/files/posix_files.h"
#include "platform/files/system_clock.h"
#include "run/table_sweep.h"
#include "support/captured_text.h"
#include "support/golden_file.h"
#include "support/job_builders.h"

namespace mirvo {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome Table(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  PosixFiles files;
  SystemClock clock;
  Outcome o{RunTableCommand(args, files, clock, out, err, false), "", ""};
  o.out = ContentsOf(out);
  o.err = ContentsOf(err);
  std::fclose(out);
  std::fclose(err);
  return o;
}

std::string Read(const std::string& path) {
  const std::optional<std::string> text = testing::ReadFileIfAny(path);
  EXPECT_TRUE(text.has_value()) << path;
  return text.value_or("");
}

void Write(const std::string& path, const std::string& text) {
  ASSERT_TRUE(testing::WriteFileBytes(path, text)) << path;
}

// A design with an unrestricted constant, a restricted broken trend and a
// conditional variable; small enough for a test, split as a large sweep is.
std::string DesignFile(bool fixedStart = true) {
  JobSpec job;
  job.FixedStart = fixedStart ? 1 : 0;
  job.N = 3000;
  job.T = 40;
  job.NonStat = 2;
  job.UnResCount = 1;
  job.UnRes(1) = Drift({{100, 100, 100}});
  job.ResCount = 1;
  job.Res(1) = Drift({{0, 40, 0}, {0, 100, 60}});
  job.CondVarCount = 1;
  return JobFileOf(job);
}

// The sweep's arguments, the same for every task and the collect.
const std::vector<std::string> Sweep = {"BT", "--dims", "1-3", "--T", "20,40,60,90", "--keep-values"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The directory of each test holds the design and, once, the table a sweep
// on this machine writes, under another prefix.
class TableTasks : public ::testing::Test {
 protected:
  void SetUp() override { Write("BT.IN", DesignFile()); }
  static std::string Outputs(const std::string& prefix) {
    return Read(prefix + ".table.md") + Read(prefix + ".table.csv") + Read(prefix + ".table.json");
  }
  // The one-machine table, with its prefix's name put back to "BT" where
  // the files name their values.
  static std::string LocalOutputs() {
    const Outcome local = Table(With(Sweep, {"--out", "LOCAL", "--threads", "4"}));
    EXPECT_EQ(local.code, 0) << local.err;
    std::string text = Outputs("LOCAL");
    for (std::size_t at = text.find("LOCAL.cells"); at != std::string::npos; at = text.find("LOCAL.cells", at)) {
      text.replace(at, 5, "BT");
    }
    return text;
  }
  // Task I's count of tasks, from the list that --tasks alone prints.
  static std::size_t TaskCount(const std::string& tasks) {
    const Outcome list = Table(With(Sweep, {"--tasks", tasks}));
    EXPECT_EQ(list.code, 0) << list.err;
    return std::stoul(list.out);
  }
  testing::WorkingTempDir dir_;
};

TEST_F(TableTasks, TasksInAnyOrderAndOnAnyThreadsCollectToTheBytesOfOneSweep) {
  const std::string local = LocalOutputs();
  // 12 cells in 20 tasks: the large cells are split into ranges.
  const std::size_t count = TaskCount("20");
  ASSERT_GE(count, 15u);
  const Outcome list = Table(With(Sweep, {"--tasks", "20"}));
  EXPECT_NE(list.out.find("repetitions 1 to "), std::string::npos) << list.out;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t task = (k * 7 + 3) % count;  // out of order
    const Outcome run =
        Table(With(Sweep, {"--tasks", "20", "--task", std::to_string(task), "--threads", std::to_string(1 + k % 3)}));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find(" done\n"), std::string::npos) << run.out;
  }
  EXPECT_FALSE(fs::exists("BT.table.json")) << "a task writes no table";
  const Outcome collect = Table(With(Sweep, {"--tasks", "20", "--collect"}));
  ASSERT_EQ(collect.code, 0) << collect.err;
  EXPECT_EQ(collect.out, "BT.table.md, BT.table.csv and BT.table.json written: 12 cells, 0 skipped\n");
  EXPECT_TRUE(Outputs("BT") == local);
  // The kept values of a split cell are its value file, as one sweep keeps it.
  EXPECT_TRUE(Read("BT.cells/d3-T90.values") == Read("LOCAL.cells/d3-T90.values"));
}

TEST_F(TableTasks, TheCollectListsTheUnfinishedTasksAndWritesNothing) {
  const std::size_t count = TaskCount("9");
  ASSERT_GE(count, 5u);
  for (std::size_t t = 0; t < count; ++t) {
    if (t == 1 || t == count - 1) continue;
    ASSERT_EQ(Table(With(Sweep, {"--tasks", "9", "--task", std::to_string(t)})).code, 0);
  }
  const Outcome collect = Table(With(Sweep, {"--tasks", "9", "--collect"}));
  EXPECT_EQ(collect.code, 1);
  EXPECT_EQ(collect.err.find("mirvo table: not finished: task 1:"), 0u) << collect.err;
  EXPECT_NE(collect.err.find("mirvo table: not finished: task " + std::to_string(count - 1) + ":"), std::string::npos)
      << collect.err;
  EXPECT_NE(collect.err.find("2 of " + std::to_string(count) + " tasks have not finished; nothing written"),
            std::string::npos)
      << collect.err;
  EXPECT_FALSE(fs::exists("BT.table.md"));
  EXPECT_FALSE(fs::exists("BT.table.json"));

  // A finished task run again computes nothing and leaves its files alone.
  struct stat before {};
  ASSERT_EQ(::stat("BT.cells", &before), 0);
  std::vector<std::pair<std::string, fs::file_time_type>> times;
  for (const auto& entry : fs::directory_iterator("BT.cells"))
    times.emplace_back(entry.path(), entry.last_write_time());
  const Outcome again = Table(With(Sweep, {"--tasks", "9", "--task", "0"}));
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find(" was there already\n"), std::string::npos) << again.out;
  for (const auto& [path, time] : times) EXPECT_TRUE(fs::last_write_time(path) == time) << path;

  for (const std::size_t t : {std::size_t{1}, count - 1}) {
    ASSERT_EQ(Table(With(Sweep, {"--tasks", "9", "--task", std::to_string(t)})).code, 0);
  }
  const Outcome done = Table(With(Sweep, {"--tasks", "9", "--collect"}));
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_TRUE(Outputs("BT") == LocalOutputs());
}

// A shard whose bytes were changed, or one of another design, is not
// trusted: its task counts as unfinished and runs again.
TEST_F(TableTasks, ADamagedOrForeignShardIsComputedAgain) {
  const std::size_t count = TaskCount("20");
  for (std::size_t t = 0; t < count; ++t) {
    ASSERT_EQ(Table(With(Sweep, {"--tasks", "20", "--task", std::to_string(t)})).code, 0);
  }
  std::string shard;
  for (const auto& entry : fs::directory_iterator("BT.cells")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".reps-") != std::string::npos && name.size() > 7 && name.substr(name.size() - 7) == ".values") {
      shard = entry.path().string();
      break;
    }
  }
  ASSERT_FALSE(shard.empty());
  std::string bytes = Read(shard);
  bytes[3] = bytes[3] == '1' ? '2' : '1';
  Write(shard, bytes);
  const Outcome collect = Table(With(Sweep, {"--tasks", "20", "--collect"}));
  EXPECT_EQ(collect.code, 1);
  EXPECT_NE(collect.err.find("its bytes are not those its sidecar describes"), std::string::npos) << collect.err;
  EXPECT_NE(collect.err.find("1 of " + std::to_string(count) + " tasks have not finished"), std::string::npos)
      << collect.err;

  // Its task finds it damaged and computes it again.
  for (std::size_t t = 0; t < count; ++t) {
    const Outcome run = Table(With(Sweep, {"--tasks", "20", "--task", std::to_string(t)}));
    ASSERT_EQ(run.code, 0) << run.err;
  }
  ASSERT_EQ(Table(With(Sweep, {"--tasks", "20", "--collect"})).code, 0);
  EXPECT_TRUE(Outputs("BT") == LocalOutputs());

  // Another N makes other cells: none of these is taken.
  const Outcome otherN =
      Table({"BT", "--dims", "1-3", "--T", "20,40,60,90", "--N", "2999", "--tasks", "20", "--collect"});
  EXPECT_EQ(otherN.code, 1);
  EXPECT_NE(otherN.err.find("not finished: task 0:"), std::string::npos) << otherN.err;
}

TEST_F(TableTasks, WrongTaskRequestsAreRefused) {
  const std::size_t count = TaskCount("4");
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {With(Sweep, {"--tasks", "4", "--task", std::to_string(count)}), 2,
       "--task " + std::to_string(count) + ": the sweep has " + std::to_string(count) + " tasks"},
      {With(Sweep, {"--task", "0"}), 2, "--task requires --tasks"},
      {With(Sweep, {"--collect"}), 2, "--collect requires --tasks"},
      {With(Sweep, {"--tasks", "4", "--task", "0", "--collect"}), 2, "excludes"},
      {With(Sweep, {"--tasks", "0"}), 2, "--tasks"},
      {With(Sweep, {"--tasks", "4", "--task", "-1"}), 2, "--task"},
  };
  for (const auto& c : cases) {
    const Outcome o = Table(c.args);
    EXPECT_EQ(o.code, c.code) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  // With a clock start no two tasks would draw from one stream.
  Write("CLOCK.IN", DesignFile(false));
  const Outcome clock = Table({"CLOCK", "--tasks", "4", "--task", "0"});
  EXPECT_EQ(clock.code, 1);
  EXPECT_NE(clock.err.find("starts its generator from the clock"), std::string::npos) << clock.err;
  EXPECT_FALSE(fs::exists("CLOCK.cells"));
}

Outcome Slurm(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  PosixFiles files;
  SystemClock clock;
  Outcome o{SlurmMain(args, files, clock, out, err), "", ""};
  o.out = ContentsOf(out);
  o.err = ContentsOf(err);
  std::fclose(out);
  std::fclose(err);
  return o;
}

TEST_F(TableTasks, SlurmTableWritesOneElementPerTaskWithTheSweepsWords) {
  const std::size_t count = TaskCount("20");
  const Outcome write = Slurm(With({"table"}, With(Sweep, {"--tasks", "20", "--cpus-per-task", "3"})));
  ASSERT_EQ(write.code, 0) << write.err;
  EXPECT_EQ(write.out.rfind("Wrote \"BT.sbatch\" (" + std::to_string(count) +
                                " array elements) and "
                                "\"BT.collect.sbatch\".\n",
                            0),
            0u)
      << write.out;
  const std::string array = Read("BT.sbatch");
  EXPECT_NE(array.find("#SBATCH --array=0-" + std::to_string(count - 1) + "\n"), std::string::npos) << array;
  EXPECT_NE(array.find("#SBATCH --cpus-per-task=3\n"), std::string::npos) << array;
  EXPECT_NE(array.find("'table' 'BT' '--dims' '1-3' '--T' '20,40,60,90' '--keep-values' '--tasks' '20' --task "
                       "\"$SLURM_ARRAY_TASK_ID\""),
            std::string::npos)
      << array;
  EXPECT_NE(Read("BT.collect.sbatch").find("'--keep-values' '--tasks' '20' --collect\n"), std::string::npos);

  // Without --tasks, one task per cell of the grid.
  ASSERT_EQ(Slurm(With({"table"}, Sweep)).code, 0);
  EXPECT_NE(Read("BT.sbatch").find("'--tasks' '12' --task"), std::string::npos);

  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } refused[] = {
      {With({"table"}, With(Sweep, {"--threads", "4"})), 2, "--threads is the script's to give"},
      {With({"table"}, With(Sweep, {"--task", "1"})), 2, "--task is the script's to give"},
      {With({"table"}, With(Sweep, {"--colour"})), 2, "mirvo slurm table: The following argument"},
      {{"table", "NOPE"}, 1, "\"NOPE.IN\" cannot be read"},
      {With({"table"}, With(Sweep, {"--time", "1 day"})), 1, "--time \"1 day\""},
  };
  for (const auto& c : refused) {
    const Outcome o = Slurm(c.args);
    EXPECT_EQ(o.code, c.code) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  // Each command's help is named as it is typed.
  for (const char* command : {"run", "table"}) {
    const Outcome help = Slurm({command, "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find(std::string("Usage: mirvo slurm ") + command + " "), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace mirvo

// Against a real single-node Slurm: the ctest fixture starts it through
// scripts/slurm-local.sh; run alone, the tests use a cluster that answers
// and skip, saying why, when none does. Under CI=true a cluster that does
// not answer fails them: a required component that silently skips proves
// nothing.

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/value_file.h"
#include "cluster/shards.h"
#include "slurm/slurm_shell.h"

namespace mirvo {
namespace {

using testing::Mirvo;
using testing::NumberAfter;
using testing::ReadFileBytes;
using testing::RequiredHere;
using testing::RunShellLine;
using testing::Shell;
using testing::SlurmJobFile;
using testing::SubmittedIds;
using testing::TableFiles;
using testing::TempDir;
using testing::ValuesOf;

std::string SlurmConf() {
  const char* dir = std::getenv("MIRVO_SLURM_DIR");
  // A variable that is set but empty counts as not set; otherwise the path would become
  // "/slurm.conf".
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp/mirvo-slurm") + "/slurm.conf";
}

// Runs a shell command with the cluster's configuration, in `dir` when
// given; the jobs it submits take MIRVO along, which names this build.
Shell Sh(const std::string& command, const std::string& dir = "") {
  return RunShellLine("export SLURM_CONF='" + SlurmConf() + "' MIRVO='" + MIRVO_BINARY + "'; " +
                      (dir.empty() ? "" : "cd '" + dir + "' && ") + command);
}

class SlurmCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    const Shell info = Sh(std::string("'") + MIRVO_TEST_DIR + "/../scripts/slurm-local.sh' status");
    if (info.code != 0) {
      const std::string log = ReadFileBytes(MIRVO_SLURM_FIXTURE_LOG);
      const std::string why = "no single-node Slurm answers at " + SlurmConf() +
                              " (start one with scripts/slurm-local.sh start, as root)" +
                              (log.empty() ? "" : "; the fixture's start said:\n" + log) + "\n" + info.out;
      if (RequiredHere()) FAIL() << why;
      GTEST_SKIP() << why;
    }
    testing::WriteFileBytes(dir.File("D.IN"), SlurmJobFile());
    // The bytes of the same job run here.
    const Shell local = Sh(Mirvo() + " run D --threads 3 > local.txt", dir.Path());
    ASSERT_EQ(local.code, 0) << local.out;
    localValues = ReadFileBytes(dir.File(ValueFileName));
    localResult = ReadFileBytes(dir.File("D.OUT"));
    ASSERT_EQ(localValues.size(), 14u * 10000 + 2);
    std::remove(dir.File(ValueFileName).c_str());
    std::remove(dir.File("D.OUT").c_str());
  }

  // Waits until the scheduler holds none of the jobs any more. The limit
  // only keeps a scheduler that never runs them from hanging the test.
  void WaitForJobs(const std::vector<std::string>& ids) {
    std::string list;
    // squeue takes the ids as one list separated by commas.
    for (const std::string& id : ids) list += (list.empty() ? "" : ",") + id;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
      const Shell queue = Sh("squeue -h -o '%i %T %r' -j " + list);
      // Without a heading, empty output means that no job is left. squeue also fails for ids it no
      // longer knows, which counts as finished here; whether the jobs went well is for the callers
      // to check through StatesOf.
      if (queue.code != 0 || queue.out.empty()) return;
      if (std::chrono::steady_clock::now() > giveUp) {
        // FAIL leaves this helper only. The test goes on and then reports the states it finds as
        // well.
        FAIL() << "the scheduler did not finish the jobs " << list << ":\n" << queue.out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // The states of a job's elements (one for a job that is no array).
  std::vector<std::string> StatesOf(const std::string& id) {
    return ValuesOf(Sh("scontrol -o show job " + id).out, "JobState");
  }

  void ExpectTheLocalBytes() {
    // Compared inside EXPECT_TRUE so that a difference does not print two texts of 140002 bytes.
    EXPECT_TRUE(ReadFileBytes(dir.File(ValueFileName)) == localValues) << "ERASE.ME differs from the local run's";
    EXPECT_EQ(testing::MaskLine(ReadFileBytes(dir.File("D.OUT")), 3), testing::MaskLine(localResult, 3));
  }

  TempDir dir;
  std::string localValues, localResult;
};

// The lines of a collect log after "from DIR with": the command that
// resubmits what is missing, with a line that tells the new job ids.
std::string ResubmitCommand(const std::string& log) {
  const std::string lead = " with\n  ";
  const std::size_t at = log.find(lead);
  if (at == std::string::npos) return {};
  const std::size_t start = at + lead.size();
  return log.substr(start, log.find('\n', start) - start) + " && echo \"the array job ${array%%;*}\"";
}

TEST_F(SlurmCluster, TheSubmittedArrayGivesTheBytesOfALocalRun) {
  const Shell submit = Sh(Mirvo() + " slurm run D --tasks 5 --cpus-per-task 2 --submit", dir.Path());
  ASSERT_EQ(submit.code, 0) << submit.out;
  const std::vector<std::string> ids = SubmittedIds(submit.out);
  ASSERT_EQ(ids.size(), 2u) << submit.out;
  WaitForJobs(ids);
  EXPECT_EQ(StatesOf(ids[0]), std::vector<std::string>(5, "COMPLETED"));
  EXPECT_EQ(StatesOf(ids[1]), std::vector<std::string>{"COMPLETED"});
  ExpectTheLocalBytes();
  const std::string collectLog = ReadFileBytes(dir.File("D.logs/collect-" + ids[1] + ".out"));
  EXPECT_NE(collectLog.find("\"D.OUT\""), std::string::npos) << collectLog;
  const Shell status = Sh(Mirvo() + " slurm status D", dir.Path());
  EXPECT_EQ(status.code, 0) << status.out;
  EXPECT_NE(status.out.find("All 5 shards of \"D.IN\" are there"), std::string::npos) << status.out;
}

// The cluster's own MaxArraySize, read from scontrol, bounds the array
// before any file is written.
TEST_F(SlurmCluster, AnArrayLargerThanTheClusterTakesIsRefused) {
  const Shell refused = Sh(Mirvo() + " slurm run D --tasks 1500", dir.Path());
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("1500 array elements, but the cluster's MaxArraySize is 1001 (scontrol show config): "
                             "give --tasks 1001 or fewer"),
            std::string::npos)
      << refused.out;
  EXPECT_FALSE(testing::ReadFileIfAny(dir.File("D.sbatch")).has_value());
}

// Tells whether a file was written again: writing in place changes the time, and replacing it by a
// rename changes the inode.
struct FileStamp {
  ino_t inode = 0;
  long long modified = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  struct stat s {};
  // A file that is not there gives the zero stamp, which differs from the stamp of a file that is.
  if (::stat(path.c_str(), &s) != 0) return {};
  return {s.st_ino, static_cast<long long>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec};
}

// The array held while one element is cancelled, so that it never runs,
// then released; the collect job follows the array whatever its elements
// did. Gives the array's and the collect job's ids.
std::vector<std::string> SubmitWithOneCancelled(const TempDir& dir, const std::string& prefix, int element) {
  const Shell array = Sh("sbatch --parsable --hold " + prefix + ".sbatch", dir.Path());
  EXPECT_EQ(array.code, 0) << array.out;
  const std::string arrayId = array.out.substr(0, array.out.find_first_not_of("0123456789"));
  const Shell collect = Sh(
      "sbatch --parsable --dependency=afterany:" + arrayId + " " + prefix + ".collect.sbatch " + arrayId, dir.Path());
  EXPECT_EQ(collect.code, 0) << collect.out;
  const std::string collectId = collect.out.substr(0, collect.out.find_first_not_of("0123456789"));
  const Shell cancel = Sh("scancel " + arrayId + "_" + std::to_string(element) + " && scontrol release " + arrayId);
  EXPECT_EQ(cancel.code, 0) << cancel.out;
  return {arrayId, collectId};
}

TEST_F(SlurmCluster, ACancelledElementIsReportedAndItsResubmitCommandRunsOnlyIt) {
  const Shell write = Sh(Mirvo() + " slurm run D --tasks 4", dir.Path());
  ASSERT_EQ(write.code, 0) << write.out;
  const std::string script = ReadFileBytes(dir.File("D.sbatch"));
  const std::vector<std::string> first = SubmitWithOneCancelled(dir, "D", 2);
  WaitForJobs(first);

  const std::vector<RepRange> ranges = SplitRepetitions(10000, 4);
  std::map<int, FileStamp> finished;
  for (int i : {0, 1, 3}) {
    ASSERT_TRUE(testing::ReadFileIfAny(dir.File(ShardSidecarName("D", ranges[i]))).has_value()) << i;
    finished[i] = StampOf(dir.File(ShardValuesName("D", ranges[i])));
  }
  EXPECT_FALSE(testing::ReadFileIfAny(dir.File(ShardValuesName("D", ranges[2]))).has_value());
  // The collect job ran after all, found the shard missing and said so.
  EXPECT_EQ(StatesOf(first[1]), std::vector<std::string>{"FAILED"});
  EXPECT_FALSE(testing::ReadFileIfAny(dir.File(ValueFileName)).has_value());
  const std::string report = ReadFileBytes(dir.File("D.logs/collect-" + first[1] + ".out"));
  for (const std::string& line :
       {std::string("mirvo slurm: 1 of 4 shards of \"D.IN\" have not finished:\n"),
        "  element 2: repetitions " + std::to_string(ranges[2].First) + " to " + std::to_string(ranges[2].Last) +
            " (element 2 of job " + first[0] + " is no longer listed by Slurm, as one cancelled before it started; ",
        std::string("--array=2 './D.sbatch'")}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }

  const std::string resubmit = ResubmitCommand(report);
  ASSERT_FALSE(resubmit.empty()) << report;
  const Shell again = Sh(resubmit, dir.Path());
  ASSERT_EQ(again.code, 0) << again.out;
  const std::vector<std::string> ids = {NumberAfter(again.out, "the array job "),
                                        NumberAfter(again.out, "Submitted batch job ")};
  ASSERT_FALSE(ids[0].empty() || ids[1].empty()) << again.out;
  WaitForJobs(ids);
  EXPECT_EQ(StatesOf(ids[0]), std::vector<std::string>{"COMPLETED"}) << "only the missing element";
  EXPECT_EQ(StatesOf(ids[1]), std::vector<std::string>{"COMPLETED"});
  EXPECT_EQ(ReadFileBytes(dir.File("D.sbatch")), script);
  ExpectTheLocalBytes();
  for (const auto& [i, stamp] : finished) {
    EXPECT_EQ(StampOf(dir.File(ShardValuesName("D", ranges[i]))), stamp) << "element " << i << " computed again";
  }
  const std::string log = ReadFileBytes(dir.File("D.logs/" + ids[0] + "_2.out"));
  EXPECT_NE(log.find("written"), std::string::npos) << log;
}

// The table sweep of these tests: D as the design, over a grid whose larger
// cells the split cuts into ranges of their repetitions.
const std::string TableSweep = " table D --dims 1-3 --T 30,51,80 --N 4000";

// Every file of the sweep's cells and shards, with its stamp.
std::map<std::string, FileStamp> CellStamps(const TempDir& dir) {
  std::map<std::string, FileStamp> stamps;
  // Lists the directory itself and nothing below it. The names serve as keys, so a stamp taken now
  // can be looked up after the next run.
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("D.cells"))) {
    stamps[entry.path().filename().string()] = StampOf(entry.path().string());
  }
  return stamps;
}

// With the settings a site asks for, sbatch takes the lines as written;
// --wait shows the collect job's report on the terminal.
TEST_F(SlurmCluster, ATableSweepSubmittedAsAnArrayGivesTheTableOfOneMachine) {
  const Shell local = Sh(Mirvo() + TableSweep + " --out LOCAL --threads 3", dir.Path());
  ASSERT_EQ(local.code, 0) << local.out;
  const Shell submit = Sh(Mirvo() + " slurm" + TableSweep +
                              " --tasks 12 --cpus-per-task 2 --requeue --mem-per-cpu 200 "
                              "--sbatch-option=--nice=10 --submit --wait",
                          dir.Path());
  ASSERT_EQ(submit.code, 0) << submit.out;
  const std::vector<std::string> ids = SubmittedIds(submit.out);
  ASSERT_EQ(ids.size(), 2u) << submit.out;
  const std::string elements = NumberAfter(submit.out, "(");
  ASSERT_FALSE(elements.empty()) << submit.out;
  EXPECT_NE(submit.out.find("The collect job " + ids[1] + " has ended; its log \"D.logs/collect-" + ids[1] +
                            ".out\":\nD.table.md, D.table.csv and D.table.json written: 9 cells"),
            std::string::npos)
      << submit.out;
  WaitForJobs(ids);
  EXPECT_EQ(StatesOf(ids[0]), std::vector<std::string>(std::stoul(elements), "COMPLETED"));
  EXPECT_EQ(StatesOf(ids[1]), std::vector<std::string>{"COMPLETED"});
  EXPECT_TRUE(TableFiles(dir, "D") == TableFiles(dir, "LOCAL")) << "the table differs from the local sweep's";
  const Shell shown = Sh("scontrol -o show job " + ids[0] + "_0", dir.Path());
  for (const char* setting : {"Requeue=1", "Nice=10", "MinMemoryCPU=200M"}) {
    EXPECT_NE(shown.out.find(setting), std::string::npos) << setting << "\n" << shown.out;
  }
}

// The throttle stands in the array as sbatch reads it.
TEST_F(SlurmCluster, TheArrayThrottleIsTheSchedulers) {
  const Shell write = Sh(Mirvo() + " slurm run D --tasks 6 --max-running 2", dir.Path());
  ASSERT_EQ(write.code, 0) << write.out;
  const Shell array = Sh("sbatch --parsable --hold D.sbatch", dir.Path());
  ASSERT_EQ(array.code, 0) << array.out;
  const std::string id = array.out.substr(0, array.out.find_first_not_of("0123456789"));
  const Shell shown = Sh("scontrol -o show job " + id);
  EXPECT_NE(shown.out.find("ArrayTaskId=0-5%2"), std::string::npos) << shown.out;
  EXPECT_EQ(Sh("scancel " + id).code, 0);
  WaitForJobs({id});
}

TEST_F(SlurmCluster, ATableTaskCancelledBeforeItRanIsTheOnlyOneRunWhenResubmitted) {
  const Shell write = Sh(Mirvo() + " slurm" + TableSweep + " --tasks 12", dir.Path());
  ASSERT_EQ(write.code, 0) << write.out;
  const std::string script = ReadFileBytes(dir.File("D.sbatch"));
  const std::vector<std::string> first = SubmitWithOneCancelled(dir, "D", 4);
  WaitForJobs(first);
  EXPECT_EQ(StatesOf(first[1]), std::vector<std::string>{"FAILED"});
  EXPECT_FALSE(testing::ReadFileIfAny(dir.File("D.table.json")).has_value());
  const std::string report = ReadFileBytes(dir.File("D.logs/collect-" + first[1] + ".out"));
  EXPECT_NE(report.find("have not finished:\n  task 4: "), std::string::npos) << report;
  EXPECT_NE(report.find("(element 4 of job " + first[0] + " is no longer listed by Slurm"), std::string::npos)
      << report;
  const std::map<std::string, FileStamp> finished = CellStamps(dir);

  const std::string resubmit = ResubmitCommand(report);
  ASSERT_NE(resubmit.find("--array=4 './D.sbatch'"), std::string::npos) << report;
  const Shell again = Sh(resubmit, dir.Path());
  ASSERT_EQ(again.code, 0) << again.out;
  const std::vector<std::string> ids = {NumberAfter(again.out, "the array job "),
                                        NumberAfter(again.out, "Submitted batch job ")};
  ASSERT_FALSE(ids[0].empty() || ids[1].empty()) << again.out;
  WaitForJobs(ids);
  EXPECT_EQ(StatesOf(ids[0]), std::vector<std::string>{"COMPLETED"});
  EXPECT_EQ(StatesOf(ids[1]), std::vector<std::string>{"COMPLETED"});
  EXPECT_EQ(ReadFileBytes(dir.File("D.sbatch")), script);
  for (const auto& [file, stamp] : finished) {
    // The cut cells that were whole became cell files at the first
    // collect, and their ranges went; what is left stays as it was.
    if (testing::ReadFileIfAny(dir.File("D.cells/" + file)).has_value()) {
      EXPECT_EQ(StampOf(dir.File("D.cells/" + file)), stamp) << file << " written again";
    }
  }
  const std::string rerun = ReadFileBytes(dir.File("D.logs/" + ids[0] + "_4.out"));
  EXPECT_NE(rerun.find("task 4: "), std::string::npos) << rerun;
  EXPECT_NE(rerun.find(" done"), std::string::npos) << rerun;

  const Shell local = Sh(Mirvo() + TableSweep + " --out LOCAL --threads 3", dir.Path());
  ASSERT_EQ(local.code, 0) << local.out;
  EXPECT_TRUE(TableFiles(dir, "D") == TableFiles(dir, "LOCAL")) << "the table differs from the local sweep's";
}

// scancel ends a running element with SIGTERM: its log says how far the
// task came and what to resubmit.
TEST_F(SlurmCluster, AnElementCancelledWhileItRunsSaysSoInItsLog) {
  const Shell submit = Sh(Mirvo() + " slurm table D --dims 1-2 --T 20,700 --N 300000 --tasks 1 --submit", dir.Path());
  ASSERT_EQ(submit.code, 0) << submit.out;
  const std::vector<std::string> ids = SubmittedIds(submit.out);
  ASSERT_EQ(ids.size(), 2u) << submit.out;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!testing::ReadFileIfAny(dir.File("D.cells/d1-T20.json")).has_value()) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the element never kept its first cell";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(Sh("scancel " + ids[0]).code, 0);
  WaitForJobs(ids);
  const std::string log = ReadFileBytes(dir.File("D.logs/" + ids[0] + "_0.out"));
  EXPECT_NE(log.find("task 0: stopped by SIGTERM after "), std::string::npos) << log;
  EXPECT_NE(log.find(" of 4 cells; the finished cells are kept; resubmit task 0"), std::string::npos) << log;
  const std::string report = ReadFileBytes(dir.File("D.logs/collect-" + ids[1] + ".out"));
  EXPECT_NE(report.find("--array=0 './D.sbatch'"), std::string::npos) << report;
}

}  // namespace
}  // namespace mirvo

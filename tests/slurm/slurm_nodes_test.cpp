// Against a real Slurm of three nodes, each slurmd in a network namespace
// of its own: the ctest fixture starts it through scripts/slurm-nodes.sh;
// run alone, the tests use a cluster that answers and skip, saying why,
// when none does (under CI=true they fail instead). Every client command
// runs where the controller is reached, in its namespace.

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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

std::string NodesScript() { return std::string("'") + MIRVO_TEST_DIR + "/../scripts/slurm-nodes.sh'"; }

// Runs a shell command in the controller's namespace, in `dir` when given;
// the jobs it submits take MIRVO along, which names this build.
Shell Sh(const std::string& command, const std::string& dir = "") {
  std::string inner =
      "export MIRVO='" + std::string(MIRVO_BINARY) + "'; " + (dir.empty() ? "" : "cd '" + dir + "' && ") + command;
  std::string quoted = "'";
  for (const char c : inner) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return RunShellLine(NodesScript() + " run sh -c " + quoted);
}

class SlurmNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    const Shell info = RunShellLine(NodesScript() + " status");
    if (info.code != 0) {
      const std::string log = ReadFileBytes(MIRVO_SLURM_FIXTURE_LOG);
      const std::string why = "no three-node Slurm answers (start one with scripts/slurm-nodes.sh start, as root)" +
                              (log.empty() ? "" : "; the fixture's start said:\n" + log) + "\n" + info.out;
      if (RequiredHere()) FAIL() << why;
      GTEST_SKIP() << why;
    }
    testing::WriteFileBytes(dir.File("D.IN"), SlurmJobFile());
  }

  // Waits until the scheduler holds none of the jobs any more. The limit
  // only keeps a scheduler that never runs them from hanging the test.
  void WaitForJobs(const std::vector<std::string>& ids) {
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "" : ",") + id;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
      const Shell queue = Sh("squeue -h -o '%i %T %r' -j " + list);
      if (queue.code != 0 || queue.out.empty()) return;
      if (std::chrono::steady_clock::now() > giveUp) {
        FAIL() << "the scheduler did not finish the jobs " << list << ":\n" << queue.out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // The sweep on this machine, under another prefix.
  void RunLocally(const std::string& sweep) {
    const Shell local = RunShellLine("cd '" + dir.Path() + "' && " + Mirvo() + sweep + " --out LOCAL --threads 4");
    ASSERT_EQ(local.code, 0) << local.out;
  }

  TempDir dir;
};

TEST_F(SlurmNodes, ASweepSpreadOverTheThreeNodesGivesTheTableOfOneMachine) {
  const std::string sweep = " table D --dims 1-3 --T 30,51,80 --N 4000";
  RunLocally(sweep);
  // Each element takes a node of its own, so that the scheduler's first pass
  // starts one on every node.
  const Shell submit =
      Sh(Mirvo() + " slurm" + sweep + " --tasks 12 --cpus-per-task 2 --sbatch-option=--exclusive --submit --wait",
         dir.Path());
  ASSERT_EQ(submit.code, 0) << submit.out;
  const std::vector<std::string> ids = SubmittedIds(submit.out);
  ASSERT_EQ(ids.size(), 2u) << submit.out;
  EXPECT_NE(submit.out.find("D.table.md, D.table.csv and D.table.json written: 9 cells"), std::string::npos)
      << submit.out;
  WaitForJobs(ids);
  const std::string elements = Sh("scontrol -o show job " + ids[0]).out;
  const std::vector<std::string> hosts = ValuesOf(elements, "BatchHost");
  EXPECT_EQ(std::set<std::string>(hosts.begin(), hosts.end()), (std::set<std::string>{"n1", "n2", "n3"})) << elements;
  for (const std::string& state : ValuesOf(elements, "JobState")) EXPECT_EQ(state, "COMPLETED");
  EXPECT_TRUE(TableFiles(dir, "D") == TableFiles(dir, "LOCAL")) << "the table differs from the local sweep's";
}

// A node that dies mid-run: Slurm marks it down, requeues its elements on
// the others, and the table is still the one machine's; the requeued
// element's log keeps the lines of its first start.
TEST_F(SlurmNodes, ANodeKilledMidRunIsRequeuedAndTheTableIsTheSame) {
  const std::string sweep = " table D --dims 1-2 --T 200,400,800 --N 20000";
  RunLocally(sweep);
  const Shell submit = Sh(Mirvo() + " slurm" + sweep + " --tasks 6 --cpus-per-task 2 --requeue --submit", dir.Path());
  ASSERT_EQ(submit.code, 0) << submit.out;
  const std::vector<std::string> ids = SubmittedIds(submit.out);
  ASSERT_EQ(ids.size(), 2u) << submit.out;
  // Killed once an element runs there.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::string onN2;
  while (onN2.empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "no element ever ran on n2";
    const Shell running = Sh("squeue -h -t RUNNING -o '%i %N' -j " + ids[0]);
    for (std::size_t start = 0; start < running.out.size();) {
      const std::size_t end = std::min(running.out.find('\n', start), running.out.size());
      const std::string line = running.out.substr(start, end - start);
      if (line.size() > 3 && line.substr(line.size() - 3) == " n2") onN2 = line.substr(0, line.find(' '));
      start = end + 1;
    }
    if (onN2.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(RunShellLine(NodesScript() + " kill-node n2").code, 0);
  WaitForJobs(ids);
  const Shell requeued = Sh("scontrol -o show job " + onN2);
  EXPECT_EQ(ValuesOf(requeued.out, "Restarts"), std::vector<std::string>{"1"}) << requeued.out;
  EXPECT_NE(ValuesOf(requeued.out, "BatchHost"), std::vector<std::string>{"n2"}) << requeued.out;
  EXPECT_EQ(ValuesOf(Sh("scontrol -o show job " + ids[1]).out, "JobState"), std::vector<std::string>{"COMPLETED"});
  EXPECT_TRUE(TableFiles(dir, "D") == TableFiles(dir, "LOCAL")) << "the table differs from the local sweep's";
  // The element's log, appended to at its second start.
  const std::string element = onN2.substr(onN2.find('_') + 1);
  const std::string log = ReadFileBytes(dir.File("D.logs/" + ids[0] + "_" + element + ".out"));
  EXPECT_NE(log.find("task " + element + ": "), std::string::npos) << log;
  // The node comes back for the next test.
  const Shell back = RunShellLine(NodesScript() + " start");
  EXPECT_EQ(back.code, 0) << back.out;
}

}  // namespace
}  // namespace mirvo

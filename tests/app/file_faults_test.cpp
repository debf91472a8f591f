#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/files/memory_files.h"
#include "platform/files/text_files.h"
#include "cluster/shards.h"
#include "app/batch_command.h"
#include "app/exit_report.h"
#include "app/merge_command.h"
#include "app/shard_command.h"
#include "app/table_command.h"
#include "support/job_builders.h"
#include "support/test_platform.h"

namespace mirvo {
namespace {

using testing::TestPlatform;

// A small job with a fixed start, so that it can be split into shards.
std::string SmallJobFile() {
  JobSpec job;
  job.N = 60;
  job.T = 20;
  job.NonStat = 1;
  job.UnResCount = 1;
  job.UnRes(1) = Drift({{100, 100, 100}});
  return JobFileOf(job);
}

// One command on the files in memory, and the file it writes last, whose
// writing the faults below hit.
struct Command {
  const char* name;
  std::string target;
  // Files the command needs before it runs (written without faults).
  std::function<void(TestPlatform&)> prepare;
  std::function<int(TestPlatform&, std::FILE*, std::FILE*)> run;
};

std::vector<Command> Commands() {
  const RepRange all{1, 60};
  return {
      {"mirvo run", "D.OUT", [](TestPlatform&) {},
       [](TestPlatform& t, std::FILE* out, std::FILE* err) {
         return RunBatch({"D"}, t.files, t.clock, out, err, false, 2);
       }},
      {"mirvo table", "D.table.json", [](TestPlatform&) {},
       [](TestPlatform& t, std::FILE* out, std::FILE* err) {
         return RunTableCommand({"D", "--dims", "1", "--T", "20", "--threads", "2"}, t.files, t.clock, out, err, false);
       }},
      {"mirvo merge", "D.OUT",
       [](TestPlatform& t) {
         std::FILE* out = std::tmpfile();
         for (const RepRange range : {RepRange{1, 25}, RepRange{26, 60}}) {
           ASSERT_EQ(RunShard("D", range, t.files, t.clock, out, out, false, 1), 0);
         }
         std::fclose(out);
       },
       [](TestPlatform& t, std::FILE* out, std::FILE* err) {
         return RunMerge("D", t.files.Names(), t.files, t.clock, out, err);
       }},
      {"a shard", ShardValuesName("D", all), [](TestPlatform&) {},
       [all](TestPlatform& t, std::FILE* out, std::FILE* err) {
         return RunShard("D", all, t.files, t.clock, out, err, false, 2);
       }},
  };
}

// How the command ends with one fault injected, its error mapped as main
// maps it.
ExitReport RunWithFault(const Command& command, const std::function<void(MemoryFiles&, const std::string&)>& fault) {
  TestPlatform t;
  t.files.Put("D.IN", SmallJobFile());
  command.prepare(t);
  fault(t.files, command.target);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
  return RunToEnd(command.name, [&] { return command.run(t, out.get(), err.get()); });
}

// A full disk, a directory that cannot be written and a rename the system
// refuses end every command that writes files the same way: the same code,
// and one line "RUN TIME ERROR <code>: <what> "<file>": <the system's reason>".
TEST(FileFaults, EndEveryCommandWithTheSameCodeAndReportShape) {
  struct Fault {
    const char* what;
    std::function<void(MemoryFiles&, const std::string&)> inject;
    int code;
    const char* reason;
    bool namesTarget;  // a read-only directory stops each at its first file
  };
  const std::vector<Fault> faults = {
      {"full disk",
       [](MemoryFiles& files, const std::string& target) { files.FailWritesAfter(TemporaryNameOf(target), 10); },
       FileWriteError, "No space left on device", true},
      {"read-only directory", [](MemoryFiles& files, const std::string&) { files.SetReadOnly(); }, FileCreateError,
       "Read-only file system", false},
      {"failed rename",
       [](MemoryFiles& files, const std::string& target) { files.FailRename(target, "Operation not permitted"); },
       FileWriteError, "Operation not permitted", true},
  };
  const std::regex shape(R"(RUN TIME ERROR \d+: [a-z ]+ "[^"]+"( to "[^"]+")?: [A-Za-z -]+)");
  for (const Fault& fault : faults) {
    for (const Command& command : Commands()) {
      SCOPED_TRACE(std::string(fault.what) + ", " + command.name);
      const ExitReport end = RunWithFault(command, fault.inject);
      EXPECT_EQ(end.code, fault.code);
      EXPECT_TRUE(std::regex_match(end.report, shape)) << end.report;
      EXPECT_TRUE(end.report.starts_with("RUN TIME ERROR " + std::to_string(fault.code) + ": ")) << end.report;
      EXPECT_TRUE(end.report.ends_with(std::string(": ") + fault.reason)) << end.report;
      if (fault.namesTarget) {
        EXPECT_NE(end.report.find("\"" + command.target + "\""), std::string::npos) << end.report;
      }
    }
  }
}

// A sweep whose table files cannot be written keeps its cells: the same
// command once the disk has room writes the table without running them.
TEST(FileFaults, ASweepThatCannotWriteItsTableKeepsItsCells) {
  TestPlatform t;
  t.files.Put("D.IN", SmallJobFile());
  t.files.FailWritesAfter(TemporaryNameOf("D.table.csv"), 0);
  const std::vector<std::string> args = {"D", "--dims", "1-2", "--T", "20,30", "--threads", "2"};
  std::FILE* out = std::tmpfile();
  EXPECT_THROW(RunTableCommand(args, t.files, t.clock, out, out, false), Error);
  EXPECT_FALSE(t.files.Exists("D.table.csv"));
  EXPECT_FALSE(t.files.Exists(TemporaryNameOf("D.table.csv")));
  const std::string cell = t.files.Contents("D.cells/d2-T30.json");

  TestPlatform again;
  for (const std::string& name : t.files.Names()) {
    if (name != "D.table.md") again.files.Put(name, t.files.Contents(name));
  }
  // A cell that were run again would overwrite this one.
  again.files.FailCreate(TemporaryNameOf("D.cells/d2-T30.json"));
  EXPECT_EQ(RunTableCommand(args, again.files, again.clock, out, out, false), 0);
  EXPECT_EQ(again.files.Contents("D.cells/d2-T30.json"), cell);
  EXPECT_TRUE(again.files.Exists("D.table.csv"));
  std::fclose(out);
}

}  // namespace
}  // namespace mirvo

/*
 * Checks that a job cut into ranges of repetitions, computed with RunShard and joined with
 * RunMerge, gives the same value file, result file and report as RunBatch on the whole job. Most
 * tests work in memory on a TestPlatform, whose files and clock go to the commands, and Full
 * supplies the output of the whole run as the reference. A shard is a values file with a JSON
 * sidecar, and the merge accepts values only together with a matching sidecar. The failure tests
 * cut short, alter or remove parts of such pairs and expect a refusal that names the cause. The
 * last two tests start the real program in a temporary directory and end it with a signal.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/posix_files.h"
#include "platform/files/system_clock.h"
#include "platform/files/text_files.h"
#include "engine/replication_loop.h"
#include "formats/job_file.h"
#include "formats/result_file.h"
#include "cluster/shards.h"
#include "run/job_admission.h"
#include "run/queue_pass.h"
#include "app/batch_command.h"
#include "app/merge_command.h"
#include "app/shard_command.h"
#include "support/captured_text.h"
#include "support/golden_file.h"
#include "support/test_platform.h"

namespace mirvo {

// Prints {1, 2500} as 1-2500. It stands outside the unnamed namespace so that argument-dependent
// lookup can find it from gtest's printing code.
std::ostream& operator<<(std::ostream& out, const RepRange& r) { return out << r.First << "-" << r.Last; }

namespace {

using testing::TestPlatform;

// File names, ranges and messages below spell this number out, as in "D.reps-7001-10000.json", so
// a change here has to be carried through them.
constexpr std::int32_t JobN = 10000;

// p-r 2 with three conditional variables, an unrestricted constant and a
// restricted broken trend, at an odd T; one block of values, so the result
// file holds quantiles.
void SetShardedJob(JobSpec& job) {
  // FixedStart is left as JobSpec has it, which gives a job that can be split. Tests that need a
  // variant call this function first and then overwrite single fields.
  job.N = JobN;
  job.T = 37;
  job.NonStat = 2;
  job.CondVarCount = 3;
  job.UnResCount = 1;
  job.ResCount = 1;
  job.UnRes(1).Piece(1) = {100, 100, 100};
  job.Res(1).Piece(1) = {0, 40, 40};
  job.Res(1).Piece(2) = {-20, 100, 100};
}

// The job goes through WriteAndQueueJob on a platform of its own, so the bytes are those the
// program writes itself. Only D.IN is taken; anything else written there goes away with the
// platform. The parameter is a plain function pointer, so a lambda passed here cannot capture.
std::string JobFileBytes(void (*set)(JobSpec&)) {
  TestPlatform t;
  set(t.state.Job);
  WriteAndQueueJob(t.state, "D");
  return t.files.Contents("D.IN");
}

// Returns an Outcome only if RunShard returns. A failed write leaves it as an Error instead, which
// the tests of a full disk catch with ErrorOf.
Outcome Shard(TestPlatform& t, RepRange range, int threads = 1) {
  return Captured(
      [&](std::FILE* out, std::FILE* err) { return RunShard("D", range, t.files, t.clock, out, err, false, threads); });
}

// The directory listing is taken anew at each call, so the merge is told of the files as they
// stand at that moment.
Outcome Merge(TestPlatform& t) {
  return Captured(
      [&](std::FILE* out, std::FILE* err) { return RunMerge("D", t.files.Names(), t.files, t.clock, out, err); });
}

// What "mirvo run D" writes, once for all tests.
struct FullRun {
  std::string values, result, report;
};

const FullRun& Full() {
  // Initialised by whichever test calls first and shared from then on, so the tests can run in any
  // order or alone.
  static const FullRun full = [] {
    TestPlatform t;
    t.files.Put("D.IN", JobFileBytes(SetShardedJob));
    const Outcome run =
        Captured([&](std::FILE* out, std::FILE* err) { return RunBatch({"D"}, t.files, t.clock, out, err, false, 1); });
    return FullRun{t.files.Contents(ValueFileName), t.files.Contents("D.OUT"), run.out};
  }();
  return full;
}

// The report's lines with the clock's date line masked.
std::string MaskDates(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line end is taken up to the end of the text. For "ab\ncd" the second
    // line starts at 3, end becomes 4, and start moves to 5, which ends the loop.
    if (end == std::string::npos) end = text.size() - 1;
    const std::string line = text.substr(start, end - start + 1);
    // The whole line is replaced, not dropped, so a missing or additional line still makes two
    // reports differ.
    out += line.find("   started at   ") != std::string::npos ? std::string("<date>\n") : line;
    start = end + 1;
  }
  return out;
}

// Keyed by name, so two snapshots compare equal whatever order the files are listed in. It serves
// both to copy a directory to another platform and to detect a write.
std::map<std::string, std::string> AllFiles(const MemoryFiles& files) {
  std::map<std::string, std::string> all;
  for (const std::string& name : files.Names()) all[name] = files.Contents(name);
  return all;
}

// Cuts 1..N at random places into `parts` ranges.
std::vector<RepRange> RandomSplit(std::mt19937& random, std::int32_t N, int parts) {
  // Each cut is the last repetition of a range. Cuts are drawn from 1 to N - 1 and repeated ones
  // are drawn again, since either N or a duplicate would make an empty range. There are only N - 1
  // different cuts, so parts must not exceed N or the loop would not end. With N = 10, the cuts 3
  // and 7 give 1-3, 4-7 and 8-10.
  std::vector<std::int32_t> cuts;
  std::uniform_int_distribution<std::int32_t> at(1, N - 1);
  while (static_cast<int>(cuts.size()) < parts - 1) {
    const std::int32_t c = at(random);
    if (std::find(cuts.begin(), cuts.end(), c) == cuts.end()) cuts.push_back(c);
  }
  std::sort(cuts.begin(), cuts.end());
  std::vector<RepRange> ranges;
  std::int32_t first = 1;
  for (const std::int32_t c : cuts) {
    ranges.push_back({first, c});
    first = c + 1;
  }
  ranges.push_back({first, N});
  return ranges;
}

TEST(RunShard, ShardsOfAnySizeAreTheValueFileAndMergeAsTheRun) {
  const FullRun& full = Full();
  // Each repetition takes 14 bytes. The 2 bytes on top are the line end that a value file holds
  // even for a job of no repetitions.
  ASSERT_EQ(full.values.size(), 14u * JobN + 2);
  // The seed is fixed, so a split that fails comes back on the next run with the same standard
  // library.
  std::mt19937 random(20240611);
  std::vector<std::vector<RepRange>> splits = {
      {{1, 1}, {2, JobN}},            // a single repetition first
      {{1, JobN - 1}, {JobN, JobN}},  // a single repetition at N
      {{1, JobN}},                    // one shard of everything
      {{1, 3}, {4, 4}, {5, 5000}, {5001, JobN}},
  };
  // Adds random splits into 2, 5 and 8 ranges.
  for (int k = 0; k < 3; ++k) splits.push_back(RandomSplit(random, JobN, 2 + k * 3));

  const int threadCounts[] = {1, 2, 3, 8};
  for (std::size_t s = 0; s < splits.size(); ++s) {
    // Spells out the split in the failure messages, since the random ones appear nowhere in the
    // source.
    std::string row;
    for (const RepRange& r : splits[s]) row += FormatRepRange(r) + " ";
    TestPlatform t;
    t.files.Put("D.IN", JobFileBytes(SetShardedJob));
    // Computed out of order, on varying numbers of threads.
    std::vector<RepRange> order = splits[s];
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t i = 0; i < order.size(); ++i) {
      // The index moves with both split and shard, so the shards of one split run on different
      // numbers of threads: the two shards of split 1 take 2 and 3. The number must not show in
      // the values.
      const Outcome shard = Shard(t, order[i], threadCounts[(s + i) % 4]);
      ASSERT_EQ(shard.code, 0) << row << shard.err;
      EXPECT_EQ(shard.err, "") << row;
    }
    std::string joined;
    // Joined in the order of the repetitions, not in the shuffled order of computation. With
    // nothing added between them, the shards' values must be the value file byte for byte.
    for (const RepRange& r : splits[s]) {
      joined += t.files.Contents(ShardValuesName("D", r));
      ASSERT_TRUE(t.files.Exists(ShardSidecarName("D", r))) << row;
    }
    EXPECT_TRUE(joined == full.values) << row;  // not printed: 140 kB
    EXPECT_FALSE(t.files.Exists(ValueFileName)) << row << "a shard leaves the value file alone";

    const Outcome merge = Merge(t);
    ASSERT_EQ(merge.code, 0) << row << merge.err;
    EXPECT_EQ(merge.err, "") << row;
    EXPECT_TRUE(t.files.Contents(ValueFileName) == full.values) << row;
    EXPECT_EQ(testing::MaskLine(t.files.Contents("D.OUT"), 3), testing::MaskLine(full.result, 3)) << row;
    EXPECT_EQ(MaskDates(merge.out), MaskDates(full.report)) << row;
  }
}

TEST(RunShard, AShardThatIsThereIsNotComputedAgainUnlessItsJobChanged) {
  TestPlatform t;
  t.files.Put("D.IN", JobFileBytes(SetShardedJob));
  const RepRange range{101, 300};
  ASSERT_EQ(Shard(t, range).code, 0);
  // The count of writes also reveals a file rewritten with identical bytes, which a comparison of
  // contents would miss.
  const std::size_t writes = t.files.WriteCalls();
  // Another number of threads does not make an existing shard out of date.
  const Outcome again = Shard(t, range, 4);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, "Shard \"D.reps-101-300.values\" (repetitions 101 to 300 of 10000) is there already\n");
  EXPECT_EQ(t.files.WriteCalls(), writes);

  // The same job at another T: the old values are not those of the job now.
  const std::string before = t.files.Contents(ShardValuesName("D", range));
  t.files.Put("D.IN", JobFileBytes([](JobSpec& job) {
                SetShardedJob(job);
                job.T = 38;
              }));
  const Outcome changed = Shard(t, range);
  EXPECT_EQ(changed.code, 0);
  EXPECT_EQ(changed.out, "Shard \"D.reps-101-300.values\" written (repetitions 101 to 300 of 10000)\n");
  EXPECT_NE(t.files.Contents(ShardValuesName("D", range)), before);
  // A damaged values file is computed anew as well.
  std::string damaged = t.files.Contents(ShardValuesName("D", range));
  // One byte changes and the length stays the same, so only a look at the contents can reveal it.
  // Choosing between '1' and '2' makes sure that the byte really differs.
  damaged[20] = damaged[20] == '1' ? '2' : '1';
  t.files.Put(ShardValuesName("D", range), damaged);
  EXPECT_NE(Shard(t, range).out.find("written"), std::string::npos);
  EXPECT_NE(t.files.Contents(ShardValuesName("D", range)), damaged);
}

TEST(RunShard, RefusesWhatCannotBeAShard) {
  struct Case {
    const char* what;
    void (*set)(JobSpec&);
    RepRange range;
    std::string err;
  };
  // The first range ends at 10001, a single repetition beyond the job's 10000.
  const Case cases[] = {
      {"beyond N",
       SetShardedJob,
       {9000, 10001},
       "mirvo run: --reps 9000-10001: the job \"D.IN\" has 10000 repetitions\n"},
      {"clock start",
       [](JobSpec& job) {
         SetShardedJob(job);
         // With 0 the generator starts from the clock, so shards computed at different times would
         // not be pieces of one run.
         job.FixedStart = 0;
       },
       {1, 10},
       "mirvo run: the job \"D.IN\" starts its generator from the clock; its repetitions can be split only with a "
       "fixed start (line 3 of the job file 1)\n"},
  };
  for (const Case& c : cases) {
    TestPlatform t;
    t.files.Put("D.IN", JobFileBytes(c.set));
    const Outcome o = Shard(t, c.range);
    EXPECT_EQ(o.code, 1) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
    // The refusal comes before anything is left in the directory: only the job file is there.
    EXPECT_EQ(t.files.Names(), std::vector<std::string>{"D.IN"}) << c.what;
  }
  TestPlatform t;
  const Outcome missing = Shard(t, {1, 2});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "mirvo run: \"D.IN\" cannot be read: No such file or directory\n");
}

TEST(RunShard, AShardCutShortLeavesNoFileThatLooksFinished) {
  const RepRange range{1, 4000};
  const std::string values = ShardValuesName("D", range);
  const std::string sidecar = ShardSidecarName("D", range);
  {
    // The disk fills while the values are written.
    TestPlatform t;
    t.files.Put("D.IN", JobFileBytes(SetShardedJob));
    // The range needs 4000 * 14 = 56000 bytes, so a limit of 20000 strikes partway, at about
    // repetition 1428. The limit is set on the temporary name, since the values are written there
    // first.
    t.files.FailWritesAfter(TemporaryNameOf(values), 20000);
    const Error exit = testing::ErrorOf([&] { Shard(t, range, 3); });
    EXPECT_EQ(exit.Number(), FileWriteError);
    // Neither the final name nor the temporary one remains after the failure.
    EXPECT_EQ(t.files.Names(), std::vector<std::string>{"D.IN"});
  }
  {
    // The disk fills as the sidecar is written: the values are whole, but
    // without their sidecar they are not taken for a shard.
    TestPlatform t;
    t.files.Put("D.IN", JobFileBytes(SetShardedJob));
    t.files.FailWritesAfter(TemporaryNameOf(sidecar), 10);
    EXPECT_EQ(testing::ErrorOf([&] { Shard(t, range); }).Number(), FileWriteError);
    // The values have their final name before the sidecar is written. This order makes the sidecar
    // the mark of a finished shard: if it came first, an interruption could leave it describing
    // values that are not there.
    EXPECT_TRUE(t.files.Exists(values));
    EXPECT_FALSE(t.files.Exists(sidecar));
    EXPECT_FALSE(t.files.Exists(TemporaryNameOf(sidecar)));
    // The rest of the job is completed so that the merge has only the interrupted shard to
    // complain about.
    ASSERT_EQ(Shard(t, {4001, JobN}).code, 0);
    const Outcome merge = Merge(t);
    EXPECT_EQ(merge.code, 1);
    EXPECT_EQ(merge.err,
              "mirvo merge: \"D.reps-1-4000.values\" has no sidecar: its shard did not finish\n"
              "mirvo merge: repetitions 1 to 4000 missing\n"
              "mirvo merge: the shards of \"D.IN\" do not make up the job; nothing written\n");
    // Run again on a disk with room, the shard is computed and completed.
    TestPlatform roomy;
    // The write failure is set on t, so its files are copied to a platform without one.
    for (const auto& [name, bytes] : AllFiles(t.files)) roomy.files.Put(name, bytes);
    EXPECT_NE(Shard(roomy, range).out.find("written"), std::string::npos);
    EXPECT_EQ(Merge(roomy).code, 0);
    EXPECT_TRUE(roomy.files.Contents(ValueFileName) == Full().values);
  }
}

// A complete set of shards of D, then a change to the directory: the merge
// refuses, names the cause and writes nothing.
TEST(RunMerge, RefusesShardsThatDoNotMakeUpTheJobAndWritesNothing) {
  const std::vector<RepRange> ranges = {{1, 2500}, {2501, 7000}, {7001, JobN}};
  // The shards are computed once and copied to a new platform for each case, so no change carries
  // over to the next.
  TestPlatform made;
  made.files.Put("D.IN", JobFileBytes(SetShardedJob));
  for (const RepRange& r : ranges) ASSERT_EQ(Shard(made, r, 2).code, 0);
  const std::map<std::string, std::string> shards = AllFiles(made.files);

  // Replaces the first occurrence only. If the text is not found the sidecar stays valid, the
  // merge succeeds and the case fails on its exit code.
  auto edit = [](const std::string& text, const std::string& from, const std::string& to) {
    std::string s = text;
    const std::size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  // Closes the refusal in each case below, after the lines that name the causes.
  const std::string tail = "mirvo merge: the shards of \"D.IN\" do not make up the job; nothing written\n";
  struct Case {
    const char* what;
    std::function<void(MemoryFiles&)> change;
    // The whole expected stderr, or empty where only its beginning or single lines are checked
    // after the loop.
    std::string err;
  };
  // The blocks after the loop pick "another job file" as cases[0] and "damaged values" as
  // cases[5], so a new case belongs at the end or those indices have to move.
  const Case cases[] = {
      {"another job file",
       [](MemoryFiles& f) {
         f.Put("D.IN", JobFileBytes([](JobSpec& job) {
                 SetShardedJob(job);
                 job.T = 38;
               }));
       },
       ""},  // every shard names the other job file; checked below
      {"another version",
       [&](MemoryFiles& f) {
         f.Put("D.reps-2501-7000.json", edit(f.Contents("D.reps-2501-7000.json"), MIRVO_VERSION, "0.9"));
       },
       std::string("mirvo merge: \"D.reps-2501-7000.json\": it was computed by mirvo 0.9, this is mirvo ") +
           MIRVO_VERSION + "\nmirvo merge: repetitions 2501 to 7000 missing\n" + tail},
      {"a missing range", [](MemoryFiles& f) { f.Remove("D.reps-2501-7000.json"); },
       "mirvo merge: \"D.reps-2501-7000.values\" has no sidecar: its shard did not finish\n"
       "mirvo merge: repetitions 2501 to 7000 missing\n" +
           tail},
      {"a missing shard",
       [](MemoryFiles& f) {
         // With both files gone only the gap is reported. In the case before, the values without a
         // sidecar are named as well.
         f.Remove("D.reps-7001-10000.json");
         f.Remove("D.reps-7001-10000.values");
       },
       "mirvo merge: repetitions 7001 to 10000 missing\n" + tail},
      {"an overlapping shard",
       [&](MemoryFiles& f) {
         // Computed on a platform of its own from the same job file, so the shard is valid in
         // itself and only its range is wrong. It shares 2000 to 2500 with the first shard and
         // 2501 to 3000 with the second; no repetition is missing, so no such line is expected.
         TestPlatform extra;
         extra.files.Put("D.IN", f.Contents("D.IN"));
         Shard(extra, {2000, 3000});
         for (const char* name : {"D.reps-2000-3000.values", "D.reps-2000-3000.json"}) {
           f.Put(name, extra.files.Contents(name));
         }
       },
       "mirvo merge: \"D.reps-1-2500.values\" and \"D.reps-2000-3000.values\" overlap\n"
       "mirvo merge: \"D.reps-2000-3000.values\" and \"D.reps-2501-7000.values\" overlap\n" +
           tail},
      {"damaged values",
       [](MemoryFiles& f) {
         std::string v = f.Contents("D.reps-1-2500.values");
         v[100] = v[100] == '3' ? '4' : '3';
         f.Put("D.reps-1-2500.values", v);
       },
       ""},  // checked below: the message names the file and both checksums
      {"a sidecar that is no JSON",
       [](MemoryFiles& f) { f.Put("D.reps-1-2500.json", "{\"kind\": \"mirvo repetition shard\", \"job\": "); },
       "mirvo merge: \"D.reps-1-2500.json\": it is not valid JSON\nmirvo merge: repetitions 1 to 2500 missing\n" +
           tail},
      {"a sidecar renamed to another range",
       [](MemoryFiles& f) {
         // The name now says 1 to 2400 while the contents say 1 to 2500. A sidecar refused for
         // this covers nothing, so the full range 1 to 2500 counts as missing.
         f.Put("D.reps-1-2400.json", f.Contents("D.reps-1-2500.json"));
         f.Put("D.reps-1-2400.values", f.Contents("D.reps-1-2500.values"));
         f.Remove("D.reps-1-2500.json");
         f.Remove("D.reps-1-2500.values");
       },
       "mirvo merge: \"D.reps-1-2400.json\": it describes repetitions 1 to 2500, not those of its name\n"
       "mirvo merge: repetitions 1 to 2500 missing\n" +
           tail},
      {"another job's shard",
       [&](MemoryFiles& f) { f.Put("D.reps-1-2500.json", edit(f.Contents("D.reps-1-2500.json"), "\"D\"", "\"E\"")); },
       "mirvo merge: \"D.reps-1-2500.json\": it belongs to the job \"E\"\nmirvo merge: repetitions 1 to 2500 "
       "missing\n" +
           tail},
  };
  for (const Case& c : cases) {
    TestPlatform t;
    for (const auto& [name, bytes] : shards) t.files.Put(name, bytes);
    c.change(t.files);
    // Taken after the change and before the merge, so any difference found later is the merge's
    // doing.
    const std::map<std::string, std::string> before = AllFiles(t.files);
    const Outcome merge = Merge(t);
    EXPECT_EQ(merge.code, 1) << c.what;
    EXPECT_EQ(merge.out, "") << c.what;
    if (!c.err.empty()) {
      EXPECT_EQ(merge.err, c.err) << c.what;
    }
    EXPECT_NE(merge.err.find(tail), std::string::npos) << c.what << "\n" << merge.err;
    EXPECT_TRUE(AllFiles(t.files) == before) << c.what << ": a file was written";
  }
  {
    TestPlatform t;
    for (const auto& [name, bytes] : shards) t.files.Put(name, bytes);
    cases[0].change(t.files);
    const Outcome merge = Merge(t);
    // The job file differs for all three shards, so each has to be named, not just the first one
    // met.
    for (const RepRange& r : ranges) {
      const std::string line = "mirvo merge: \"D.reps-" + FormatRepRange(r) + ".json\": it was computed from another";
      EXPECT_NE(merge.err.find(line), std::string::npos) << merge.err;
    }
  }
  {
    TestPlatform t;
    for (const auto& [name, bytes] : shards) t.files.Put(name, bytes);
    cases[5].change(t.files);
    const std::string err = Merge(t).err;
    // rfind with position 0 tests for a beginning. The comparison stops before the checksum; 35000
    // is 2500 repetitions of 14 bytes.
    EXPECT_EQ(err.rfind("mirvo merge: \"D.reps-1-2500.values\": its bytes are not those its sidecar describes (35000 "
                        "bytes, fnv1a64:",
                        0),
              0u)
        << err;
  }
}

// The value file is the directory's: the merge waits for a run in the same
// directory, while shards, which write only their own files, do not.
TEST(RunMerge, WaitsForTheDirectorysRunAndShardsDoNot) {
  TestPlatform t;
  t.files.Put("D.IN", JobFileBytes(SetShardedJob));
  t.files.HoldLock(RunLockFileName, "OTHER");
  // The shard covers the whole job, so the merge below needs nothing else. It finishes while OTHER
  // holds the run lock and does not appear among the lock's holders.
  ASSERT_EQ(Shard(t, {1, JobN}).code, 0);
  EXPECT_TRUE(t.files.LockHolders().empty());
  const Outcome merge = Merge(t);
  ASSERT_EQ(merge.code, 0) << merge.err;
  EXPECT_EQ(merge.err, "waiting for the run of OTHER in this directory\n");
  EXPECT_EQ(t.files.LockHolders(), std::vector<std::string>{"D"});
  EXPECT_TRUE(t.files.Contents(ValueFileName) == Full().values);
}

TEST(RunMerge, AJobOfNoRepetitionsNeedsNoShards) {
  TestPlatform t;
  t.files.Put("D.IN", JobFileBytes([](JobSpec& job) {
                SetShardedJob(job);
                job.N = 0;
              }));
  TestPlatform run;
  run.files.Put("D.IN", t.files.Contents("D.IN"));
  // The reference is an ordinary run of the same empty job on a second platform.
  ASSERT_EQ(Captured([&](std::FILE* out, std::FILE* err) {
              return RunBatch({"D"}, run.files, run.clock, out, err, false, 1);
            }).code,
            0);
  const Outcome merge = Merge(t);
  EXPECT_EQ(merge.code, 0) << merge.err;
  // Without values only the line end is written, yet the merge still produces both the value file
  // and the result file.
  EXPECT_EQ(t.files.Contents(ValueFileName), "\r\n");
  EXPECT_EQ(testing::MaskLine(t.files.Contents("D.OUT"), 3), testing::MaskLine(run.files.Contents("D.OUT"), 3));
}

TEST(MergeMain, WantsOneJobName) {
  TestPlatform t;
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* errStart;
  };
  // Code 2 is for a command line that does not parse, 1 for a name that leads out of the current
  // directory, and 0 for help. For "--fast" only the program's prefix is compared.
  const Case cases[] = {
      {{}, 2, "mirvo merge: NAME is required\n"},
      {{"A", "B"}, 2, "mirvo merge: The following argument was not expected: B\n"},
      {{"--fast", "A"}, 2, "mirvo merge: "},
      {{"../D"}, 1, "mirvo merge: \"../D\": give the name of a job file in the current directory\n"},
      {{"--help"}, 0, ""},
  };
  for (const Case& c : cases) {
    const Outcome o = Captured(
        [&](std::FILE* out, std::FILE* err) { return MergeMain(c.args, t.files.Names(), t.files, t.clock, out, err); });
    EXPECT_EQ(o.code, c.code) << c.args.size();
    // An empty errStart matches any text, so the help case checks nothing on stderr.
    EXPECT_EQ(o.err.rfind(c.errStart, 0), 0u) << o.err;
    if (c.code == 0) {
      EXPECT_NE(o.out.find("Usage: mirvo merge"), std::string::npos);
    }
  }
}

// The program itself, killed without warning in the middle of a shard.
TEST(MirvoRunReps, AShardKilledHalfwayLeavesNoFileThatLooksFinished) {
  testing::TempDir dir;
  // With a million repetitions at T = 800 the shard is meant to be still at work when the signal
  // arrives.
  testing::WriteFileBytes(dir.File("D.IN"), JobFileBytes([](JobSpec& job) {
                            SetShardedJob(job);
                            job.N = 1000000;
                            job.T = 800;
                          }));
  const RepRange range{250001, 1000000};
  // The temporary file's name begins so and ends in six characters that
  // make it unique.
  const std::string temporaryStem = TemporaryNameOf(ShardValuesName("D", range));
  // Gives the size of the shard's temporary file, or 0 while there is none. The file is found by
  // the beginning of its name because the ending is not known in advance.
  auto temporaryBytes = [&] {
    std::size_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      if (entry.path().filename().string().rfind(temporaryStem, 0) == 0) {
        bytes = testing::ReadFileBytes(entry.path().string()).size();
      }
    }
    return bytes;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child is a copy of the test process. It leaves through _exit, so that a failure here
    // neither goes on into the remaining tests nor runs the destructors and exit handlers that
    // belong to the parent.
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(127);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(MIRVO_BINARY, MIRVO_BINARY, "run", "D", "--reps", "250001-1000000", "--threads", "1",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Killed once its temporary file exists and holds values.
  int status = 0;
  bool exited = false;
  // 14 bytes are one repetition's value. The check with WNOHANG ends the wait if the program stops
  // early; without it the loop could go on for ever.
  while (temporaryBytes() < 14) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(exited) << "the shard ended before it could be killed, code " << status;
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_FALSE(testing::ReadFileIfAny(dir.File(ShardValuesName("D", range))).has_value());
  EXPECT_FALSE(testing::ReadFileIfAny(dir.File(ShardSidecarName("D", range))).has_value());
  PosixFiles disk(dir.Path());
  SystemClock clock;
  // The merge is given the name of each file found, including a temporary one, because SIGKILL
  // leaves the program no chance to tidy up. It must count none of them: all repetitions from 1 on
  // are reported missing.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  const Outcome merge =
      Captured([&](std::FILE* out, std::FILE* err) { return RunMerge("D", names, disk, clock, out, err); });
  EXPECT_EQ(merge.code, 1);
  EXPECT_EQ(merge.err.rfind("mirvo merge: repetitions 1 to 1000000 missing\n", 0), 0u) << merge.err;
  EXPECT_FALSE(testing::ReadFileIfAny(dir.File(ValueFileName)).has_value());
}

// Slurm's time limit and scancel end an element with SIGTERM: its log says
// what became of the shard and which element to resubmit.
TEST(MirvoRunReps, AShardEndedBySigtermSaysSoAndNamesItsElement) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("D.IN"), JobFileBytes([](JobSpec& job) {
                            SetShardedJob(job);
                            job.N = 1000000;
                            job.T = 800;
                          }));
  const RepRange range{250001, 1000000};
  const std::string temporaryStem = TemporaryNameOf(ShardValuesName("D", range));
  auto temporaryBytes = [&] {
    std::size_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      if (entry.path().filename().string().rfind(temporaryStem, 0) == 0) {
        bytes = testing::ReadFileBytes(entry.path().string()).size();
      }
    }
    return bytes;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(127);
    std::freopen("/dev/null", "w", stdout);
    // A relative name, so this has to come after chdir to put the file into the temporary
    // directory, where the parent reads it.
    std::freopen("stderr.txt", "w", stderr);
    ::setenv("SLURM_ARRAY_TASK_ID", "3", 1);
    ::execl(MIRVO_BINARY, MIRVO_BINARY, "run", "D", "--reps", "250001-1000000", "--threads", "1",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  bool exited = false;
  // Waits for the first value, as in the test above, so that the signal finds the shard at work.
  while (temporaryBytes() < 14) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(exited) << "the shard ended before it could be stopped, code " << status;
  ::kill(child, SIGTERM);
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The program writes its message and still dies of the signal, so whoever started it sees
  // SIGTERM and not an ordinary exit code.
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  const std::string said = testing::ReadFileBytes(dir.File("stderr.txt"));
  const std::string head = "shard 250001-1000000 of \"D.IN\": stopped by SIGTERM after ";
  // The range 250001 to 1000000 has 750000 repetitions, and element 3 comes from
  // SLURM_ARRAY_TASK_ID as set in the child.
  const std::string tail = " of 750000 repetitions; its values are not kept; resubmit element 3\n";
  ASSERT_EQ(said.rfind(head, 0), 0u) << said;
  // The number of finished repetitions stands between head and tail. A longer text than both
  // together shows that something is there and keeps the two from overlapping.
  ASSERT_GT(said.size(), head.size() + tail.size());
  EXPECT_EQ(said.substr(said.size() - tail.size()), tail) << said;
  // stoi reads the digits after head and stops at the space that begins tail.
  EXPECT_LT(std::stoi(said.substr(head.size())), 750000) << "stopped before the end";
  EXPECT_FALSE(testing::ReadFileIfAny(dir.File(ShardValuesName("D", range))).has_value());
  // Unlike SIGKILL, SIGTERM gives the program time to remove its temporary file.
  EXPECT_EQ(temporaryBytes(), 0u) << "no temporary file stays";
}

}  // namespace
}  // namespace mirvo

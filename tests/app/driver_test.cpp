#include "app/driver.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "toolkit/field_input.h"
#include "support/golden_screen.h"
#include "support/job_builders.h"
#include "support/memory_platform.h"

namespace mirvo {
namespace {

// A job small enough to run in a moment.
JobSpec SmallJob() {
  JobSpec job;
  job.N = 200;
  job.T = 40;
  job.NonStat = 2;
  job.UnResCount = 1;
  job.UnRes(1).Piece(1) = {100, 100, 100};
  return job;
}

void PutJobFile(MemoryPlatform& p, const std::string& name, const JobSpec& job) {
  p.files.Put(name + ".IN", JobFileOf(job));
}

const char* const ResultTitle = "  * * * Result of Simulation performed by Mirvo * * *";

TEST(RunDriver, JobAddedOnPageFourRunsAndItsResultFileAppears) {
  MemoryPlatform p;
  PutJobFile(p, "SMALL", SmallJob());
  // Welcome key; Page 4; add SMALL; start; the two keys of the queue-done
  // screen; leave from Page 0.
  p.keys.Type("k42SMALL\r1ab0q");
  EXPECT_EQ(ExitCodeOf([&] { RunDriver(p.state); }), 0);
  EXPECT_EQ(p.keys.Remaining(), 0u);
  ASSERT_TRUE(p.files.Exists("SMALL.OUT"));
  EXPECT_EQ(p.files.Contents("SMALL.OUT").rfind(ResultTitle, 0), 0u);
  EXPECT_TRUE(p.files.Exists("ERASE.ME"));
  EXPECT_EQ(p.state.JobQueue.count, 0);
  EXPECT_EQ(p.state.DoneList.count, 0);
}

TEST(RunDriver, QueueDoneScreenListsEveryJobRunInOrder) {
  MemoryPlatform p;
  PutJobFile(p, "SMALL", SmallJob());
  PutJobFile(p, "OTHER", SmallJob());
  p.keys.Type("k42SMALL\r2OTHER\r2SMALL\r1a");
  EXPECT_TRUE(RunsOutOfKeys([&] { RunDriver(p.state); }));
  // The same name queued twice runs twice: both stand in the result list.
  EXPECT_EQ(TextRow(p.screen, 5).substr(39, 30), " 1. SMALL.OUT     2. OTHER.OUT");
  EXPECT_EQ(TextRow(p.screen, 6).substr(39, 13), " 3. SMALL.OUT");
  EXPECT_EQ(TextRow(p.screen, 25).substr(46, 19), "  Press any key !  ");
  EXPECT_EQ(p.state.DoneList.count, 3);
}

TEST(RunDriver, AfterTheRunTheDoneListIsEmptiedAndPageZeroReturns) {
  MemoryPlatform p;
  PutJobFile(p, "SMALL", SmallJob());
  p.keys.Type("k42SMALL\r1ab");
  EXPECT_TRUE(RunsOutOfKeys([&] { RunDriver(p.state); }));
  EXPECT_EQ(p.state.DoneList.count, 0);
  EXPECT_EQ(p.state.JobQueue.count, 0);
  EXPECT_TRUE(RowStartsWith(p.screen, 1, " Page 0 ")) << TextRow(p.screen, 1);
}

TEST(RunDriver, JobEditedUnderTheDefaultNameIsSavedQueuedAndRun) {
  MemoryPlatform p;
  // Page 0 item 2 with the name SIM; on Page 2 N becomes 200 and T 40 (Del
  // empties each field first); Page 2 and Page 3 accepted; Page 4 starts.
  p.keys.Type("k2\r2");
  for (int i = 0; i < 5; ++i) p.keys.Press(KeyDel);
  p.keys.Type("200\r3");
  for (int i = 0; i < 3; ++i) p.keys.Press(KeyDel);
  p.keys.Type("40\r0041ab0q");
  EXPECT_EQ(ExitCodeOf([&] { RunDriver(p.state); }), 0);
  ASSERT_TRUE(p.files.Exists("SIM.IN"));
  ASSERT_TRUE(p.files.Exists("SIM.OUT"));
  EXPECT_NE(p.files.Contents("SIM.OUT").find("N = 200,  T= 40,"), std::string::npos);
}

TEST(RunDriver, LeaveScreenZeroGoesBackToPageZeroAndAnyOtherKeyEnds) {
  MemoryPlatform back;
  back.keys.Type("k00");
  EXPECT_TRUE(RunsOutOfKeys([&] { RunDriver(back.state); }));
  EXPECT_FALSE(back.state.QuitProgram);
  EXPECT_TRUE(RowStartsWith(back.screen, 1, " Page 0 ")) << TextRow(back.screen, 1);
  EXPECT_TRUE(RowStartsWith(back.screen, 23, "   0. Quit"));

  for (std::uint8_t key : {std::uint8_t{'q'}, std::uint8_t{27}, std::uint8_t{13}, std::uint8_t{'1'}}) {
    MemoryPlatform p;
    p.keys.Type("k000");
    p.keys.Byte(key);
    EXPECT_EQ(ExitCodeOf([&] { RunDriver(p.state); }), 0) << KeyCodeName(key);
    EXPECT_EQ(p.keys.Remaining(), 0u) << KeyCodeName(key);
  }
}

TEST(RunDriver, StartWithAnEmptyQueueIsRefusedAndRunsNothing) {
  MemoryPlatform p;
  p.keys.Type("k41");
  EXPECT_TRUE(RunsOutOfKeys([&] { RunDriver(p.state); }));
  EXPECT_TRUE(RowStartsWith(p.screen, 2, " ERROR 15: The simulation queue is empty !  Press Any Key ! "))
      << TextRow(p.screen, 2);

  // The message's key, back to Page 0, and leave: nothing ran.
  MemoryPlatform q;
  q.keys.Type("k41m00q");
  EXPECT_EQ(ExitCodeOf([&] { RunDriver(q.state); }), 0);
  EXPECT_EQ(q.keys.Remaining(), 0u);
  EXPECT_FALSE(q.files.Exists("ERASE.ME"));
}

TEST(RunDriver, AltXOnAMenuEndsTheProgramAtOnce) {
  MemoryPlatform p;
  p.keys.Type("k4").Press(KeyAltX);
  EXPECT_EQ(ExitCodeOf([&] { RunDriver(p.state); }), 0);
}

// Files in memory, but a chosen file can be made to vanish after it has
// been opened a number of times: a job file that is there when it is added
// to the queue and gone when its run begins.
class VanishingFiles : public MemoryFiles {
 public:
  std::unique_ptr<InputFile> OpenForReading(const std::string& name, std::string* reason = nullptr) override {
    if (name == vanishing && opensLeft-- <= 0) {
      if (reason != nullptr) *reason = "No such file or directory";
      return nullptr;
    }
    return MemoryFiles::OpenForReading(name, reason);
  }
  std::string vanishing;
  int opensLeft = 0;
};

TEST(RunDriver, JobWhoseFileVanishedBeforeItsRunIsSkippedAndItsLineStaysUntilAKey) {
  TextScreen screen;
  ScriptedKeys keys;
  VanishingFiles files;
  ManualClock clock{FixedTestTime};
  ProgramState state{Platform{screen, keys, files, clock, nullptr}};
  files.Put("GONE.IN", JobFileOf(SmallJob()));
  // Adding the job opens its file twice: to read it and to check it.
  files.vanishing = "GONE.IN";
  files.opensLeft = 2;
  keys.Type("k42GONE\r1");
  EXPECT_TRUE(RunsOutOfKeys([&] { RunDriver(state); }));
  std::string shown;
  for (int y = 1; y <= ScreenRows; ++y) shown += TextRow(screen, y) + "\n";
  EXPECT_NE(shown.find("GONE"), std::string::npos) << shown;
  EXPECT_EQ(TextRow(screen, 25).substr(46, 19), "  Press any key !  ") << shown;
  EXPECT_FALSE(files.Exists("GONE.OUT"));
  keys.Type("k");
  EXPECT_TRUE(RunsOutOfKeys([&] { RunDriver(state); }));
  EXPECT_TRUE(RowStartsWith(screen, 1, " Page 0 ")) << TextRow(screen, 1);
}

}  // namespace
}  // namespace mirvo

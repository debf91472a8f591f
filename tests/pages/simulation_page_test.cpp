#include "pages/simulation_page.h"

#include <string>

#include <gtest/gtest.h>

#include "model/job_queue.h"
#include "formats/job_file.h"
#include "toolkit/field_input.h"
#include "support/golden_screen.h"
#include "support/job_builders.h"
#include "support/memory_platform.h"

namespace mirvo {
namespace {

std::string Message(const char* text) { return std::string(" ") + text + "  Press Any Key ! "; }

void Queue(ProgramState& state, std::initializer_list<const char*> names) {
  for (const char* name : names) QueueAdd(state.JobQueue, name);
}

void QueueNumbered(ProgramState& state, int count) {
  for (int i = 1; i <= count; ++i) QueueAdd(state.JobQueue, "JOB" + std::to_string(i));
}

std::string Names(const JobList& list) {
  std::string names;
  for (int i = 1; i <= list.count; ++i) names += (i > 1 ? " " : "") + list.Entry(i);
  return names;
}

// Runs Page 4 with the scripted keys until they run out.
void RunUntilKeysRunOut(MemoryPlatform& p) {
  ASSERT_TRUE(RunsOutOfKeys([&] { SimulationPage(p.state); }));
}

TEST(SimulationPage, EmptyQueue) {
  MemoryPlatform p;
  RunUntilKeysRunOut(p);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "page4_empty");
  EXPECT_EQ(TextRow(p.screen, 10).substr(42, 20), "The Queue is EMPTY !");
}

TEST(SimulationPage, OneJob) {
  MemoryPlatform p;
  Queue(p.state, {"SIM"});
  RunUntilKeysRunOut(p);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "page4_one");
  EXPECT_EQ(TextRow(p.screen, 5).substr(39, 10), " 1. SIM.IN");
}

TEST(SimulationPage, ThreeJobs) {
  MemoryPlatform p;
  Queue(p.state, {"SIM", "TREND2", "BREAK40"});
  RunUntilKeysRunOut(p);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "page4_three");
  EXPECT_EQ(TextRow(p.screen, 5).substr(39, 10), " 1. SIM.IN");
  EXPECT_EQ(TextRow(p.screen, 5).substr(56, 13), " 2. TREND2.IN");
  EXPECT_EQ(TextRow(p.screen, 6).substr(39, 14), " 3. BREAK40.IN");
}

TEST(SimulationPage, ThirtyJobs) {
  MemoryPlatform p;
  QueueNumbered(p.state, 30);
  RunUntilKeysRunOut(p);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "page4_thirty");
  EXPECT_EQ(TextRow(p.screen, 19).substr(39, 30), "29. JOB29.IN     30. JOB30.IN ");
  EXPECT_EQ(TextRow(p.screen, 20).substr(39, 34), std::string(34, ' '));
}

TEST(SimulationPage, AddBox) {
  MemoryPlatform p;
  Queue(p.state, {"SIM"});
  p.keys.Type("2TRE");
  RunUntilKeysRunOut(p);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "page4_add");
}

TEST(SimulationPage, DeleteBox) {
  MemoryPlatform p;
  Queue(p.state, {"SIM", "TREND2", "BREAK40"});
  p.keys.Type("32");
  RunUntilKeysRunOut(p);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "page4_delete");
}

TEST(SimulationPage, AddingAJobThatLoadsQueuesItAndLoadsItsValues) {
  MemoryPlatform p;
  JobSpec job;
  job.N = 400;
  job.T = 60;
  job.NonStat = 2;
  p.files.Put("TREND.IN", JobFileOf(job));
  Queue(p.state, {"SIM"});
  p.state.Job.JobName = "EDITED";
  p.keys.Type("2trend\r");
  RunUntilKeysRunOut(p);
  EXPECT_EQ(Names(p.state.JobQueue), "SIM trend");
  // The file's values replace those being edited; the job name stays.
  job.JobName = "EDITED";
  EXPECT_EQ(p.state.Job, job);
  EXPECT_EQ(TextRow(p.screen, 5).substr(56, 12), " 2. trend.IN");
}

TEST(SimulationPage, AddingTheThirtiethJobFillsTheQueueAndTheNextAddIsRefused) {
  MemoryPlatform p;
  p.files.Put("LAST.IN", JobFileOf(JobSpec{}));
  QueueNumbered(p.state, 29);
  p.keys.Type("2LAST\r2");
  RunUntilKeysRunOut(p);
  EXPECT_EQ(p.state.JobQueue.count, 30);
  EXPECT_EQ(p.state.JobQueue.Entry(30), "LAST");
  // Message 14 at once: no name box is opened.
  EXPECT_TRUE(RowStartsWith(p.screen, 2, Message("ERROR 14: Max length of the queue is 30 !"))) << TextRow(p.screen, 2);
  EXPECT_NE(p.screen.Cell(5, 15).background, 2);
}

TEST(SimulationPage, AddRefusesFilesThatDoNotLoadOrCouldNotRun) {
  MemoryPlatform p;
  const std::string good = JobFileOf(JobSpec{});
  std::string badHeader = good;
  badHeader.insert(badHeader.find("\r\n"), " ");
  std::string badPieceCount = good;
  badPieceCount[badPieceCount.find("\r\n") + 2] = '0';
  JobSpec tooLong;
  tooLong.T = 900;
  JobSpec tooManyWalks;
  tooManyWalks.NonStat = 10;
  tooManyWalks.CondVarCount = 8;
  JobSpec brokenPieces;
  brokenPieces.ResCount = 1;
  brokenPieces.Res(1).Piece(1) = {100, 60, 100};  // ends at 0.60, not at 1.00

  struct Case {
    const char* what;
    std::string file;  // "-" for no file
    const char* message;
    const char* reason;  // a phrase of the reason that stands whole on one row under the box, or nullptr
  };
  const Case cases[] = {
      {"missing file", "-", "ERROR 12: File does not exist !", nullptr},
      {"header with a blank at its end", badHeader, "ERROR 13: The file does not have the proper format !", nullptr},
      {"line 2 beginning with 0", badPieceCount, "ERROR 19: The file does not have the proper format !", nullptr},
      {"T of 900", JobFileOf(tooLong), "ERROR 13: The file does not have the proper format !",
       "T = 900 lies outside 2 to 800"},
      {"18 random walks", JobFileOf(tooManyWalks), "ERROR 13: The file does not have the proper format !",
       "at most 17 fit"},
      {"pieces ending before 1.00", JobFileOf(brokenPieces), "ERROR 13: The file does not have the proper format !",
       "not at 100"},
  };
  for (const Case& c : cases) {
    MemoryPlatform q;
    if (c.file != "-") q.files.Put("JOB.IN", c.file);
    Queue(q.state, {"SIM"});
    q.keys.Type("2JOB\r");
    EXPECT_TRUE(RunsOutOfKeys([&] { SimulationPage(q.state); })) << c.what;
    EXPECT_TRUE(RowStartsWith(q.screen, 2, Message(c.message))) << c.what << ": " << TextRow(q.screen, 2);
    std::string under;
    bool whole = false;
    for (int y = 16; y <= 20; ++y) {
      const std::string row = TextRow(q.screen, y).substr(4, 35);
      under += "|" + row + "|\n";
      if (c.reason != nullptr && row.find(c.reason) != std::string::npos) whole = true;
      EXPECT_EQ(row.back(), ' ') << c.what << ": the reason keeps a blank at the box's edge";
    }
    if (c.reason != nullptr) {
      EXPECT_NE(under.find("Not queued:"), std::string::npos) << c.what << ":\n" << under;
      EXPECT_TRUE(whole) << c.what << ":\n" << under;
    } else {
      EXPECT_EQ(under.find("Not queued:"), std::string::npos) << c.what << ": " << under;
    }
    // After the message's key the job is not queued and the page is drawn
    // again without the reason.
    q.keys.Type("k");
    EXPECT_TRUE(RunsOutOfKeys([&] { SimulationPage(q.state); })) << c.what;
    EXPECT_EQ(Names(q.state.JobQueue), "SIM") << c.what;
  }
}

TEST(SimulationPage, EnterWithoutANameFindsNoFile) {
  MemoryPlatform p;
  p.files.Put(".IN", JobFileOf(JobSpec{}));
  p.keys.Type("2\r");
  RunUntilKeysRunOut(p);
  EXPECT_TRUE(RowStartsWith(p.screen, 2, Message("ERROR 12: File does not exist !"))) << TextRow(p.screen, 2);
  EXPECT_EQ(p.state.JobQueue.count, 0);
}

TEST(SimulationPage, DeleteRemovesTheNumberedJob) {
  MemoryPlatform p;
  struct Case {
    const char* keys;
    const char* left;
  };
  const Case cases[] = {
      {"30\r", "A B C"},  // 0 deletes nothing
      {"3\r", "A B C"},   // an emptied field reads as 0
      {"32\r", "A C"},   {"31\r", "B C"},
      {"33\r", "A B"},   {"34\r1\r", "B C"},  // 4 is out of range: message 6, asked again
  };
  for (const Case& c : cases) {
    MemoryPlatform q;
    Queue(q.state, {"A", "B", "C"});
    q.keys.Type(c.keys);
    EXPECT_TRUE(RunsOutOfKeys([&] { SimulationPage(q.state); })) << c.keys;
    EXPECT_EQ(Names(q.state.JobQueue), c.left) << c.keys;
  }
}

TEST(SimulationPage, StartAndDeleteAreRefusedWhileTheQueueIsEmpty) {
  MemoryPlatform p;
  for (const char* key : {"1", "3"}) {
    MemoryPlatform q;
    q.keys.Type(key);
    EXPECT_TRUE(RunsOutOfKeys([&] { SimulationPage(q.state); })) << key;
    EXPECT_TRUE(RowStartsWith(q.screen, 2, Message("ERROR 15: The simulation queue is empty !")))
        << key << ": " << TextRow(q.screen, 2);
    EXPECT_FALSE(q.state.LeaveMainMenu) << key;
  }
}

TEST(SimulationPage, StartLeavesWithTheFlagsSetAndTheScreenBlack) {
  MemoryPlatform p;
  Queue(p.state, {"SIM"});
  p.state.QuitProgram = true;
  p.keys.Type("1");
  SimulationPage(p.state);
  EXPECT_TRUE(p.state.LeaveMainMenu);
  EXPECT_FALSE(p.state.QuitProgram);
  EXPECT_EQ(p.state.LastKey, '1');
  EXPECT_EQ(p.state.JobQueue.count, 1);
  for (int y = 1; y <= ScreenRows; ++y) {
    EXPECT_EQ(TextRow(p.screen, y), std::string(80, ' ')) << "row " << y;
    EXPECT_EQ(p.screen.Cell(1, y).background, 0) << "row " << y;
  }
}

TEST(SimulationPage, ZeroReturnsWithoutLeavingTheMenu) {
  MemoryPlatform p;
  Queue(p.state, {"SIM"});
  p.keys.Type("0");
  SimulationPage(p.state);
  EXPECT_FALSE(p.state.LeaveMainMenu);
  EXPECT_EQ(p.state.LastKey, '0');
}

TEST(ShowQueue, DrawsTheDoneListWithItsExtensionOnBlue) {
  MemoryPlatform p;
  for (const char* name : {"ALPHA", "B2", "C"}) QueueAdd(p.state.DoneList, name);
  p.screen.SetTextColor(15);
  ShowQueue(p.screen, 40, 5, p.state.DoneList, "OUT", 1);
  EXPECT_EQ(TextRow(p.screen, 5).substr(39, 28), " 1. ALPHA.OUT     2. B2.OUT ");
  EXPECT_EQ(TextRow(p.screen, 6).substr(39, 10), " 3. C.OUT ");
  EXPECT_EQ(p.screen.Cell(40, 24).background, 1);
  EXPECT_EQ(p.screen.Cell(73, 5).background, 1);
  EXPECT_EQ(p.screen.Cell(74, 5).background, 0);
  // Afterwards the whole screen is current with background 0.
  EXPECT_EQ(p.screen.WindowLeft(), 1);
  EXPECT_EQ(p.screen.WindowRight(), 80);
  EXPECT_EQ(p.screen.WindowBottom(), 25);
  EXPECT_EQ(p.screen.Background(), 0);
}

}  // namespace
}  // namespace mirvo

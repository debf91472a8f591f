#include "run/job_admission.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_platform.h"

namespace mirvo {
namespace {

// A job that runs: p-r 3, one unrestricted constant, one restricted
// linear function broken at 40 %.
SimModel RunnableModel() {
  SimModel m;
  m.N = 100;
  m.T = 400;
  m.NonStat = 3;
  m.UnResCount = 1;
  m.ResCount = 1;
  m.WalkCount = 3;
  m.LevelCount = 4;
  m.UnResDrift[0].Piece(1) = {100, 100, 100};
  m.ResDrift[0].Piece(1) = {0, 40, 40};
  m.ResDrift[0].Piece(2) = {-20, 100, 100};
  return m;
}

TEST(CheckJobForRun, RefusesWhatTheEngineCannotHold) {
  struct Case {
    const char* what;
    void (*change)(SimModel&, int&);
    std::string reason;  // empty: the job runs
  };
  const Case cases[] = {
      {"the runnable job", [](SimModel&, int&) {}, ""},
      {"pieces count 0", [](SimModel&, int& pc) { pc = 0; }, "line 2 begins with neither \"*\" nor a digit 1 to 7"},
      {"a star file", [](SimModel&, int& pc) { pc = 3; }, ""},
      {"T 1", [](SimModel& m, int&) { m.T = 1; }, "T = 1 lies outside 2 to 800"},
      {"T 801", [](SimModel& m, int&) { m.T = 801; }, "T = 801 lies outside 2 to 800"},
      {"T 2", [](SimModel& m, int&) { m.T = 2; }, ""},
      {"T 800", [](SimModel& m, int&) { m.T = 800; }, ""},
      {"p-r 0",
       [](SimModel& m, int&) {
         m.NonStat = 0;
         m.UnResCount = 0;
       },
       "p-r = 0, it must be at least 1"},
      {"18 walks",
       [](SimModel& m, int&) {
         m.NonStat = 17;
         m.CondVarCount = 1;
         m.WalkCount = 18;
       },
       "p-r plus the conditional variables make 18 random walks, at most 17 fit"},
      {"300 walks wrapped to 44",
       [](SimModel& m, int&) {
         m.NonStat = 200;
         m.CondVarCount = 100;
         m.WalkCount = 44;
         m.LevelCount = 45;
       },
       "p-r plus the conditional variables make 300 random walks, at most 17 fit"},
      {"17 walks and 3 restricted functions",
       [](SimModel& m, int&) {
         m.NonStat = 14;
         m.CondVarCount = 3;
         m.WalkCount = 17;
         m.ResCount = 3;
         m.LevelCount = 20;
       },
       ""},
      {"4 unrestricted",
       [](SimModel& m, int&) {
         m.NonStat = 5;
         m.WalkCount = 5;
         m.UnResCount = 4;
       },
       "4 drift functions with UnRestricted parameter, at most 3 fit"},
      {"more unrestricted than p-r",
       [](SimModel& m, int&) {
         m.NonStat = 1;
         m.WalkCount = 1;
         m.LevelCount = 2;
         m.UnResCount = 2;
       },
       "2 drift functions with UnRestricted parameter exceed p-r = 1"},
      {"4 restricted", [](SimModel& m, int&) { m.ResCount = 4; },
       "4 drift functions with Restricted parameter, at most 3 fit"},
      {"x2 above 100", [](SimModel& m, int&) { m.UnResDrift[0].Piece(1).x2 = 120; },
       "the first drift function with UnRestricted parameter, piece 1: x2 = 120 lies outside 1 to 100"},
      {"x2 below 0", [](SimModel& m, int&) { m.ResDrift[0].Piece(2).x2 = -5; },
       "the first drift function with Restricted parameter, piece 2: x2 = -5 lies outside 1 to 100"},
      {"x2 decreasing",
       [](SimModel& m, int&) {
         m.ResDrift[0].Piece(2).x2 = 30;
         m.ResDrift[0].Piece(3).x2 = 100;
       },
       "the first drift function with Restricted parameter, piece 2: x2 = 30 lies before the end of the piece "
       "before, 40"},
      {"ending before 100", [](SimModel& m, int&) { m.UnResDrift[0].Piece(1).x2 = 80; },
       "the first drift function with UnRestricted parameter ends at 80, not at 100"},
      {"a piece of zero length",
       [](SimModel& m, int&) {
         m.ResDrift[0].Piece(2) = {5, 40, 5};
         m.ResDrift[0].Piece(3) = {0, 100, 1};
       },
       ""},
      {"a gap between pieces",
       [](SimModel& m, int&) {
         m.ResDrift[0].Piece(3) = m.ResDrift[0].Piece(2);
         m.ResDrift[0].Piece(2) = {};
       },
       ""},
      {"a function in use with no piece", [](SimModel& m, int&) { m.ResDrift[0] = CompactDrift{}; }, ""},
      {"a broken function beyond the count", [](SimModel& m, int&) { m.ResDrift[1].Piece(1).x2 = -90; }, ""},
  };
  for (const Case& c : cases) {
    SimModel m = RunnableModel();
    int pieceCount = DimLinepiece;
    c.change(m, pieceCount);
    EXPECT_EQ(testing::ReasonOf(CheckJobForRun(m, pieceCount)), c.reason) << c.what;
  }
}

}  // namespace
}  // namespace mirvo

/*
 * Tests the library interface from outside: simulating a design, checking it, turning it into job
 * file text and back, and asking a table for p-values. The simulation results are held against
 * golden files, the refusals against their exact reason texts. The design tests all start from
 * SmallDesign, so a case differs from a valid job only in the fields it sets itself.
 */
#include "api/mirvo.h"

#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/golden_file.h"
#include "support/table_fixture.h"

namespace mirvo {
namespace {

// The small job of the run's golden files: N 50, T 40, p-r 2 and an
// unrestricted constant, from the fixed start.
Design SmallDesign() {
  Design design;
  design.FixedStart = true;
  design.N = 50;
  design.T = 40;
  design.NonStat = 2;
  design.UnResDrift = {{{100, 100, 100}}};
  return design;
}

// Splits at white space and reads each word with strtof, straight to float, so the comparison with
// Simulation::Values can be exact. A word that is no number would read as 0.
std::vector<float> ValuesOfText(const std::string& text) {
  std::vector<float> values;
  std::istringstream in(text);
  for (std::string number; in >> number;) values.push_back(std::strtof(number.c_str(), nullptr));
  return values;
}

TEST(Simulate, GivesTheValuesAndFiguresOfMirvoRun) {
  const Simulation run = Simulate(SmallDesign(), 3, {}, true, true);
  EXPECT_EQ(run.Values, ValuesOfText(testing::ReadGolden("files/SMALL.ME")));
  EXPECT_EQ(run.N, 50);
  EXPECT_EQ(run.UnResCount, 1);
  // As the result file gives them: "Mean =    7.667    2*sdv(Mean) =    0.961".
  char figures[64];
  // The format must match the result file's line character by character, since the text is
  // searched as a whole: a mean of 7.667 is padded to 8 places.
  std::snprintf(figures, sizeof figures, "Mean = %8.3f    2*sdv(Mean) = %8.3f", static_cast<double>(run.Mean),
                run.TwiceStandardError);
  EXPECT_NE(testing::ReadGolden("files/SMALL.OUT").find(figures), std::string::npos) << figures;
}

TEST(Simulate, TellsOfTheRepetitionsAndStopsWhenTheCallerThrows) {
  int told = 0;
  EXPECT_THROW(Simulate(
                   SmallDesign(), 1,
                   [&told] {
                     // The throw comes on the tenth call. The count must still be 10 afterwards,
                     // which shows that the callback was not called again and that the caller's
                     // own exception type came through.
                     if (++told == 10) throw std::runtime_error("stop");
                   },
                   true, false),
               std::runtime_error);
  EXPECT_EQ(told, 10);
}

TEST(CheckDesign, RefusesWhatARunWouldRefuseWithItsReason) {
  struct Case {
    const char* what;
    Design design;
    std::string reason;
  };
  Design longT = SmallDesign();
  // One above the limit of 800; the 18 conditional variables below are likewise one above 17.
  longT.T = 801;
  Design manyWalks = SmallDesign();
  manyWalks.CondVarCount = 18;
  Design dependent = SmallDesign();
  dependent.T = 400;
  // Both functions are constants, so one is a multiple of the other.
  dependent.UnResDrift = {{{100, 100, 100}}, {{50, 100, 50}}};
  const Case cases[] = {
      {"T beyond the limit", longT, "T = 801 lies outside 2 to 800"},
      {"too many conditional variables", manyWalks, "the number of conditional variables = 18 lies outside 0 to 17"},
      {"two constants", dependent,
       "the drift functions with UnRestricted parameter are linearly dependent over T = 400"},
  };
  for (const Case& c : cases) {
    try {
      CheckDesign(c.design);
      // Reached only when nothing was thrown; it records the failure and the loop goes on to the
      // next case.
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const Error& e) {
      EXPECT_EQ(e.Kind(), ErrorKind::Refused) << c.what;
      EXPECT_EQ(e.Message(), c.reason) << c.what;
    }
  }
  // The unchanged design must pass, or the refusals above could stem from SmallDesign itself.
  EXPECT_NO_THROW(CheckDesign(SmallDesign()));
}

TEST(DesignOfJobFile, GivesBackTheDesignOfItsJobFile) {
  const Design design = SmallDesign();
  const Design back = DesignOfJobFile(JobFileTextOf(design));
  EXPECT_EQ(back.N, design.N);
  EXPECT_EQ(back.T, design.T);
  EXPECT_EQ(back.NonStat, design.NonStat);
  EXPECT_EQ(back.UnResDrift, design.UnResDrift);
  EXPECT_TRUE(back.ResDrift.empty());
}

TEST(PValuesOf, RefusesWhatTheTableCannotAnswer) {
  const Table table = testing::GammaTable();
  struct Case {
    const char* what;
    int dims;
    double T;
    std::vector<double> stats;
    std::string reason;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Each row has one bad argument. In the last, the valid 4.5 stands before the NaN, and the whole
  // call is still refused.
  const Case cases[] = {
      {"a p-r the table lacks", 3, inf, {4.5}, "the table holds no p-r 3"},
      {"no sample length", 1, 1.5, {4.5}, "T = 1.5 is neither a sample length from 2 on nor inf"},
      {"a statistic that is no number", 1, 100, {4.5, std::nan("")}, "a statistic is not a number: nan"},
  };
  for (const Case& c : cases) {
    try {
      (void)PValuesOf(table, c.dims, c.T, c.stats);
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), c.reason) << c.what;
    }
  }
  // A sample length of the grid reads the surfaces unless the cell is asked.
  const std::vector<PValueOfStatistic> p = PValuesOf(table, 1, 100, {4.0, 12.0});
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].Method(), "surface-fit");
  // The larger statistic, 12 against 4, must have the smaller p-value.
  EXPECT_GT(p[0].p, p[1].p);
  EXPECT_EQ(PValuesOf(table, 1, 100, {4.0}, true)[0].Method(), "cell-fit");
  // T = 1000 lies above the table's sample lengths: an answer still comes, but it is marked as
  // extrapolated and has a warning, while T = 100 has none.
  const std::vector<PValueOfStatistic> outside = PValuesOf(table, 1, 1000, {4.0});
  EXPECT_TRUE(outside[0].extrapolatedT);
  EXPECT_EQ(outside[0].Method(), "surface-fit+extrapolated-T");
  EXPECT_NE(PValueWarning(table, 1, 1000).find("above the table's sample lengths"), std::string::npos);
  EXPECT_EQ(PValueWarning(table, 1, 100), "");
}

}  // namespace
}  // namespace mirvo

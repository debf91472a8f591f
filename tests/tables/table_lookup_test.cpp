#include "tables/table_lookup.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/checksum.h"
#include "tables/table_curve.h"
#include "tables/table_json.h"
#include "support/table_fixture.h"

namespace mirvo {
namespace {

// Four p-r, the first and last without a surface for want of sample
// lengths would be too few to tell rows apart; here every p-r has one.
Table FourDimsTable() { return testing::GammaTable({50, 100, 200, 400}, 500, {1, 2, 4, 7}); }

// The p-values at every p-r, at each T of the grid, between them and at
// infinity: the same from the table read for that p-r as from the whole
// table read.
TEST(TableForDims, GivesTheWholeTablesCurves) {
  const std::string text = TableJsonText(FourDimsTable());
  const Table whole = TableFromJsonText(text);
  for (const int dims : whole.dims) {
    const Table part = TableForDims(text, dims);
    EXPECT_EQ(part.dims, std::vector<int>{dims});
    EXPECT_EQ(part.lengths, whole.lengths);
    EXPECT_EQ(part.design.jobFile, whole.design.jobFile);
    EXPECT_EQ(DefaultCurveT(part, dims), DefaultCurveT(whole, dims));
    for (const double T : {50.0, 100.0, 400.0, 150.0, 1000.0, std::numeric_limits<double>::infinity()}) {
      QuantileCurve fromWhole, fromPart;
      std::string source1, source2, problem1, problem2;
      ASSERT_EQ(CurveAt(whole, dims, T, fromWhole, source1, problem1),
                CurveAt(part, dims, T, fromPart, source2, problem2))
          << "p-r " << dims << " T " << T;
      EXPECT_EQ(source1, source2);
      EXPECT_EQ(problem1, problem2);
      EXPECT_EQ(fromWhole.values, fromPart.values) << "p-r " << dims << " T " << T;
      EXPECT_EQ(fromWhole.ses, fromPart.ses);
      EXPECT_EQ(fromWhole.mean, fromPart.mean);
      EXPECT_EQ(fromWhole.variance, fromPart.variance);
    }
  }
}

// What is read is checked as the whole reading checks it, and reported in
// its words; what belongs to other p-r is not read at all.
TEST(TableForDims, ChecksWhatItReadsAndSkipsTheRest) {
  const std::string text = TableJsonText(FourDimsTable());
  // The first cell of p-r 4 claims another p-r.
  const std::string mark = "\"dims\": 4";
  const auto at = text.find(mark);
  ASSERT_NE(at, std::string::npos);
  std::string changed = text;
  changed.replace(at, mark.size(), "\"dims\": 5");
  // A change anywhere breaks the checksum of the whole file, whatever p-r
  // is looked up.
  EXPECT_THROW(TableForDims(changed, 7), TableFileError);
  // Sealed anew, as if it had been written so: the content's checks find it.
  const std::string seal = ",\"checksum\":\"fnv1a64:";
  const std::string damaged = SealJson(changed.erase(changed.rfind(seal), seal.size() + 17));
  std::string wholeReport;
  try {
    TableFromJsonText(damaged);
  } catch (const TableFileError& e) {
    wholeReport = e.what();
  }
  ASSERT_FALSE(wholeReport.empty());
  try {
    TableForDims(damaged, 4);
    ADD_FAILURE() << "a damaged cell of the p-r looked up was taken";
  } catch (const TableFileError& e) {
    EXPECT_EQ(std::string(e.what()), wholeReport);
  }
  EXPECT_EQ(TableForDims(damaged, 7).dims, std::vector<int>{7});

  // Texts the outline cannot follow, a p-r the grid lacks: the whole
  // reading and its report or its table.
  for (const std::string& bad : {std::string("{"), std::string("[1, 2]"), text.substr(0, text.size() / 2),
                                 std::string("{\"grid\": {\"dims\": [1], \"T\": [\"x\"]}}")}) {
    EXPECT_THROW(TableForDims(bad, 1), TableFileError) << bad.substr(0, 40);
  }
  EXPECT_EQ(TableForDims(text, 3).dims, (std::vector<int>{1, 2, 4, 7}));
}

}  // namespace
}  // namespace mirvo

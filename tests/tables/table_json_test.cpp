#include "tables/table_json.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/checksum.h"
#include "run/table_cell.h"
#include "support/job_builders.h"

namespace mirvo {
namespace {

using nlohmann::json;

// A small table whose figures are awkward singles and doubles, with a
// skipped cell and a surface.
Table SampleTable() {
  Table t;
  t.programVersion = "1.4";
  std::string problem;
  JobSpec job;
  job.UnResCount = 1;
  job.UnRes(1) = Drift({{0, 30, 0}, {0, 100, 70}});
  t.design = ReadTableDesign("BT", JobFileOf(job), problem);
  t.design.N = 1000;
  t.dims = {1, 2};
  t.lengths = {50, 100, 200, 400};
  for (int d : t.dims) {
    for (int T : t.lengths) {
      TableCell c;
      c.dims = d;
      c.T = T;
      c.N = 1000;
      if (d == 2 && T == 50) {
        c.skipped = "a reason";
      } else {
        // Figures of no meaning, only of many digits.
        const float dims = static_cast<float>(d);
        c.mean = 0.1f * dims + 1.0f / static_cast<float>(T);
        c.variance = 3.3333333f + dims;
        c.meanSe = std::sqrt(c.variance / 1000.0);
        c.varianceSe = 0.123456789012345;
        for (std::size_t i = 0; i < c.quantiles.size(); ++i) c.quantiles[i] = 0.7f * static_cast<float>(i) + 1e-7f;
        for (int i = 0; i < FineProbCount; ++i) {
          c.fine.push_back({static_cast<float>(std::log1p(0.37 * i)) + dims, 0.01 * (1 + i % 3), i > 215});
        }
      }
      t.cells.push_back(c);
    }
  }
  t.surfaces = FitTableSurfaces(t.cells, t.dims);
  return t;
}

// The same with a maximum-eigenvalue twin of each cell: its figures a
// little below the trace's, as the largest eigenvalue is.
Table SampleTableOfBoth() {
  Table t = SampleTable();
  t.maxEigCells = t.cells;
  for (TableCell& c : t.maxEigCells) {
    c.mean *= 0.75f;
    for (FineQuantile& q : c.fine) q.value *= 0.75f;
  }
  t.maxEigSurfaces = FitTableSurfaces(t.maxEigCells, t.dims);
  return t;
}

// The text of a changed file without its checksum, as an older program
// wrote its files, and sealed anew, as if it had been written so: the
// checks of the content must refuse what is wrong in either.
std::string Unsealed(json j) {
  j.erase("checksum");
  return j.dump();
}
std::string Resealed(const json& j) { return SealJson(Unsealed(j)); }

TEST(TableJson, ReadsBackWhatItWrites) {
  const Table t = SampleTable();
  ASSERT_EQ(t.surfaces.size(), 1u);
  const std::string text = TableJsonText(t);
  const Table back = TableFromJsonText(text);
  EXPECT_EQ(TableJsonText(back), text);
  EXPECT_EQ(back.design.unrestricted.at(0).words, "mixed: [0.00,0.30] 0.00 to 0.00; [0.30,1.00] 0.00 to 0.70");
  EXPECT_EQ(back.CellAt(1, 100)->fine[7].value, t.CellAt(1, 100)->fine[7].value);
  EXPECT_EQ(back.CellAt(2, 50)->skipped, "a reason");
  EXPECT_EQ(back.surfaces[0].quantiles[100].coef, t.surfaces[0].quantiles[100].coef);
}

TEST(JsonSingle, ReadsBackAsTheSameSingle) {
  const float cases[] = {0.1f,     1e-7f, 16777216.0f, 3.4028235e38f,      1.17549435e-38f,
                         1.4e-45f, -2.5f, 123456.75f,  0.3499999940395355f};
  for (float f : cases) {
    const double d = json::parse(json(JsonSingle(f)).dump()).get<double>();
    EXPECT_EQ(static_cast<float>(d), f) << f;
  }
  EXPECT_EQ(json(JsonSingle(0.1f)).dump(), "0.1");
}

TEST(TableFromJsonText, ReportsADamagedTable) {
  const std::string good = TableJsonText(SampleTable());
  const struct {
    const char* what;
    std::function<void(json&)> damage;
    const char* message;
  } cases[] = {
      {"another format", [](json& j) { j["format"] = "other"; }, "not a table file"},
      {"a later version", [](json& j) { j["format_version"] = 3; }, "format version 3"},
      {"an unknown statistic", [](json& j) { j["statistic"] = "lambda"; }, "neither \"trace\" nor \"maxeig\""},
      {"no statistic", [](json& j) { j.erase("statistic"); }, "has no \"statistic\""},
      {"no cells", [](json& j) { j.erase("cells"); }, "has no \"cells\""},
      {"a cell less", [](json& j) { j["cells"].erase(3); }, "one cell for each"},
      {"cells swapped", [](json& j) { std::swap(j["cells"][0], j["cells"][1]); }, "is not at the p-r and T"},
      {"a short fine list", [](json& j) { j["cells"][0]["fine"]["value"].erase(5); }, "list of 221"},
      {"quantiles out of order", [](json& j) { j["cells"][1]["fine"]["value"][10] = 99.0; }, "not in order"},
      {"a text for a number", [](json& j) { j["cells"][0]["mean"] = "12"; }, "\"mean\" is not a number"},
      {"a negative error", [](json& j) { j["cells"][0]["fine"]["se"][0] = -1.0; }, "negative"},
      {"T out of range", [](json& j) { j["cells"][0]["T"] = 900; }, "outside 2 to 800"},
      {"a ragged covariance", [](json& j) { j["surfaces"][0]["mean"]["cov"].erase(0); }, "does not match"},
      {"a surface of no p-r", [](json& j) { j["surfaces"][0]["dims"] = 5; }, "does not hold once"},
      {"other probabilities", [](json& j) { j["probabilities"][3] = 0.0011; }, "not the 221"},
      {"a figure beyond a single", [](json& j) { j["cells"][0]["mean"] = 1e300; }, "too large"},
      {"a piece's level not whole",
       [](json& j) {
         j["design"]["unrestricted"] = json::array({{{"pieces", {{0, 0.5, 100, 100}}}, {"words", "x"}}});
       },
       "not a whole -100 to 100"},
      {"a piece's end beyond the sample",
       [](json& j) {
         j["design"]["unrestricted"] = json::array({{{"pieces", {{0, 100, 1e300, 100}}}, {"words", "x"}}});
       },
       "not a whole 0 to 100"},
      {"a grid not increasing",
       [](json& j) {
         j["grid"]["T"] = {100, 50, 200, 400};
       },
       "not increasing"},
  };
  for (const auto& c : cases) {
    json j = json::parse(good);
    c.damage(j);
    for (const std::string& text : {Unsealed(j), Resealed(j)}) {
      try {
        TableFromJsonText(text);
        ADD_FAILURE() << c.what << ": read as a table";
      } catch (const TableFileError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
      }
    }
  }
  for (const std::string& text :
       {good.substr(0, good.size() / 2), std::string(), std::string("[1, 2]"), std::string("\x89PNG\r\n")}) {
    EXPECT_THROW(TableFromJsonText(text), TableFileError);
  }
}

TEST(TableFromJsonText, ReadsBothStatisticsAndEachAlone) {
  const Table both = SampleTableOfBoth();
  const std::string text = TableJsonText(both);
  const Table back = TableFromJsonText(text);
  EXPECT_EQ(TableJsonText(back), text);
  EXPECT_EQ(StatisticsOf(back), (std::vector<Statistic>{Statistic::Trace, Statistic::MaxEig}));
  const Table maxEig = TableOfStatistic(back, Statistic::MaxEig);
  EXPECT_EQ(maxEig.statistic, Statistic::MaxEig);
  EXPECT_TRUE(maxEig.maxEigCells.empty());
  EXPECT_EQ(maxEig.CellAt(1, 100)->fine[7].value, both.maxEigCells[1].fine[7].value);
  EXPECT_EQ(maxEig.SurfacesOf(1)->quantiles[100].coef, both.maxEigSurfaces[0].quantiles[100].coef);
  EXPECT_EQ(TableOfStatistic(back, Statistic::Trace).CellAt(1, 100)->fine[7].value, both.cells[1].fine[7].value);
  // A table of the maximum eigenvalue alone names it, and reads back as it.
  const Table alone = TableFromJsonText(TableJsonText(maxEig));
  EXPECT_EQ(StatisticsOf(alone), std::vector<Statistic>{Statistic::MaxEig});
  EXPECT_EQ(alone.CellAt(1, 100)->fine[7].value, both.maxEigCells[1].fine[7].value);
  try {
    TableOfStatistic(alone, Statistic::Trace);
    ADD_FAILURE() << "a table of the maximum eigenvalue gave a trace table";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("--statistic trace or both"), std::string::npos) << e.what();
  }
}

TEST(TableFromJsonText, ReadsAFileOfVersionOneAsTheTrace) {
  json j = json::parse(TableJsonText(SampleTable()));
  j["format_version"] = 1;
  j.erase("statistic");
  const Table back = TableFromJsonText(Unsealed(j));
  EXPECT_EQ(StatisticsOf(back), std::vector<Statistic>{Statistic::Trace});
  EXPECT_EQ(back.CellAt(1, 100)->fine[7].value, SampleTable().CellAt(1, 100)->fine[7].value);
}

TEST(TableFromJsonText, ReportsADamagedMaxEigPart) {
  const std::string good = TableJsonText(SampleTableOfBoth());
  const struct {
    const char* what;
    std::function<void(json&)> damage;
    const char* message;
  } cases[] = {
      {"a cell less", [](json& j) { j["maxeig"]["cells"].erase(3); }, "maxeig: it does not hold one cell"},
      {"out of order", [](json& j) { j["maxeig"]["cells"][1]["fine"]["value"][10] = 99.0; },
       "maxeig: cell 2: the fine quantiles are not in order"},
      {"another N", [](json& j) { j["maxeig"]["cells"][0]["N"] = 999; }, "not the twin"},
      {"done beside skipped",
       [](json& j) {
         j["maxeig"]["cells"][4] = j["maxeig"]["cells"][5];
         j["maxeig"]["cells"][4]["T"] = 50;
       },
       "not the twin"},
      {"no surfaces", [](json& j) { j["maxeig"].erase("surfaces"); }, "has no \"surfaces\""},
      {"twice the maximum eigenvalue", [](json& j) { j["statistic"] = "maxeig"; }, "a second \"maxeig\""},
  };
  for (const auto& c : cases) {
    json j = json::parse(good);
    c.damage(j);
    for (const std::string& text : {Unsealed(j), Resealed(j)}) {
      try {
        TableFromJsonText(text);
        ADD_FAILURE() << c.what << ": read as a table";
      } catch (const TableFileError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
      }
    }
  }
}

TEST(CellFromJsonText, KeepsTheMaxEigTwinAndReadsAnOlderCellAsTraceAlone) {
  const Table both = SampleTableOfBoth();
  const TableCell& trace = both.cells[1];
  const TableCell& maxEig = both.maxEigCells[1];
  TableCell cell;
  std::optional<TableCell> twin;
  ASSERT_TRUE(CellFromJsonText(CellJsonText(trace, "k", &maxEig), "k", cell, twin));
  ASSERT_TRUE(twin.has_value());
  EXPECT_EQ(twin->fine[9].value, maxEig.fine[9].value);
  EXPECT_EQ(cell.fine[9].value, trace.fine[9].value);
  ASSERT_TRUE(CellFromJsonText(CellJsonText(trace, "k"), "k", cell, twin));
  EXPECT_FALSE(twin.has_value());
  // A twin at another place is damage: the file is computed again.
  TableCell elsewhere = maxEig;
  elsewhere.T = 400;
  EXPECT_FALSE(CellFromJsonText(CellJsonText(trace, "k", &elsewhere), "k", cell, twin));
}

TEST(CellFromJsonText, TakesOnlyAWholeCellOfItsKey) {
  const Table t = SampleTable();
  const TableCell& cell = *t.CellAt(1, 200);
  const std::string text = CellJsonText(cell, "00ab");
  TableCell back;
  ASSERT_TRUE(CellFromJsonText(text, "00ab", back));
  EXPECT_EQ(CellJsonText(back, "00ab"), text);
  EXPECT_FALSE(CellFromJsonText(text, "00ac", back));
  EXPECT_FALSE(CellFromJsonText(text.substr(0, text.size() - 20), "00ab", back));
  // Each refused by its content too, sealed as if it had been written so.
  json j = json::parse(text);
  j["key"] = 7;
  EXPECT_FALSE(CellFromJsonText(Resealed(j), "00ab", back));
  j = json::parse(text);
  j["fine"]["thin"][3] = 1;
  EXPECT_FALSE(CellFromJsonText(Resealed(j), "00ab", back));
  // A figure no single holds is a damaged cell, computed again.
  j = json::parse(text);
  j["mean"] = 1e300;
  EXPECT_FALSE(CellFromJsonText(Resealed(j), "00ab", back));
  // Figures no distribution has: quantiles out of order, a negative
  // variance.
  j = json::parse(text);
  j["quantiles"][5] = j["quantiles"][20].get<double>() + 1;
  EXPECT_FALSE(CellFromJsonText(Resealed(j), "00ab", back));
  j = json::parse(text);
  j["variance"] = -1.0;
  EXPECT_FALSE(CellFromJsonText(Resealed(j), "00ab", back));
  // A cell without its checksum is not taken: it is computed again.
  EXPECT_FALSE(CellFromJsonText(Unsealed(json::parse(text)), "00ab", back));
  // Nor one with a digit changed anywhere.
  for (std::size_t at = 0; at < text.size(); at += 7) {
    if (text[at] < '0' || text[at] > '9') continue;
    std::string flipped = text;
    flipped[at] = flipped[at] == '9' ? '0' : static_cast<char>(flipped[at] + 1);
    EXPECT_FALSE(CellFromJsonText(flipped, "00ab", back)) << "digit " << at;
  }
}

TEST(CellKey, ChangesWithTheDesignTheCellNAndTheVersion) {
  std::string problem;
  const TableDesign a = ReadTableDesign("A", JobFileOf(1000, 100), problem);
  const TableDesign b = ReadTableDesign("A", JobFileOf(1000, 100, 2), problem);
  const std::string key = CellKey("1.4", a, 1, 100, 1000);
  EXPECT_EQ(CellKey("1.4", a, 1, 100, 1000), key);
  for (const std::string& other :
       {CellKey("1.5", a, 1, 100, 1000), CellKey("1.4", b, 1, 100, 1000), CellKey("1.4", a, 2, 100, 1000),
        CellKey("1.4", a, 1, 101, 1000), CellKey("1.4", a, 1, 100, 1001), CellKey("1.4", a, 11, 0, 1000)}) {
    EXPECT_NE(other, key);
  }
}

}  // namespace
}  // namespace mirvo

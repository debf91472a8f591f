/*
 * Checks the geometry of the density and response-surface charts without drawing them. A chart
 * record built from the synthetic fixtures goes into LayoutDensityChart or LayoutSurfaceChart
 * together with a size and a FixedMeasure, which stands in for real font metrics so that text
 * widths are predictable. The tests then read boxes, scales and points from the returned layout:
 * marks must stand where the axis scale puts their data, and labels must stay in their cells
 * without touching. A layout that cannot be made carries a message in its error field, so tests
 * assert that it is empty before they look at panels. The label spreading and text wrapping
 * helpers are tested on their own first.
 */
#include "charts/chart_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "charts/chart_fixtures.h"
#include "charts/chart_test_support.h"

namespace mirvo {
namespace {

using testing::FixedMeasure;
using testing::TracePanel;

// Every text box of a panel, for the checks that they stay in its cell.
std::vector<TextItem> PanelTexts(const PanelFrame& frame) {
  // Labels of critical values, of the observed statistic, of asymptotes and of sample lengths are
  // not part of the frame, so the tests check those separately.
  std::vector<TextItem> texts = frame.titles;
  texts.insert(texts.end(), frame.x.labels.begin(), frame.x.labels.end());
  texts.insert(texts.end(), frame.y.labels.begin(), frame.y.labels.end());
  texts.push_back(frame.x.title);
  texts.push_back(frame.y.title);
  return texts;
}

// The gap is the least distance between neighbouring positions, and lo and hi bound the range they
// should stay in. The expected positions stand in the order of the wanted ones.
struct SpreadCase {
  const char* what;
  std::vector<double> wanted;
  double gap, lo, hi;
  std::vector<double> expected;
};

TEST(SpreadPositions, MovesCloseLabelsApartAsLittleAsPossible) {
  // A cluster is centred on the mean of its wanted positions: 50 and 54 have the mean 52 and go to
  // 46 and 58. In the cascade 22, 24 and 26 would first become 14, 24 and 34, but 14 is too close
  // to 10, so all four share the mean 20.5 and start at 20.5 - 15 = 5.5. Clusters that stick out
  // are shifted back as a whole: 90 and 102 become 88 and 100. Without enough room the gap wins
  // over the upper bound, so the last label lands on 20 although the range ends at 15.
  const SpreadCase cases[] = {
      {"far apart stay", {10, 40, 90}, 12, 0, 100, {10, 40, 90}},
      {"two close move apart about their middle", {50, 54}, 12, 0, 100, {46, 58}},
      {"three in one cluster", {50, 51, 52}, 10, 0, 100, {41, 51, 61}},
      {"a cluster pushed off the top end", {95, 97}, 12, 0, 100, {88, 100}},
      {"a cluster held at the bottom end", {0, 2}, 12, 0, 100, {0, 12}},
      {"a cluster near one apart stays apart", {10, 30, 33, 36}, 10, 0, 100, {10, 23, 33, 43}},
      {"merging cascades to the cluster before", {10, 22, 24, 26}, 10, 0, 100, {5.5, 15.5, 25.5, 35.5}},
      {"no room: kept to the bottom end", {5, 6, 7}, 10, 0, 15, {0, 10, 20}},
  };
  for (const SpreadCase& c : cases) {
    const std::vector<double> got = SpreadPositions(c.wanted, c.gap, c.lo, c.hi);
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.what << ", item " << i;
  }
}

TEST(WrapText, BreaksAfterCommasBeforeBreakingPhrases) {
  const FixedMeasure measure;  // 6 units a character at size 10
  const std::string title = "Broken linear trend, unrestricted constant, N = 100000";
  EXPECT_EQ(WrapText(measure, title, 10, false, 1000), std::vector<std::string>{title});
  // The whole title has 54 characters and does not fit into 45, but its first two phrases with
  // their commas take 43 and share a line.
  EXPECT_EQ(WrapText(measure, title, 10, false, 6 * 45),
            (std::vector<std::string>{"Broken linear trend, unrestricted constant,", "N = 100000"}));
  // "unrestricted constant," is exactly 22 characters long, so this also checks that a line as
  // wide as the limit still fits.
  EXPECT_EQ(WrapText(measure, title, 10, false, 6 * 22),
            (std::vector<std::string>{"Broken linear trend,", "unrestricted constant,", "N = 100000"}));
  // A single word wider than the limit is kept whole on its own line: 12 characters make 72 units
  // where 24 are allowed.
  EXPECT_EQ(WrapText(measure, "a verylongword b", 10, false, 6 * 4),
            (std::vector<std::string>{"a", "verylongword", "b"}));
  // Blank text gives no lines at all, not one empty line, so it takes up no height.
  EXPECT_TRUE(WrapText(measure, "   ", 10, false, 100).empty());
}

// An empty size in a case stands for the default picture size.
struct DensityCase {
  const char* what;
  bool keepValues;
  double statistic;  // NaN: none
  ChartSize size;
};

class LayoutDensityChartTest : public ::testing::TestWithParam<DensityCase> {};

// Values kept or rebuilt from quantiles; the statistic in the body, in the
// tail close to the 95 % line, below the axis and beyond it; the default
// size and a small terminal-sized picture.
INSTANTIATE_TEST_SUITE_P(Panels, LayoutDensityChartTest,
                         ::testing::Values(DensityCase{"values, statistic near the 95% line", true, 21.3, {}},
                                           DensityCase{"quantiles, statistic in the body", false, 15.0, {}},
                                           DensityCase{"values, no statistic", true, NAN, {}},
                                           DensityCase{"quantiles, statistic far beyond the axis", false, 250.0, {}},
                                           DensityCase{"values, statistic below the axis", true, -1.0, {}},
                                           DensityCase{"small picture", true, 21.3, {640, 400}}),
                         [](const ::testing::TestParamInfo<DensityCase>& param) {
                           // GoogleTest allows only letters, digits and underscores in the names
                           // of parameterized tests. The descriptions contain spaces and commas,
                           // so the index is used instead.
                           return "Case" + std::to_string(param.index);
                         });

// Turns a NaN statistic into an absent one. TracePanel draws with a fixed default seed, so every
// case describes the same 20,000 values and the same critical values; only the kept data, the
// statistic and the picture size differ.
DensityChart ChartOf(const DensityCase& c) {
  DensityChart chart;
  chart.title = "Unrestricted constant, no conditional variables, N = 20000";
  chart.panels.push_back(TracePanel(2, 100, 12, 24, 20000, c.keepValues,
                                    std::isnan(c.statistic) ? std::nullopt : std::optional<double>(c.statistic)));
  return chart;
}

TEST_P(LayoutDensityChartTest, CriticalLinesStandWhereTheAxisPutsTheirValues) {
  const DensityCase& c = GetParam();
  const DensityChart chart = ChartOf(c);
  const DensityChartLayout layout = LayoutDensityChart(chart, c.size, FixedMeasure());
  ASSERT_EQ(layout.error, "");
  const DensityPanelLayout& panel = layout.panels.at(0);
  const Rect& plot = panel.frame.plot;
  const LinearScale& x = panel.frame.x.scale;
  // The scale must span the plot exactly from edge to edge, since the expected line positions
  // below are worked out from the plot's own left edge and width.
  ASSERT_EQ(x.pixelLo, plot.x);
  ASSERT_EQ(x.pixelHi, plot.Right());
  ASSERT_EQ(panel.criticals.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const CriticalLineLayout& line = panel.criticals[k];
    const double value = chart.panels[0].criticalValues[k];
    EXPECT_EQ(line.value, value);
    EXPECT_TRUE(line.shown) << "the axis reaches beyond the 99% point";
    // The position is computed here from the axis ends instead of through ToPixel, so that an
    // error in the scale's own mapping would show. A value halfway between dataLo and dataHi must
    // stand in the middle of the plot.
    EXPECT_NEAR(line.x, plot.x + (value - x.dataLo) / (x.dataHi - x.dataLo) * plot.width, 1e-9);
    EXPECT_NE(line.label.text.find(FormatFixed(value, 2)), std::string::npos) << line.label.text;
    EXPECT_TRUE(plot.Contains(line.label.box)) << line.label.text << " " << line.label.box;
    // The label may stand on either side of its line, so whichever of its two edges is nearer has
    // to lie within 3 units of the line.
    EXPECT_LT(std::min(std::abs(line.label.box.x - line.x), std::abs(line.label.box.Right() - line.x)), 3)
        << "the label beside its own line";
    for (std::size_t j = 0; j < k; ++j) EXPECT_FALSE(line.label.box.Overlaps(panel.criticals[j].label.box)) << k << j;
  }
  EXPECT_EQ(panel.criticals[1].label.text, "95%: " + FormatFixed(chart.panels[0].criticalValues[1], 2));
}

TEST_P(LayoutDensityChartTest, ShadingStartsAtTheStatisticAndFollowsTheCurve) {
  const DensityCase& c = GetParam();
  const DensityChartLayout layout = LayoutDensityChart(ChartOf(c), c.size, FixedMeasure());
  ASSERT_EQ(layout.error, "");
  const DensityPanelLayout& panel = layout.panels.at(0);
  // Without a statistic the layout must leave the whole entry out, and there is nothing further to
  // check.
  if (std::isnan(c.statistic)) {
    EXPECT_FALSE(panel.statistic.has_value());
    return;
  }
  ASSERT_TRUE(panel.statistic.has_value());
  const StatisticLayout& stat = *panel.statistic;
  const LinearScale& x = panel.frame.x.scale;
  const double baseline = panel.frame.y.scale.ToPixel(0);
  EXPECT_EQ(stat.onScale, x.Contains(c.statistic));
  EXPECT_TRUE(panel.frame.cell.Contains(stat.label.box)) << stat.label.box;
  EXPECT_FALSE(stat.label.box.Overlaps(panel.frame.plot)) << "the p-value is written above the plot";
  // Beyond the right end of the axis there is no area to shade, and the label has to say so in
  // words. None of the 20,000 values reaches 250, so the share at or above it is 0 and is written
  // as a bound, not as a plain zero.
  if (c.statistic > x.dataHi) {
    EXPECT_TRUE(stat.shade.points.empty());
    EXPECT_NE(stat.label.text.find("beyond the axis"), std::string::npos) << stat.label.text;
    EXPECT_NE(stat.label.text.find("p < 0.0001"), std::string::npos) << stat.label.text;
    return;
  }
  // A statistic left of the axis is clamped to its start, so the shade then covers the whole
  // visible density.
  const double start = x.ToPixel(std::max(c.statistic, x.dataLo));
  // The smallest shade has a corner on the baseline at each end and two points on the curve
  // between them.
  ASSERT_GE(stat.shade.points.size(), 4u);
  EXPECT_NEAR(stat.shade.points.front().x, start, 1e-9);
  EXPECT_NEAR(stat.shade.points.front().y, baseline, 1e-9);
  EXPECT_NEAR(stat.shade.points.back().x, panel.frame.plot.Right(), 1e-9);
  for (const Point& p : stat.shade.points) EXPECT_GE(p.x, start - 1e-9);
  if (stat.onScale) {
    EXPECT_NEAR(stat.x, start, 1e-9);
  }
  // The shade's upper edge is the smooth density, point for point.
  for (std::size_t i = 2; i + 1 < stat.shade.points.size(); ++i) {
    // Index 1 is left out because it stands at the statistic itself, which may fall between two
    // points of the density curve. The last point is left out because it closes the shape on the
    // baseline.
    const Point& p = stat.shade.points[i];
    const auto on = std::find_if(panel.density.points.begin(), panel.density.points.end(),
                                 [&](const Point& d) { return std::abs(d.x - p.x) < 1e-9; });
    // This has to be an assertion that stops the test, because the next line dereferences the
    // iterator.
    ASSERT_NE(on, panel.density.points.end()) << "at x " << p.x;
    EXPECT_NEAR(on->y, p.y, 1e-9);
  }
}

TEST_P(LayoutDensityChartTest, EverythingFitsItsPlaceAndTicksAreRound) {
  const DensityCase& c = GetParam();
  const DensityChartLayout layout = LayoutDensityChart(ChartOf(c), c.size, FixedMeasure());
  ASSERT_EQ(layout.error, "");
  // The page is taken from the size in the layout, not from the requested one, so an empty request
  // is covered by the default that was filled in.
  const Rect page{0, 0, layout.size.width, layout.size.height};
  const DensityPanelLayout& panel = layout.panels.at(0);
  const PanelFrame& frame = panel.frame;
  EXPECT_TRUE(page.Contains(frame.cell));
  EXPECT_TRUE(frame.cell.Contains(frame.plot));
  for (const TextItem& t : PanelTexts(frame)) EXPECT_TRUE(frame.cell.Contains(t.box)) << t.text << " " << t.box;
  for (const TextItem& t : layout.title) EXPECT_FALSE(t.box.Overlaps(frame.cell)) << t.text;
  EXPECT_FALSE(layout.legend.box.Overlaps(frame.cell));
  EXPECT_TRUE(page.Contains(layout.legend.box));
  for (const LegendEntry& e : layout.legend.entries)
    EXPECT_TRUE(layout.legend.box.Contains(e.label.box)) << e.label.text;
  // Comparing neighbours is enough here, as the labels follow one another along the axis.
  for (std::size_t i = 1; i < frame.x.labels.size(); ++i) {
    EXPECT_FALSE(frame.x.labels[i - 1].box.Overlaps(frame.x.labels[i].box)) << frame.x.labels[i].text;
  }
  // Ticks, their pixel positions and their labels are parallel lists: the same index means the
  // same tick in all three.
  for (std::size_t i = 0; i < frame.x.ticks.size(); ++i) {
    EXPECT_NEAR(frame.x.tickPixels[i], frame.x.scale.ToPixel(frame.x.ticks[i].value), 1e-9);
    EXPECT_EQ(frame.x.labels[i].text, frame.x.ticks[i].label);
  }
  EXPECT_GE(frame.x.ticks.size(), 3u);
  EXPECT_GE(frame.y.ticks.size(), 3u);
  EXPECT_EQ(frame.y.ticks.front().label, "0");
  // The bars stand on the x axis and reach no higher than the plot.
  const double baseline = frame.y.scale.ToPixel(0);
  ASSERT_FALSE(panel.bars.empty());
  for (const Rect& bar : panel.bars) {
    // Pixel y grows downwards, so a bar's bottom is its largest y and lies on the baseline, while
    // its top may not have a smaller y than the top of the plot.
    EXPECT_NEAR(bar.Bottom(), baseline, 1e-9);
    EXPECT_GE(bar.y, frame.plot.y - 1e-9);
  }
  EXPECT_EQ(frame.x.title.text, "trace statistic");
  EXPECT_EQ(frame.y.title.text, "density");
  EXPECT_TRUE(frame.y.title.upright);
}

TEST(LayoutDensityChart, StatisticLineDoesNotCrossACriticalLabelWhenItCanBeAvoided) {
  DensityChart chart;
  chart.panels.push_back(TracePanel(2, 100, 12, 24, 20000, true));
  // Just right of the 95 % line, where its label would stand.
  chart.panels[0].observed = ObservedStatistic{chart.panels[0].criticalValues[1] + 0.2, 0.047};
  const DensityChartLayout layout = LayoutDensityChart(chart, {}, FixedMeasure());
  ASSERT_EQ(layout.error, "");
  const DensityPanelLayout& panel = layout.panels[0];
  // Only the horizontal extent matters, since the statistic's line is upright and would cross a
  // label anywhere within its width.
  for (const CriticalLineLayout& line : panel.criticals) {
    EXPECT_FALSE(panel.statistic->x >= line.label.box.x && panel.statistic->x <= line.label.box.Right())
        << line.label.text;
  }
}

TEST(LayoutDensityChart, PanelsSideBySideDoNotOverlap) {
  // The default size up to 7 panels, and one row of panels in the small
  // picture of a terminal with a low limit.
  for (const auto& [size, most] : {std::pair{ChartSize{}, 7}, std::pair{ChartSize{500, 300}, 3}})
    for (std::size_t count = 1; count <= static_cast<std::size_t>(most); ++count) {
      DensityChart chart;
      chart.title = "A design with a rather long name that will need to wrap, conditional variables 2, N = 5000";
      for (std::size_t d = 1; d <= count; ++d) {
        // The mean grows by 8 and the variance by 14 from panel to panel, from 12 and 22 in the
        // first. Even panels keep their values and odd ones only their quantiles, and the third
        // has a statistic of 30 near its mean of 28, so three or more panels mix all these kinds
        // in one chart.
        chart.panels.push_back(TracePanel(static_cast<int>(d), 50, 4 + 8.0 * static_cast<double>(d),
                                          8 + 14.0 * static_cast<double>(d), 5000, d % 2 == 0,
                                          d == 3 ? std::optional<double>(30.0) : std::nullopt));
      }
      const DensityChartLayout layout = LayoutDensityChart(chart, size, FixedMeasure());
      ASSERT_EQ(layout.error, "") << count;
      ASSERT_EQ(layout.panels.size(), count);
      const Rect page{0, 0, layout.size.width, layout.size.height};
      for (std::size_t i = 0; i < count; ++i) {
        const PanelFrame& a = layout.panels[i].frame;
        EXPECT_TRUE(page.Contains(a.cell)) << count << " panels, panel " << i;
        for (const TextItem& t : PanelTexts(a)) EXPECT_TRUE(a.cell.Contains(t.box)) << count << " panels: " << t.text;
        // Each cell is compared with all earlier ones and not just with the one before, because
        // panels may be placed in several rows.
        for (std::size_t j = 0; j < i; ++j) {
          EXPECT_FALSE(a.cell.Overlaps(layout.panels[j].frame.cell)) << count << " panels: " << i << " and " << j;
        }
        EXPECT_FALSE(layout.legend.box.Overlaps(a.cell));
        for (const TextItem& t : layout.title) EXPECT_FALSE(t.box.Overlaps(a.cell));
      }
      // Each panel has its own scale: p-r = 1 and p-r = 2 differ.
      if (count >= 2) {
        // The first two panels have means of about 12 and 20, so a scale shared between panels
        // would be noticed here.
        EXPECT_NE(layout.panels[0].frame.x.scale.dataHi, layout.panels[1].frame.x.scale.dataHi);
      }
    }
}

TEST(LayoutDensityChart, ReportsWhatCannotBeDrawn) {
  EXPECT_EQ(LayoutDensityChart(DensityChart{}, {}, FixedMeasure()).error, "there is no distribution to draw");
  DensityChart chart;
  chart.panels.push_back(TracePanel(3, 200, 24, 47, 2000, false));
  // One bad critical value is enough to refuse the chart, and the message names the panel by its
  // p-r and T.
  chart.panels[0].criticalValues[2] = NAN;
  EXPECT_EQ(LayoutDensityChart(chart, {}, FixedMeasure()).error,
            "p-r = 3, T = 200: a critical value is not a finite number");
  // A fresh panel replaces the one with the NaN, so that the next message can come only from the
  // p-value of 1.5, which lies above 1.
  chart.panels[0] = TracePanel(3, 200, 24, 47, 2000, true);
  chart.panels[0].observed = ObservedStatistic{30, 1.5};
  EXPECT_EQ(LayoutDensityChart(chart, {}, FixedMeasure()).error,
            "p-r = 3, T = 200: the observed statistic or its p-value is not a number in range");
  // A panel without data passes on the reason that PrepareDistribution gives. No sample length is
  // set on it, so the message names only p-r.
  chart.panels[0] = DensityPanel{};
  chart.panels[0].dims = 4;
  EXPECT_EQ(LayoutDensityChart(chart, {}, FixedMeasure()).error, "p-r = 4: fewer than three distinct quantiles");
}

TEST(LayoutDensityChart, ZeroMeanOrVarianceDrawsWithoutTheGamma) {
  DensityChart chart;
  chart.panels.push_back(TracePanel(1, 100, 4, 8, 2000, true));
  // Only the stored variance is set to zero. The values themselves still vary, so the kernel
  // density can be drawn while no Gamma has these moments.
  chart.panels[0].variance = 0;
  const DensityChartLayout layout = LayoutDensityChart(chart, {}, FixedMeasure());
  ASSERT_EQ(layout.error, "");
  EXPECT_TRUE(layout.panels[0].gamma.points.empty());
  EXPECT_FALSE(layout.panels[0].density.points.empty());
}

// The legend names only what some panel draws.
TEST(LayoutDensityChart, TheLegendListsOnlyWhatIsDrawn) {
  struct Case {
    const char* what;
    std::optional<double> statistic;  // as a multiple of the 99 % quantile
    bool withGamma;
    std::vector<std::string> entries;
  };
  // A multiple of 1 puts the statistic on the 99% line, which the axis always shows in these
  // tests, and 40 puts it far off the right end. A variance of zero is what takes the Gamma away
  // in the last case.
  const Case cases[] = {
      {"no statistic",
       std::nullopt,
       true,
       {"simulated values", "kernel density", "Gamma, same mean and variance", "90, 95, 99% quantiles"}},
      {"a statistic on the axis",
       1.0,
       true,
       {"simulated values", "kernel density", "Gamma, same mean and variance", "90, 95, 99% quantiles",
        "observed; shaded area = p-value"}},
      {"a statistic beyond the axis: no line, no shade",
       40.0,
       true,
       {"simulated values", "kernel density", "Gamma, same mean and variance", "90, 95, 99% quantiles"}},
      {"no Gamma matches", std::nullopt, false, {"simulated values", "kernel density", "90, 95, 99% quantiles"}},
  };
  for (const Case& c : cases) {
    DensityChart chart;
    chart.panels.push_back(TracePanel(2, 100, 12, 24, 20000, true));
    if (!c.withGamma) chart.panels[0].variance = 0;
    if (c.statistic)
      chart.panels[0].observed = ObservedStatistic{*c.statistic * chart.panels[0].criticalValues[2], 0.01};
    const DensityChartLayout layout = LayoutDensityChart(chart, {}, FixedMeasure());
    ASSERT_EQ(layout.error, "") << c.what;
    std::vector<std::string> entries;
    for (const LegendEntry& e : layout.legend.entries) entries.push_back(e.label.text);
    // The comparison covers the order of the entries as well as their texts.
    EXPECT_EQ(entries, c.entries) << c.what;
    if (c.statistic) {
      ASSERT_TRUE(layout.panels[0].statistic) << c.what;
      // The two multiples used are 1 and 40, so any bound between them tells the case on the axis
      // from the one beyond it. Even off the axis the panel keeps its statistic entry, although
      // the legend does not mention it.
      EXPECT_EQ(layout.panels[0].statistic->onScale, *c.statistic < 2) << c.what;
    }
  }
}

// Where the p-value's standard error is known it follows in brackets.
TEST(LayoutDensityChart, ThePValueCarriesItsStandardError) {
  DensityChart chart;
  chart.panels.push_back(TracePanel(2, 100, 12, 24, 20000, true));
  // The third number is the standard error. Both it and the p-value are rounded to three decimals,
  // so 0.1149 becomes 0.115 and 0.0031 becomes 0.003.
  chart.panels[0].observed = ObservedStatistic{chart.panels[0].criticalValues[0], 0.1149, 0.0031};
  const DensityChartLayout layout = LayoutDensityChart(chart, {}, FixedMeasure());
  ASSERT_EQ(layout.error, "");
  ASSERT_TRUE(layout.panels[0].statistic);
  const std::string& text = layout.panels[0].statistic->label.text;
  EXPECT_NE(text.find(", p = 0.115 (0.003)"), std::string::npos) << text;
}

TEST(LayoutSurfaceChart, AsymptotesSitAtZeroWithTheirValuesBesideThem) {
  const SurfaceChart chart = testing::SyntheticSurface(3);
  const SurfaceChartLayout layout = LayoutSurfaceChart(chart, {}, FixedMeasure());
  ASSERT_EQ(layout.error, "");
  ASSERT_EQ(layout.panels.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const SurfacePanelLayout& panel = layout.panels[i];
    const PanelFrame& frame = panel.frame;
    const double zero = frame.x.scale.ToPixel(0);
    // The asymptote is the value at 1/T = 0, so its marker sits on the left edge of the plot.
    EXPECT_NEAR(zero, frame.plot.x, 1e-9) << "the 1/T axis starts at 0";
    EXPECT_EQ(frame.x.scale.dataLo, 0);
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(frame.cell.Overlaps(layout.panels[j].frame.cell));
    ASSERT_EQ(panel.curves.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      const SurfaceCurve& curve = chart.panels[i].curves[k];
      const SurfaceCurveLayout& c = panel.curves[k];
      EXPECT_NEAR(c.asymptote.at.x, zero, 1e-9);
      EXPECT_NEAR(c.asymptote.at.y, frame.y.scale.ToPixel(curve.coefficients[0]), 1e-9);
      // An unfilled marker sets the extrapolated limit apart from the simulated points.
      EXPECT_FALSE(c.asymptote.filled);
      EXPECT_EQ(c.asymptoteLabel.text, FormatFixed(curve.coefficients[0], 2));
      EXPECT_TRUE(frame.cell.Contains(c.asymptoteLabel.box)) << c.asymptoteLabel.text << " " << c.asymptoteLabel.box;
      EXPECT_LE(c.asymptoteLabel.box.Right(), zero - c.asymptote.radius) << "left of the marker, clear of the data";
      for (std::size_t j = 0; j < k; ++j)
        EXPECT_FALSE(c.asymptoteLabel.box.Overlaps(panel.curves[j].asymptoteLabel.box));
      // The fitted curve starts at the asymptote and ends at the shortest sample.
      EXPECT_NEAR(c.fit.points.front().y, c.asymptote.at.y, 1e-9);
      // The shortest sample in the synthetic surface is T = 50, which has the largest 1/T, 0.02,
      // and so ends the curve on the right.
      EXPECT_NEAR(c.fit.points.back().x, frame.x.scale.ToPixel(1.0 / 50), 1e-9);
      ASSERT_EQ(c.points.size(), curve.points.size());
      ASSERT_EQ(c.errorBars.size(), curve.points.size());
      for (std::size_t p = 0; p < c.points.size(); ++p) {
        const QuantileAtLength& s = curve.points[p];
        EXPECT_NEAR(c.points[p].at.x, frame.x.scale.ToPixel(s.inverseT), 1e-9);
        // Index 0 is the lower end of the bar and has the larger pixel y. The bar covers 1.96
        // standard errors on each side, and on a linear scale its pixel length equals the distance
        // from 0 to 2 * 1.96 * se. A standard error of 0.1 gives a bar of 0.392 in data units.
        EXPECT_NEAR(c.errorBars[p][0].y - c.errorBars[p][1].y,
                    frame.y.scale.ToPixel(0) - frame.y.scale.ToPixel(2 * 1.96 * s.se), 1e-6);
        EXPECT_TRUE(frame.plot.Contains(c.errorBars[p][0]) && frame.plot.Contains(c.errorBars[p][1]));
      }
    }
    EXPECT_EQ(frame.x.ticks.front().label, "0");
    EXPECT_EQ(frame.x.title.text, "1/T");
    // The y axis on the right, named as its readers name it.
    EXPECT_EQ(frame.y.title.text, "critical value");
    EXPECT_TRUE(frame.y.onRight);
    // With the axis on the right, the space left of the plot is free for the asymptote values.
    for (const TextItem& t : frame.y.labels) EXPECT_GE(t.box.x, frame.plot.Right()) << t.text;
    EXPECT_GE(frame.y.title.box.x, frame.plot.Right());
    for (const TextItem& t : PanelTexts(frame)) EXPECT_TRUE(frame.cell.Contains(t.box)) << t.text;
  }
}

// Every sample length of the table has its label above the plot, however
// close 1/800 lies to 0 and 1/400 to 1/800: in a second row where needed.
TEST(LayoutSurfaceChart, EverySampleLengthIsLabelledWithoutTouching) {
  // Tries the default size, a small picture and a very wide one, as the room between neighbouring
  // labels changes with the width.
  for (const ChartSize size : {ChartSize{}, ChartSize{480, 299}, ChartSize{2400, 900}}) {
    const SurfaceChartLayout layout = LayoutSurfaceChart(testing::SyntheticSurface(3), size, FixedMeasure());
    ASSERT_EQ(layout.error, "");
    for (const SurfacePanelLayout& panel : layout.panels) {
      std::vector<std::string> texts;
      for (const TextItem& t : panel.sampleLengthLabels) texts.push_back(t.text);
      // The order of the labels in the layout is not part of the check. Sorting is by text and not
      // by number, which is why "50" stands between "400" and "800" below.
      std::sort(texts.begin(), texts.end());
      EXPECT_EQ(texts, (std::vector<std::string>{"100", "200", "400", "50", "800", "T = \u221e"})) << size.width;
      ASSERT_EQ(panel.sampleLengthX.size(), panel.sampleLengthLabels.size());
      for (std::size_t a = 0; a < panel.sampleLengthLabels.size(); ++a) {
        const TextItem& label = panel.sampleLengthLabels[a];
        EXPECT_TRUE(panel.frame.cell.Contains(label.box)) << label.text;
        // The bottom of a label may touch the top edge of the plot but not reach into it.
        EXPECT_LE(label.box.Bottom(), panel.frame.plot.y) << label.text;
        for (const TextItem& title : panel.frame.titles) EXPECT_FALSE(label.box.Overlaps(title.box)) << label.text;
        // Every pair is compared, since labels in different rows could also touch.
        for (std::size_t b = 0; b < a; ++b) {
          EXPECT_FALSE(label.box.Overlaps(panel.sampleLengthLabels[b].box))
              << label.text << " and " << panel.sampleLengthLabels[b].text;
        }
      }
    }
  }
}

// The cells share random numbers; the picture says so under the legend.
TEST(LayoutSurfaceChart, AFootnoteSaysTheErrorBarsAreNotIndependent) {
  const SurfaceChartLayout layout = LayoutSurfaceChart(testing::SyntheticSurface(3), {}, FixedMeasure());
  ASSERT_EQ(layout.error, "");
  ASSERT_EQ(layout.footnote.size(), 1u) << "one line at the default size";
  EXPECT_NE(layout.footnote[0].text.find("error bars are not independent"), std::string::npos);
  const Rect page{0, 0, layout.size.width, layout.size.height};
  EXPECT_TRUE(page.Contains(layout.footnote[0].box));
  // The footnote has to start at or below the bottom of the legend, so the two cannot cover each
  // other.
  EXPECT_GE(layout.footnote[0].box.y, layout.legend.box.Bottom());
  // LayoutTexts must also report the footnote, or code that goes through that list would miss it.
  const std::vector<std::string> texts = LayoutTexts(layout);
  EXPECT_NE(std::find(texts.begin(), texts.end(), layout.footnote[0].text), texts.end());
}

TEST(LayoutSurfaceChart, CloseAsymptotesAreSpreadApart) {
  SurfaceChart chart = testing::SyntheticSurface(1);
  // Moves the 95% asymptote from 3.84 to 2.72, just above the 90% one at 2.71. Beside their
  // markers the two labels would lie almost on top of each other.
  chart.panels[0].curves[1].coefficients[0] = chart.panels[0].curves[0].coefficients[0] + 0.01;
  const SurfaceChartLayout layout = LayoutSurfaceChart(chart, {}, FixedMeasure());
  ASSERT_EQ(layout.error, "");
  const auto& curves = layout.panels[0].curves;
  EXPECT_FALSE(curves[0].asymptoteLabel.box.Overlaps(curves[1].asymptoteLabel.box));
}

TEST(LayoutSurfaceChart, ReportsWhatCannotBeDrawn) {
  EXPECT_EQ(LayoutSurfaceChart(SurfaceChart{}, {}, FixedMeasure()).error, "there is no response surface to draw");
  SurfaceChart chart = testing::SyntheticSurface(2);
  // The slope in 1/T of the second panel's 99% curve is spoiled while its asymptote stays finite,
  // so the check has to cover more than the first coefficient. The message names p-r alone, since
  // a surface panel covers many sample lengths.
  chart.panels[1].curves[2].coefficients[1] = INFINITY;
  EXPECT_EQ(LayoutSurfaceChart(chart, {}, FixedMeasure()).error,
            "p-r = 2: a coefficient of the fitted surface is not a finite number");
  // The chart is built anew before each further fault, so that the earlier one cannot answer for
  // it.
  chart = testing::SyntheticSurface(2);
  // 1/T = 0 belongs to the asymptote, so a simulated point may not have it; this one was the point
  // for T = 400.
  chart.panels[0].curves[0].points[3].inverseT = 0;
  EXPECT_EQ(LayoutSurfaceChart(chart, {}, FixedMeasure()).error,
            "p-r = 1: a simulated quantile, its 1/T or its standard error is out of range");
  chart = testing::SyntheticSurface(1);
  // The coefficients stay in place, so this shows that a fitted curve without any simulated points
  // is refused.
  for (SurfaceCurve& c : chart.panels[0].curves) c.points.clear();
  EXPECT_EQ(LayoutSurfaceChart(chart, {}, FixedMeasure()).error, "p-r = 1: no simulated quantiles");
}

}  // namespace
}  // namespace mirvo

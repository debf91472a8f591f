/*
 * Turns charts of simulated distributions, and of quantiles against 1/T, into finished geometry:
 * boxes, points, colours and placed text. LayoutDensityChart and LayoutSurfaceChart both check the
 * input, settle size and grid, set the title from the top and the legend from the bottom, then
 * divide the space between into one cell per panel. Inside a panel the order is forced: rows give
 * the plot's height, the height the y ticks, their labels the plot's sides, and only then can the
 * scales map data to pixels. Input that fails a check ends the work with a message in the layout's
 * error.
 */
#include "charts/chart_layout.h"

#include <algorithm>
#include <cmath>

namespace mirvo {
namespace {

constexpr double Margin = 12;     // around the whole picture
constexpr double TickLength = 4;  // outward from the plot's frame
// Shared by SurfacePlotRect, which reserves room left of the plot for the open marker, and
// LayoutSurfaceCurve, which gives the marker this radius.
constexpr double AsymptoteRadius = 4.6;

// The sizes of text, all from the size of the tick labels, which follow the
// width of a panel so that a picture made larger keeps its proportions.
struct FontSizes {
  double tick, label, panelTitle, note, title, legend;
};

FontSizes SizesFor(double cellWidth) {
  // One fortieth of the panel's width, held between 9 and 15: a cell 460 wide gives 11.5, any
  // below 360 gives 9 and any above 600 gives 15.
  const double tick = std::clamp(cellWidth / 40, 9.0, 15.0);
  return {tick, tick * 1.1, tick * 1.15, tick * 0.95, tick * 1.35, tick * 1.05};
}

// The height MakeText gives a text's box, so spacing computed with it agrees with the overlap
// tests on those boxes.
double LineHeight(double size) { return (TextAscent + TextDescent) * size; }

struct GridShape {
  std::size_t columns = 1, rows = 1;
};

// With columns 0 the grid is at most three wide; a given number is an upper limit too, so 2 panels
// with 5 columns allowed take 2. Rows round up: 7 panels in 3 columns give (7 + 2) / 3 = 3. No
// panels count as one, which keeps the grid at least 1 by 1 and the division defined.
GridShape GridFor(std::size_t panels, std::size_t columns = 0) {
  GridShape grid;
  const std::size_t most = columns > 0 ? columns : 3;
  grid.columns = std::min<std::size_t>(std::max<std::size_t>(panels, 1), most);
  grid.rows = (std::max<std::size_t>(panels, 1) + grid.columns - 1) / grid.columns;
  return grid;
}

// The figure's title lines from the top margin down; returns the y below.
double LayoutTitle(const TextMeasure& measure, const std::string& title, const ChartSize& size, const FontSizes& fonts,
                   std::vector<TextItem>& out) {
  // y stands at the top of the next line: each turn goes down by the ascent to reach the baseline,
  // then by the descent and a quarter of the size as spacing. An empty title wraps to no lines and
  // leaves y at the margin.
  double y = Margin;
  for (const std::string& line : WrapText(measure, title, fonts.title, true, size.width - 2 * Margin)) {
    y += TextAscent * fonts.title;
    out.push_back(MakeText(measure, line, size.width / 2, y, fonts.title, TextAlign::Centre, true));
    y += TextDescent * fonts.title + 0.25 * fonts.title;
  }
  return y;
}

// Legend entries in aligned columns, as many as the width takes, centred
// above `bottom`, row by row; returns the y of its top.
double LayoutLegend(const TextMeasure& measure, const ChartSize& size, const FontSizes& fonts, double bottom,
                    LegendLayout& legend) {
  const double swatchWidth = 2.2 * fonts.legend;
  const double swatchGap = 0.5 * fonts.legend;
  const double columnGap = 1.6 * fonts.legend;
  const double rowHeight = 1.5 * fonts.legend;
  const double available = size.width - 2 * Margin;
  const std::size_t count = legend.entries.size();

  // On entry an entry's label holds only its text; the loop at the end replaces it with a placed
  // item.
  std::vector<double> widths;
  for (const LegendEntry& e : legend.entries) {
    widths.push_back(swatchWidth + swatchGap + measure.Width(e.label.text, fonts.legend, false));
  }
  // The most columns whose widest entries, side by side, fit the width.
  std::size_t columns = std::max<std::size_t>(count, 1);
  std::vector<double> columnWidths;
  // Entry i sits in column i % columns, so a column is as wide as its widest entry. With widths
  // 100, 60 and 80, a gap of 16 and 250 available, three columns need 272, but two need 100 + 60 +
  // 16 = 176 and are taken.
  for (; columns > 1; --columns) {
    columnWidths.assign(columns, 0.0);
    for (std::size_t i = 0; i < count; ++i) columnWidths[i % columns] = std::max(columnWidths[i % columns], widths[i]);
    // Starting one gap below zero makes n columns count n - 1 gaps.
    double total = -columnGap;
    for (const double w : columnWidths) total += w + columnGap;
    if (total <= available) break;
  }
  // Computed again because the loop stops at one column without measuring it, which leaves
  // columnWidths empty or still holding two columns. Without entries this gives a total of 0 and
  // no rows, so the legend takes no height and its top equals `bottom`.
  columnWidths.assign(columns, 0.0);
  for (std::size_t i = 0; i < count; ++i) columnWidths[i % columns] = std::max(columnWidths[i % columns], widths[i]);
  double total = -columnGap;
  for (const double w : columnWidths) total += w + columnGap;
  const std::size_t rows = (count + columns - 1) / columns;
  const double height = static_cast<double>(rows) * rowHeight;
  const double top = bottom - height;
  const double left = (size.width - total) / 2;
  for (std::size_t i = 0; i < count; ++i) {
    double x = left;
    for (std::size_t c = 0; c < i % columns; ++c) x += columnWidths[c] + columnGap;
    const std::size_t rowIndex = i / columns;  // whole rows above this entry
    const double middle = top + (static_cast<double>(rowIndex) + 0.5) * rowHeight;
    LegendEntry& entry = legend.entries[i];
    entry.swatch = {x, middle - 0.45 * fonts.legend, swatchWidth, 0.9 * fonts.legend};
    // A baseline 0.35 of the size below the middle sets the letters about level with the swatch.
    // The y tick labels and the asymptotic values use the same share.
    entry.label = MakeText(measure, entry.label.text, x + swatchWidth + swatchGap, middle + 0.35 * fonts.legend,
                           fonts.legend, TextAlign::Left);
  }
  legend.box = {left, top, std::max(0.0, total), height};
  return top;
}

// The surfaces' footnote at the bottom of the picture, on as few lines as
// the width allows; returns the y of its top.
double LayoutFootnote(const TextMeasure& measure, const ChartSize& size, const FontSizes& fonts,
                      std::vector<TextItem>& out) {
  const std::string text =
      "All cells share the job file's random start, so their error bars are not independent of each other.";
  // Measured with the size and weight the lines are set in; a change to one needs the same change
  // here.
  const std::vector<std::string> lines = WrapText(measure, text, fonts.note, false, size.width - 2 * Margin);
  // The last line is placed first, its descent resting on the bottom margin, and the others are
  // stacked upward from it.
  double baseline = size.height - Margin - TextDescent * fonts.note;
  // Testing before decrementing lets the unsigned index run down to 0 and stop without wrapping
  // round.
  for (std::size_t i = lines.size(); i-- > 0;) {
    TextItem item = MakeText(measure, lines[i], size.width / 2, baseline, fonts.note, TextAlign::Centre);
    item.colour = palette::Axis;
    // Inserting at the front restores reading order, which also makes out.front() the topmost line
    // when the top is returned.
    out.insert(out.begin(), item);
    baseline -= LineHeight(fonts.note);
  }
  return out.empty() ? size.height - Margin : out.front().box.y;
}

// Equal cells filled row by row, cells[i] belonging to panel i. The grid comes from the same
// GridFor call as the font sizes in the callers, so text is scaled for the cells it lands in. With
// 5 panels in 3 columns, panel 4 falls in row 1, column 1, counting from 0.
std::vector<Rect> GridCells(std::size_t panels, double top, double bottom, const ChartSize& size) {
  const GridShape grid = GridFor(panels, size.columns);
  const double cellWidth = (size.width - 2 * Margin) / static_cast<double>(grid.columns);
  const double cellHeight = (bottom - top) / static_cast<double>(grid.rows);
  std::vector<Rect> cells;
  cells.reserve(panels);
  for (std::size_t i = 0; i < panels; ++i) {
    const std::size_t rowIndex = i / grid.columns;  // whole rows above this panel
    const double column = static_cast<double>(i % grid.columns);
    const double row = static_cast<double>(rowIndex);
    cells.push_back({Margin + column * cellWidth, top + row * cellHeight, cellWidth, cellHeight});
  }
  return cells;
}

// The ticks of an axis, as many as fit without their labels touching.
void LayoutXAxis(const TextMeasure& measure, const FontSizes& fonts, const Rect& plot, double lo, double hi,
                 double tickLo, AxisLayout& axis) {
  // The scale has to stand before the loop, which places each tick through it.
  axis.scale = {lo, hi, plot.x, plot.Right()};
  const double baseline = plot.Bottom() + TickLength + 2 + TextAscent * fonts.tick;
  // Starts at one tick per 70 units of width, so a plot 380 wide aims at 5, and asks for fewer
  // until the labels stand clear. If they still touch at a target of 2, those last ticks are kept.
  for (int target = std::clamp(static_cast<int>(plot.width / 70), 3, 10); target >= 2; --target) {
    axis.ticks = NiceTicks(tickLo, hi, target);
    // Each try starts afresh, so tickPixels, labels and ticks stay the same length and in the same
    // order.
    axis.tickPixels.clear();
    axis.labels.clear();
    bool touching = false;
    for (const Tick& tick : axis.ticks) {
      const double x = axis.scale.ToPixel(tick.value);
      axis.tickPixels.push_back(x);
      axis.labels.push_back(MakeText(measure, tick.label, x, baseline, fonts.tick, TextAlign::Centre));
      if (axis.labels.size() > 1) {
        const Rect& before = axis.labels[axis.labels.size() - 2].box;
        // Neighbours need 0.6 of the text size between their boxes, not merely no overlap, or two
        // numbers would read as one.
        touching = touching || before.Right() + 0.6 * fonts.tick > axis.labels.back().box.x;
      }
    }
    if (!touching) break;
  }
}

// Expects axis.ticks and axis.onRight to be set already: the ticks come from YTicks, and their
// label widths have gone into the plot rectangle passed here. It adds only the scale, the tick
// positions and the labels.
void LayoutYAxis(const TextMeasure& measure, const FontSizes& fonts, const Rect& plot, double lo, double hi,
                 AxisLayout& axis) {
  // Pixels grow downward, so the low value maps to the plot's bottom and the high one to its top.
  axis.scale = {lo, hi, plot.Bottom(), plot.y};
  axis.tickPixels.clear();
  axis.labels.clear();
  for (const Tick& tick : axis.ticks) {
    const double y = axis.scale.ToPixel(tick.value);
    axis.tickPixels.push_back(y);
    axis.labels.push_back(axis.onRight ? MakeText(measure, tick.label, plot.Right() + TickLength + 3,
                                                  y + 0.35 * fonts.tick, fonts.tick, TextAlign::Left)
                                       : MakeText(measure, tick.label, plot.x - TickLength - 3, y + 0.35 * fonts.tick,
                                                  fonts.tick, TextAlign::Right));
  }
}

// The vertical parts of a panel: its titles, a strip above the plot, the
// plot, the tick labels and the x axis title below. Widths come after the
// y ticks are known.
struct PanelRows {
  double plotTop = 0;
  double plotBottom = 0;
  // Baseline for a label set in the strip; LayoutStatistic uses it, while the sample lengths of a
  // surface are measured up from the plot instead.
  double stripBaseline = 0;
};

// Works from both ends: titles and note go down from the cell's top, the x axis parts up from its
// bottom, and the plot gets what is left. In a low cell plotBottom can therefore end up above
// plotTop, which PlotRect and SurfacePlotRect answer with a height of 1. The titles are appended
// to the frame, so a frame may pass through here only once.
PanelRows LayoutPanelRows(const TextMeasure& measure, const FontSizes& fonts, const Rect& cell,
                          const std::string& title, const std::string& note, double stripHeight, PanelFrame& frame) {
  double y = cell.y + 4 + TextAscent * fonts.panelTitle;
  const double centre = cell.x + cell.width / 2;
  frame.titles.push_back(MakeText(measure, title, centre, y, fonts.panelTitle, TextAlign::Centre, true));
  y += TextDescent * fonts.panelTitle;
  // A note wider than the panel, as in a small terminal picture, goes on
  // as many lines as it needs rather than into the next panel.
  bool firstLine = true;
  for (const std::string& line :
       note.empty() ? std::vector<std::string>{} : WrapText(measure, note, fonts.note, false, cell.width - 4)) {
    y += (firstLine ? 0.15 * fonts.note : 0.1 * fonts.note) + TextAscent * fonts.note;
    TextItem item = MakeText(measure, line, centre, y, fonts.note, TextAlign::Centre);
    item.colour = palette::Axis;
    frame.titles.push_back(item);
    y += TextDescent * fonts.note;
    firstLine = false;
  }
  PanelRows rows;
  // The gap of 0.3 of the label size belongs to the strip: the density panels ask for a line
  // height plus that same 0.3, so ascent and descent just fit into stripHeight.
  rows.stripBaseline = y + 0.3 * fonts.label + TextAscent * fonts.label;
  rows.plotTop = y + stripHeight + 6;
  // Read from the plot downward: the tick, 2 units, a line of tick labels, 4 units, a line of axis
  // title, 2 units. LayoutXAxis and LayoutAxisTitles place their baselines with the same distances
  // and have to change along with this sum.
  rows.plotBottom = cell.Bottom() - (TickLength + 2 + LineHeight(fonts.tick) + 4 + LineHeight(fonts.label) + 2);
  return rows;
}

// The horizontal parts: the y axis title, the widest tick label and the
// ticks left of the plot, a margin right of it for the last x label.
Rect PlotRect(const TextMeasure& measure, const FontSizes& fonts, const Rect& cell, const PanelRows& rows,
              const std::vector<Tick>& yTicks) {
  // The widest label decides the left edge, which is why the y ticks must exist before the plot
  // does.
  double widest = 0;
  for (const Tick& tick : yTicks) widest = std::max(widest, measure.Width(tick.label, fonts.tick, false));
  // From the cell's edge inward: 2 units, the upright axis title, 6 units, the widest label, 3
  // units and the tick. LayoutYAxis sets its labels with the same 3 + TickLength.
  const double left = cell.x + 2 + LineHeight(fonts.label) + 6 + widest + 3 + TickLength;
  // An x label is centred on its tick, so one at the right end sticks out by half its width;
  // "0.000" stands in for a typical label.
  const double right = cell.Right() - (0.5 * measure.Width("0.000", fonts.tick, false) + 6);
  // At least one unit each way, so a cell too small for its labels still yields a plot with some
  // extent.
  return {left, rows.plotTop, std::max(1.0, right - left), std::max(1.0, rows.plotBottom - rows.plotTop)};
}

void LayoutAxisTitles(const TextMeasure& measure, const FontSizes& fonts, PanelFrame& frame, const std::string& xTitle,
                      const std::string& yTitle) {
  const Rect& plot = frame.plot;
  // The descent rests 2 units above the cell's bottom, the last gap counted in LayoutPanelRows.
  const double xBaseline = frame.cell.Bottom() - 2 - TextDescent * fonts.label;
  frame.x.title = MakeText(measure, xTitle, plot.x + plot.width / 2, xBaseline, fonts.label, TextAlign::Centre);
  // Upright, its ascent lies left of the baseline.
  const double yBaseline = frame.y.onRight ? frame.cell.Right() - 2 - TextDescent * fonts.label
                                           : frame.cell.x + 2 + TextAscent * fonts.label;
  frame.y.title =
      MakeText(measure, yTitle, yBaseline, plot.y + plot.height / 2, fonts.label, TextAlign::Centre, false, true);
}

// Ticks of a y axis from lo to hi, one every 45 units of the plot's height
// or so (at least three), fewer where their labels would touch in a low
// plot.
std::vector<Tick> YTicks(double lo, double hi, const PanelRows& rows, const FontSizes& fonts) {
  const double height = rows.plotBottom - rows.plotTop;
  std::vector<Tick> ticks;
  // A height of 300 first aims at 6 ticks, then at fewer while they stand too close. If the target
  // of 2 is still too dense, or the range is empty, the last ticks tried are returned.
  for (int target = std::clamp(static_cast<int>(height / 45), 3, 10); target >= 2; --target) {
    ticks = NiceTicks(lo, hi, target);
    const double step = NiceStep(lo, hi, target);
    // The step as a share of the range, times the height, is the distance between ticks in the
    // picture: a step of 2 on a range of 10 and a height of 300 gives 60 units.
    if (hi > lo && step / (hi - lo) * height >= LineHeight(fonts.tick) + 1) break;
  }
  return ticks;
}

// Maps a data point into the picture; the frame's plot and both its scales must be set first. Only
// y is limited, and only towards the top: x and values below the axis pass through as they are.
Point ToPixel(const PanelFrame& frame, double x, double y) {
  // Infinite or huge values (a Gamma density with shape below one near
  // zero) stay just above the plot, where the clip cuts them off.
  double py = frame.y.scale.ToPixel(y);
  // The test on isfinite catches NaN as well, for which the comparison alone would be false.
  if (!std::isfinite(py) || py < frame.plot.y - 2) py = frame.plot.y - 2;
  return {frame.x.scale.ToPixel(x), py};
}

Polyline CurveLine(const PanelFrame& frame, const std::vector<CurvePoint>& curve, LineStyle style) {
  Polyline line;
  line.style = style;
  for (const CurvePoint& p : curve) line.points.push_back(ToPixel(frame, p.x, p.y));
  return line;
}

// Height of a curve at x by linear interpolation between neighbouring points, which must be in
// ascending order of x for the binary search. Outside the curve the nearest end's height is
// returned, and an empty curve gives 0.
double CurveAt(const std::vector<CurvePoint>& curve, double x) {
  if (curve.empty()) return 0;
  if (x <= curve.front().x) return curve.front().y;
  if (x >= curve.back().x) return curve.back().y;
  const auto next =
      std::upper_bound(curve.begin(), curve.end(), x, [](double v, const CurvePoint& p) { return v < p.x; });
  // The early returns leave x strictly inside the curve, so `next` is neither the first point nor
  // the end. upper_bound makes a.x <= x < b.x, which keeps the divisor positive. Between (1, 0.2)
  // and (3, 0.6), x = 2 gives 0.4.
  const CurvePoint& a = *(next - 1);
  const CurvePoint& b = *next;
  return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}

// Also the prefix of error messages, so a panel without a title of its own can still be told apart
// by its dimension and sample length.
std::string DensityTitle(const DensityPanel& panel) {
  if (!panel.title.empty()) return panel.title;
  std::string title = "p-r = " + std::to_string(panel.dims);
  if (panel.sampleLength > 0) title += ", T = " + std::to_string(panel.sampleLength);
  return title;
}

std::string SurfaceTitle(const SurfacePanel& panel) {
  return panel.title.empty() ? "p-r = " + std::to_string(panel.dims) : panel.title;
}

// The x range of a density: from the smallest simulated values (or zero,
// where they come close to it relative to the spread) to beyond the 99.9 %
// point, the 99 % line and the statistic, which stays on the scale unless
// it lies far out in the tail.
std::array<double, 2> DensityRange(const SampleDistribution& sample, const DensityPanel& panel) {
  // PrepareDensityPanels calls this to decide what the legend lists and DensityCurvesOf to draw,
  // so the result may depend on nothing but these two arguments.
  double lo = sample.Quantile(0.0005);
  double hi = std::max({sample.Quantile(0.999), panel.criticalValues[2], panel.criticalValues[1]});
  // A distribution with a single value would give an empty range: with all values at 5, hi becomes
  // 5 + max(1, 0.5) = 6.
  if (!(hi > lo)) hi = lo + std::max(1.0, std::abs(lo) * 0.1);
  const double spread = hi - lo;
  // The statistic may stretch the range by at most half the spread. With lo = 2 and hi = 22, an
  // observed 30 moves hi to 30 and is shown; an observed 40 moves it only to 32, and after the
  // padding below to 33.8, so 40 stays off the scale.
  if (panel.observed && panel.observed->value > hi) hi = std::min(panel.observed->value, hi + 0.5 * spread);
  hi += 0.06 * (hi - lo);
  // The spread is the one from before the statistic stretched the range. With lo = 2 and a spread
  // of 20 the limit is 3, so the axis starts at 0; lo = 5 would start at 4.2.
  lo = lo >= 0 && lo < 0.15 * spread ? 0.0 : lo - 0.04 * spread;
  return {lo, hi};
}

// A plain function, since the overloaded std::isfinite cannot be handed to std::all_of by name
// alone.
bool Finite(double v) { return std::isfinite(v); }

}  // namespace

// Strict comparisons: rectangles that only share an edge do not overlap, so labels set edge to
// edge pass the tests.
bool Rect::Overlaps(const Rect& other) const {
  return x < other.Right() && other.x < Right() && y < other.Bottom() && other.y < Bottom();
}

// Edges computed along different sums of the same widths may differ in the
// last bits; a millionth of a point is no difference on any page.
constexpr double Slack = 1e-6;

bool Rect::Contains(const Rect& other) const {
  return other.x >= x - Slack && other.Right() <= Right() + Slack && other.y >= y - Slack &&
         other.Bottom() <= Bottom() + Slack;
}

bool Rect::Contains(Point p) const {
  return p.x >= x - Slack && p.x <= Right() + Slack && p.y >= y - Slack && p.y <= Bottom() + Slack;
}

// Builds a text together with the box it covers. Moving a text means building it again, as the
// callers do, since the overlap and crossing tests look only at the box and a changed x or y alone
// would leave it behind.
TextItem MakeText(const TextMeasure& measure, std::string text, double x, double y, double size, TextAlign align,
                  bool bold, bool upright) {
  TextItem item;
  item.text = std::move(text);
  item.x = x;
  item.y = y;
  item.size = size;
  item.bold = bold;
  item.align = align;
  item.upright = upright;
  // Measured from item.text, because the parameter has been moved from.
  const double width = measure.Width(item.text, size, bold);
  // The part of the text that lies before the anchor: none of it, half or the whole width.
  const double before = align == TextAlign::Left ? 0 : align == TextAlign::Centre ? width / 2 : width;
  if (!upright) {
    item.box = {x - before, y - TextAscent * size, width, LineHeight(size)};
  } else {
    // Turned a quarter left: the text runs up from (x, y), its ascent to
    // the left of x.
    item.box = {x - TextAscent * size, y - (width - before), LineHeight(size), width};
  }
  return item;
}

// Moves positions apart until neighbours are at least `gap` from each other, as little as
// possible, and returns them in the order given. `wanted` should be ascending, since a cluster is
// compared only with the one before it. Wishes 10, 12 and 30 with a gap of 5 give 8.5, 13.5 and
// 30.
std::vector<double> SpreadPositions(const std::vector<double>& wanted, double gap, double lo, double hi) {
  // Clusters of labels set edge to edge, each placed where the sum of
  // squared moves is least (at the mean of its members' wishes), merged
  // with the cluster before while they overlap.
  struct Cluster {
    std::size_t first = 0, count = 0;
    double sum = 0;  // of wanted[j] - (j - first) * gap over the members
    double start = 0;
  };
  const auto place = [&](Cluster& c) {
    const double span = static_cast<double>(c.count - 1) * gap;
    // The lower bound is applied last and wins: a cluster too long for the range starts at lo and
    // runs past hi.
    c.start = std::max(lo, std::min(c.sum / static_cast<double>(c.count), hi - span));
  };
  std::vector<Cluster> clusters;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    Cluster c{i, 1, wanted[i], 0};
    place(c);
    // A merged cluster may move back onto the one before it, so merging goes on until there is a
    // free gap or no cluster left.
    while (!clusters.empty()) {
      Cluster& before = clusters.back();
      if (before.start + static_cast<double>(before.count) * gap <= c.start) break;
      // The members of c move back by before.count places in the joint cluster, so each of their
      // wishes loses that many gaps. For wishes 10 and 12 with a gap of 5 the sum is 10 + 12 - 5 =
      // 17, and the start 17 / 2 = 8.5.
      before.sum += c.sum - static_cast<double>(c.count * before.count) * gap;
      before.count += c.count;
      place(before);
      // `before` refers into the vector, so it has to be copied out before pop_back removes it.
      c = before;
      clusters.pop_back();
    }
    clusters.push_back(c);
  }
  std::vector<double> out;
  for (const Cluster& c : clusters) {
    for (std::size_t j = 0; j < c.count; ++j) out.push_back(c.start + static_cast<double>(j) * gap);
  }
  return out;
}

// Breaks a text into lines, preferably after commas. It cuts the text into phrases, breaks up
// those wider than a line, then fills lines greedily with what results. Runs of spaces shrink to
// one, and a text without words gives no lines.
std::vector<std::string> WrapText(const TextMeasure& measure, std::string_view text, double size, bool bold,
                                  double width) {
  // Splits at spaces and yields no empty word, which the look at word.back() below relies on.
  const auto words = [](std::string_view s) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < s.size()) {
      const std::size_t start = s.find_first_not_of(' ', at);
      if (start == std::string_view::npos) break;
      std::size_t end = s.find(' ', start);
      if (end == std::string_view::npos) end = s.size();
      out.emplace_back(s.substr(start, end - start));
      at = end;
    }
    return out;
  };
  // Phrases end with their comma; a phrase too wide for a line of its own
  // goes in word by word.
  std::vector<std::string> pieces;
  std::string phrase;
  for (const std::string& word : words(text)) {
    if (!phrase.empty()) phrase += ' ';
    phrase += word;
    // "mean 3.10, variance 4.20" becomes the phrases "mean 3.10," and "variance 4.20", so a number
    // stays with its name when both fit on a line.
    if (word.back() == ',') {
      pieces.push_back(phrase);
      phrase.clear();
    }
  }
  if (!phrase.empty()) pieces.push_back(phrase);
  std::vector<std::string> units;
  for (const std::string& piece : pieces) {
    if (measure.Width(piece, size, bold) <= width) {
      units.push_back(piece);
    } else {
      for (const std::string& word : words(piece)) units.push_back(word);
    }
  }
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& unit : units) {
    std::string longer = line;
    if (!longer.empty()) longer += ' ';
    longer += unit;
    // An empty line takes any unit, even one wider than the width: a long word sticks out rather
    // than being cut or lost, and no empty line is produced.
    if (!line.empty() && measure.Width(longer, size, bold) > width) {
      lines.push_back(line);
      line = unit;
    } else {
      line = std::move(longer);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Two panels with columns 0 give 24 + 2 * 460 = 944 by 100 + 350 = 450. `columns` is passed on
// unchanged, so the grid worked out later from this size is the same one.
ChartSize DefaultChartSize(std::size_t panels, std::size_t columns) {
  const GridShape grid = GridFor(panels, columns);
  return {2 * Margin + 460.0 * static_cast<double>(grid.columns), 100 + 350.0 * static_cast<double>(grid.rows),
          columns};
}

namespace {

// What the density panels bring and draw, for the legend, which lists only
// what some panel shows.
struct DensityKinds {
  // `values` and `quantiles` tell where a panel's distribution came from; both are true when
  // panels differ, and the legend then needs wording that fits either.
  bool values = false;
  bool quantiles = false;
  bool statistic = false;         // some panel has one, and room above its plot for the label
  bool statisticOnScale = false;  // some panel draws its line and shade
  bool gamma = false;
  bool criticals = false;
};

// Every panel checked and its distribution prepared; the reason the chart
// cannot be drawn, or empty.
std::string PrepareDensityPanels(const DensityChart& chart, std::vector<SampleDistribution>& samples,
                                 DensityKinds& kinds) {
  // Appends one distribution per panel in the panels' order, so samples[i] goes with
  // chart.panels[i]. The first reason found ends the loop and leaves the later panels unprepared,
  // so samples may be used only when the result is empty.
  for (const DensityPanel& panel : chart.panels) {
    samples.push_back(PrepareDistribution(panel));
    std::string reason = samples.back().reason;
    if (reason.empty() && !std::all_of(panel.criticalValues.begin(), panel.criticalValues.end(), Finite)) {
      reason = "a critical value is not a finite number";
    }
    // The p-value is tested by negating the valid range, because NaN fails each comparison and is
    // thereby turned away too.
    if (reason.empty() && panel.observed &&
        (!Finite(panel.observed->value) || !(panel.observed->pValue >= 0 && panel.observed->pValue <= 1))) {
      reason = "the observed statistic or its p-value is not a number in range";
    }
    if (!reason.empty()) return DensityTitle(panel) + ": " + reason;
    kinds.values = kinds.values || samples.back().FromValues();
    kinds.quantiles = kinds.quantiles || !samples.back().FromValues();
    kinds.statistic = kinds.statistic || panel.observed.has_value();
    // The x range the panel will have: what lies in it is drawn.
    const std::array<double, 2> range = DensityRange(samples.back(), panel);
    const auto inRange = [&](double v) { return v >= range[0] && v <= range[1]; };
    kinds.statisticOnScale = kinds.statisticOnScale || (panel.observed && inRange(panel.observed->value));
    kinds.gamma = kinds.gamma || GammaOfMoments(panel.mean, panel.variance).has_value();
    kinds.criticals = kinds.criticals || std::any_of(panel.criticalValues.begin(), panel.criticalValues.end(), inRange);
  }
  return "";
}

// One instance, made in LayoutDensityChart, serves both the legend and the panels, so a swatch
// looks like what it explains.
struct DensityStyles {
  LineStyle density{palette::Blue, 1.8, Dash::Solid};
  LineStyle gamma{palette::Vermillion, 1.6, Dash::Dashed};
  LineStyle critical{palette::Axis, 0.9, Dash::Dotted};
  LineStyle statistic{palette::ReddishPurple, 1.6, Dash::Solid};
  FillStyle bars{palette::SkyBlue, 0.45};
  FillStyle shade{palette::ReddishPurple, 0.35};
};

// Entries with symbol, style and text only; LayoutLegend places them afterwards, as their
// positions depend on the widths of all of them. Bars and density are listed in any case, the
// others only if some panel shows them.
std::vector<LegendEntry> DensityLegendEntries(const DensityKinds& kinds, const DensityStyles& styles) {
  auto entry = [](LegendSymbol symbol, LineStyle line, FillStyle fill, std::string text) {
    LegendEntry e;
    e.symbol = symbol;
    e.line = line;
    e.fill = fill;
    e.label.text = std::move(text);
    return e;
  };
  // A single swatch stands for the bars of every panel, so with both sources present the text
  // names neither.
  const bool both = kinds.values && kinds.quantiles;
  std::vector<LegendEntry> entries;
  entries.push_back(entry(LegendSymbol::Bar, {}, styles.bars,
                          both           ? "histogram"
                          : kinds.values ? "simulated values"
                                         : "histogram from the quantiles"));
  entries.push_back(entry(LegendSymbol::Line, styles.density, {},
                          both           ? "smoothed density"
                          : kinds.values ? "kernel density"
                                         : "smoothed density"));
  if (kinds.gamma) entries.push_back(entry(LegendSymbol::Line, styles.gamma, {}, "Gamma, same mean and variance"));
  if (kinds.criticals) entries.push_back(entry(LegendSymbol::Line, styles.critical, {}, "90, 95, 99% quantiles"));
  if (kinds.statisticOnScale) {
    entries.push_back(entry(LegendSymbol::Shade, styles.statistic, styles.shade, "observed; shaded area = p-value"));
  }
  return entries;
}

// The curves of one density panel in data units.
struct DensityCurves {
  double lo = 0, hi = 0;
  std::vector<HistogramBin> histogram;
  std::vector<CurvePoint> density;
  std::optional<GammaMatch> gamma;
  std::vector<CurvePoint> gammaCurve;
};

// Puts everything a density panel draws on one common x range. Without a Gamma match gammaCurve
// stays empty, which DensityTop treats as no Gamma at all.
DensityCurves DensityCurvesOf(const SampleDistribution& sample, const DensityPanel& panel) {
  DensityCurves c;
  const auto [lo, hi] = DensityRange(sample, panel);
  c.lo = lo;
  c.hi = hi;
  c.histogram = Histogram(sample, lo, hi, HistogramBinCount(sample, lo, hi));
  const int curvePoints = 400;
  c.density = SmoothDensity(sample, lo, hi, curvePoints);
  c.gamma = GammaOfMoments(panel.mean, panel.variance);
  if (c.gamma) c.gammaCurve = GammaDensity(*c.gamma, lo, hi, curvePoints);
  return c;
}

// The top of the density axis: the highest bar or density, and the Gamma
// only as far as it stays comparable; a density without bound at zero is
// cut off by the frame instead.
double DensityTop(const DensityCurves& c) {
  double top = 0;
  for (const HistogramBin& bin : c.histogram) top = std::max(top, bin.density);
  for (const CurvePoint& p : c.density) top = std::max(top, p.y);
  double gammaTop = 0;
  for (const CurvePoint& p : c.gammaCurve) {
    // Infinite heights are passed over here; finite but very high ones are turned away by the
    // comparison below.
    if (std::isfinite(p.y)) gammaTop = std::max(gammaTop, p.y);
  }
  // With a highest bar of 0.2, a Gamma peak of 0.28 raises the top to 0.28, while one of 0.5
  // exceeds 0.3 and leaves it at 0.2.
  if (gammaTop <= 1.5 * top) top = std::max(top, gammaTop);
  // A density that is zero throughout still gets an axis from 0 to 1 instead of an empty one.
  return top > 0 ? top : 1;
}

// The quantile lines, labelled upright along their tops on the right,
// moved apart where lines stand closer than a line of text.
std::vector<CriticalLineLayout> LayoutCriticalLines(const TextMeasure& measure, const FontSizes& fonts,
                                                    const PanelFrame& frame, const DensityPanel& panel,
                                                    const LineStyle& style) {
  std::vector<CriticalLineLayout> lines;
  std::vector<double> wanted;
  // Probabilities and critical values are paired by index, so the panel's values must follow the
  // order of CriticalProbs.
  for (std::size_t k = 0; k < CriticalProbs.size(); ++k) {
    CriticalLineLayout line;
    line.prob = CriticalProbs[k];
    line.value = panel.criticalValues[k];
    line.x = frame.x.scale.ToPixel(line.value);
    // A line off the scale is marked, not dropped: it keeps its index and its place in the
    // spreading below, and LayoutTexts leaves out its label.
    line.shown = frame.x.scale.Contains(line.value);
    line.style = style;
    lines.push_back(line);
    // The ascent of an upright text lies left of its baseline, so this wish starts the label 2
    // units to the right of its line.
    wanted.push_back(line.x + 2 + TextAscent * fonts.tick);
  }
  // A line height plus one between baselines keeps the labels' boxes apart. The upper bound leaves
  // room for the descent, which lies right of the baseline.
  const std::vector<double> at =
      SpreadPositions(wanted, LineHeight(fonts.tick) + 1, frame.plot.x, frame.plot.Right() - TextDescent * fonts.tick);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    CriticalLineLayout& line = lines[k];
    const std::string text = FormatFixed(line.prob * 100, 0) + "%: " + FormatFixed(line.value, 2);
    // Right alignment on an upright text makes the label end 4 units below the plot's top and hang
    // down from there.
    line.label = MakeText(measure, text, at[k], frame.plot.y + 4, fonts.tick, TextAlign::Right, false, true);
    line.label.colour = palette::Axis;
    line.label.backdrop = true;
  }
  return lines;
}

// A label that the statistic's line at statisticX would cross goes to the
// left of its own line, and with it as many of the labels before it as
// must move so that none meets another; if no such move clears it, it
// stays.
void MoveLabelsOffStatistic(const TextMeasure& measure, const FontSizes& fonts, const PanelFrame& frame,
                            double statisticX, std::vector<CriticalLineLayout>& lines) {
  // Counts a line within one unit of the box as crossing it.
  const auto crossed = [&](const Rect& box) { return statisticX >= box.x - 1 && statisticX <= box.Right() + 1; };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (!crossed(lines[k].label.box)) continue;
    // Tries moving label k alone, then k - 1 and k together, and so on down to the first. The loop
    // goes from k to 0 on an unsigned index by testing before it decrements.
    for (std::size_t first = k + 1; first-- > 0;) {
      // A trial copy: `lines` changes only when the whole arrangement proves clear, so a failed
      // attempt leaves nothing behind.
      std::vector<TextItem> labels;
      labels.reserve(lines.size());
      for (const CriticalLineLayout& line : lines) labels.push_back(line.label);
      for (std::size_t j = first; j <= k; ++j) {
        const CriticalLineLayout& line = lines[j];
        // The descent lies right of the baseline, so the box ends 2 units left of the label's own
        // line.
        labels[j] = MakeText(measure, line.label.text, line.x - 2 - TextDescent * fonts.tick, frame.plot.y + 4,
                             fonts.tick, TextAlign::Right, false, true);
        labels[j].colour = line.label.colour;
        labels[j].backdrop = true;
      }
      // The moved labels must lie right of the plot's left edge and off the statistic's line. The
      // pairs are then tested over all labels, as a moved one may also meet one that stayed.
      bool clear = true;
      for (std::size_t j = first; j <= k; ++j)
        clear = clear && labels[j].box.x >= frame.plot.x && !crossed(labels[j].box);
      for (std::size_t m = 0; m < labels.size(); ++m) {
        for (std::size_t j = m + 1; j < labels.size(); ++j) clear = clear && !labels[m].box.Overlaps(labels[j].box);
      }
      if (!clear) continue;
      // Later values of k start from the labels as moved here.
      for (std::size_t j = 0; j < labels.size(); ++j) lines[j].label = labels[j];
      break;
    }
  }
}

// The observed statistic's line, the shade under the density to its right
// and its label in the strip above the plot, kept inside the panel.
StatisticLayout LayoutStatistic(const TextMeasure& measure, const FontSizes& fonts, const PanelFrame& frame,
                                const PanelRows& rows, const DensityCurves& curves, const ObservedStatistic& observed,
                                const DensityStyles& styles) {
  const double lo = curves.lo;
  const double hi = curves.hi;
  const double base = frame.y.scale.ToPixel(0);
  StatisticLayout stat;
  stat.value = observed.value;
  stat.style = styles.statistic;
  stat.onScale = frame.x.scale.Contains(stat.value);
  // A statistic beyond the scale has its position held at the plot's edge, so its label is still
  // placed at the end nearest to it.
  stat.x = std::clamp(frame.x.scale.ToPixel(stat.value), frame.plot.x, frame.plot.Right());
  stat.shadeStart = std::clamp(stat.value, lo, hi);
  stat.shade.fill = styles.shade;
  // The shade is the area to the right of the statistic, so at or beyond the axis' end there is
  // none. Below the axis' start shadeStart is lo, and the whole density is shaded.
  if (stat.value < hi) {
    stat.shade.points.push_back({frame.x.scale.ToPixel(stat.shadeStart), base});
    // The outline goes up at the start to the interpolated height, along the curve and down to the
    // base at hi. Taking only points strictly beyond the start avoids doubling it: with curve
    // points at 1, 2 and 3, hi = 3 and a value of 1.5, the corners lie at x = 1.5, 1.5, 2, 3 and
    // 3.
    stat.shade.points.push_back(ToPixel(frame, stat.shadeStart, CurveAt(curves.density, stat.shadeStart)));
    for (const CurvePoint& p : curves.density) {
      if (p.x > stat.shadeStart) stat.shade.points.push_back(ToPixel(frame, p.x, p.y));
    }
    stat.shade.points.push_back({frame.x.scale.ToPixel(hi), base});
  }
  std::string text = "observed " + FormatFixed(stat.value, 2);
  if (stat.value > hi) text += " (beyond the axis)";
  text += ", " + FormatPValue(observed.pValue, observed.pValueSe);
  // Built first only to learn its box; it is built again below once the shift is known.
  stat.label = MakeText(measure, text, stat.x, rows.stripBaseline, fonts.label, TextAlign::Centre);
  // In a cell from 0 to 200 a label from 150 to 230 is moved by 198 - 230 = -32. The left edge is
  // applied last, so a label wider than the cell keeps its beginning and runs out on the right.
  const double shift =
      std::max(frame.cell.x + 2 - stat.label.box.x, std::min(0.0, frame.cell.Right() - 2 - stat.label.box.Right()));
  stat.label = MakeText(measure, text, stat.x + shift, rows.stripBaseline, fonts.label, TextAlign::Centre);
  stat.label.colour = palette::DarkPurple;
  return stat;
}

// Lays out one density panel, each step feeding the next: rows, y ticks, plot, both axes, then the
// curves. `anyStatistic` speaks for the whole chart: a panel without a statistic reserves the
// strip too, so that the plots in a row keep the same strip height.
DensityPanelLayout LayoutDensityPanel(const TextMeasure& measure, const FontSizes& fonts, const Rect& cell,
                                      const DensityPanel& panel, const SampleDistribution& sample, bool anyStatistic,
                                      const std::string& statistic, const DensityStyles& styles) {
  DensityPanelLayout out;
  PanelFrame& frame = out.frame;
  frame.cell = cell;
  const DensityCurves curves = DensityCurvesOf(sample, panel);

  std::string note = "mean " + FormatFixed(panel.mean, 2) + ", variance " + FormatFixed(panel.variance, 2);
  if (curves.gamma) {
    note += ", Gamma shape " + FormatFixed(curves.gamma->shape, 2) + ", scale " + FormatFixed(curves.gamma->scale, 2);
  }
  const PanelRows rows = LayoutPanelRows(measure, fonts, frame.cell, DensityTitle(panel), note,
                                         anyStatistic ? LineHeight(fonts.label) + 0.3 * fonts.label : 0, frame);

  // The 6 % on top keeps the highest bar or curve off the frame.
  const double yHi = DensityTop(curves) * 1.06;
  frame.y.ticks = YTicks(0, yHi, rows, fonts);
  // Needs the ticks just chosen for the width of their labels, and must precede both axes, which
  // take their scales from it.
  frame.plot = PlotRect(measure, fonts, frame.cell, rows, frame.y.ticks);
  LayoutYAxis(measure, fonts, frame.plot, 0, yHi, frame.y);
  LayoutXAxis(measure, fonts, frame.plot, curves.lo, curves.hi, curves.lo, frame.x);
  LayoutAxisTitles(measure, fonts, frame, statistic, "density");

  const double base = frame.y.scale.ToPixel(0);
  out.barFill = styles.bars;
  for (const HistogramBin& bin : curves.histogram) {
    // The bar's upper left corner; its height runs down to the pixel of density 0.
    const Point corner = ToPixel(frame, bin.lo, bin.density);
    const double right = frame.x.scale.ToPixel(bin.hi);
    out.bars.push_back({corner.x, corner.y, right - corner.x, base - corner.y});
  }
  out.density = CurveLine(frame, curves.density, styles.density);
  if (curves.gamma) out.gamma = CurveLine(frame, curves.gammaCurve, styles.gamma);

  out.criticals = LayoutCriticalLines(measure, fonts, frame, panel, styles.critical);
  // Only a statistic on the scale has a line that could cross the labels.
  if (panel.observed && frame.x.scale.Contains(panel.observed->value)) {
    MoveLabelsOffStatistic(measure, fonts, frame, frame.x.scale.ToPixel(panel.observed->value), out.criticals);
  }
  if (panel.observed) out.statistic = LayoutStatistic(measure, fonts, frame, rows, curves, *panel.observed, styles);
  return out;
}

}  // namespace

// Returns a layout whose `error` is empty on success; otherwise it holds the reason, and no panel,
// legend or title is filled in.
DensityChartLayout LayoutDensityChart(const DensityChart& chart, ChartSize size, const TextMeasure& measure) {
  DensityChartLayout layout;
  if (chart.panels.empty()) {
    layout.error = "there is no distribution to draw";
    return layout;
  }
  std::vector<SampleDistribution> samples;
  DensityKinds kinds;
  layout.error = PrepareDensityPanels(chart, samples, kinds);
  if (!layout.error.empty()) return layout;

  // Written as a negation so that NaN counts as missing too. One bad side replaces both, while the
  // wish for a number of columns is kept.
  if (!(size.width > 0) || !(size.height > 0)) size = DefaultChartSize(chart.panels.size(), size.columns);
  layout.size = size;
  const GridShape grid = GridFor(chart.panels.size(), size.columns);
  const FontSizes fonts = SizesFor((size.width - 2 * Margin) / static_cast<double>(grid.columns));
  const double titleBottom = LayoutTitle(measure, chart.title, size, fonts, layout.title);
  const DensityStyles styles;
  layout.legend.entries = DensityLegendEntries(kinds, styles);
  // Worked out from the bottom margin up, since the number of legend rows is known only once the
  // widths are measured; the panels take what lies between its top and the title.
  const double legendTop = LayoutLegend(measure, size, fonts, size.height - Margin, layout.legend);

  const std::vector<Rect> cells = GridCells(chart.panels.size(), titleBottom + 6, legendTop - 8, size);
  for (std::size_t i = 0; i < chart.panels.size(); ++i) {
    layout.panels.push_back(LayoutDensityPanel(measure, fonts, cells[i], chart.panels[i], samples[i], kinds.statistic,
                                               chart.statistic, styles));
  }
  return layout;
}

namespace {

// The reason the surfaces cannot be drawn, or empty.
std::string CheckSurfacePanels(const SurfaceChart& chart) {
  // Goes through the panels in order and returns the first reason found. The later steps rely on
  // what is checked here and do not test it again.
  for (const SurfacePanel& panel : chart.panels) {
    bool any = false;
    for (const SurfaceCurve& curve : panel.curves) {
      // The probability must be finite because it serves as a key compared with ==: NaN equals
      // nothing, itself included, so SeriesOf could not find it.
      if (!std::all_of(curve.coefficients.begin(), curve.coefficients.end(), Finite) || !Finite(curve.asymptoteSe) ||
          !Finite(curve.prob)) {
        return SurfaceTitle(panel) + ": a coefficient of the fitted surface is not a finite number";
      }
      for (const QuantileAtLength& p : curve.points) {
        // 1/T has to be strictly positive, as LayoutSampleLengthLabels divides by it and uses 0
        // for the infinite sample.
        if (!Finite(p.inverseT) || !Finite(p.quantile) || !Finite(p.se) || p.inverseT <= 0 || p.se < 0) {
          return SurfaceTitle(panel) + ": a simulated quantile, its 1/T or its standard error is out of range";
        }
        any = true;
      }
    }
    // A single curve without points is accepted; a panel needs at least one point among its
    // curves, which also gives its x axis a positive length.
    if (!any) return SurfaceTitle(panel) + ": no simulated quantiles";
  }
  return "";
}

// The curves of one probability share a colour and a marker in every
// panel, so the legend names each once.
struct Series {
  double prob = 0;
  Colour colour;
  MarkerShape marker = MarkerShape::Circle;
};

// Collects the different probabilities of the whole chart, sorts them and only then hands out
// colours and markers, so the order of panels and curves has no influence on them.
std::vector<Series> SurfaceSeries(const SurfaceChart& chart) {
  std::vector<Series> series;
  const std::array<Colour, 4> colours = {palette::BluishGreen, palette::Blue, palette::Vermillion, palette::Orange};
  const std::array<MarkerShape, 4> markers = {MarkerShape::Circle, MarkerShape::Square, MarkerShape::Diamond,
                                              MarkerShape::Triangle};
  for (const SurfacePanel& panel : chart.panels) {
    for (const SurfaceCurve& curve : panel.curves) {
      const bool known =
          std::any_of(series.begin(), series.end(), [&](const Series& s) { return s.prob == curve.prob; });
      // Colour and marker are placeholders until the list is sorted.
      if (!known) series.push_back({curve.prob, {}, {}});
    }
  }
  std::sort(series.begin(), series.end(), [](const Series& a, const Series& b) { return a.prob < b.prob; });
  for (std::size_t k = 0; k < series.size(); ++k) {
    // Beyond four probabilities the choice starts over: the fifth looks like the first.
    series[k].colour = colours[k % colours.size()];
    series[k].marker = markers[k % markers.size()];
  }
  return series;
}

// `prob` must come from a curve of the chart SurfaceSeries was given, unchanged, since the match
// is exact and the result is dereferenced directly. The reference points into `series` and lasts
// only as long as that vector is left alone.
const Series& SeriesOf(const std::vector<Series>& series, double prob) {
  return *std::find_if(series.begin(), series.end(), [&](const Series& s) { return s.prob == prob; });
}

std::vector<LegendEntry> SurfaceLegendEntries(const std::vector<Series>& series) {
  std::vector<LegendEntry> entries;
  for (const Series& s : series) {
    LegendEntry e;
    e.symbol = LegendSymbol::MarkerWithBar;
    e.line = {s.colour, 1.5, Dash::Solid};
    e.marker = s.marker;
    // Whole percentages go without a decimal: 0.95 gives "95% quantile", 0.975 gives "97.5%
    // quantile".
    e.label.text = FormatFixed(s.prob * 100, s.prob * 100 == std::round(s.prob * 100) ? 0 : 1) + "% quantile";
    entries.push_back(e);
  }
  LegendEntry e;
  e.symbol = LegendSymbol::MarkerWithBar;
  e.line = {palette::Axis, 1.0, Dash::Solid};
  e.marker = MarkerShape::Circle;
  e.label.text = "simulated, with \u00b11.96 s.e.; line: fitted surface";
  entries.push_back(e);
  // The entry is changed and pushed a second time, so the open marker keeps the line and the shape
  // set above.
  e.symbol = LegendSymbol::OpenMarker;
  e.label.text = "open marker: asymptotic value at 1/T = 0";
  entries.push_back(e);
  return entries;
}

// The fitted cubic in x = 1/T, evaluated from the inside out. At x = 0 only coefficients[0]
// remains, the asymptotic value. Coefficients 10, 20, 0, 0 give 10.2 at x = 0.01.
double Fitted(const SurfaceCurve& c, double x) {
  return c.coefficients[0] + x * (c.coefficients[1] + x * (c.coefficients[2] + x * c.coefficients[3]));
}

// Belongs to the shortest sample and sets the right end of the fitted curves; above zero for any
// panel that passed CheckSurfacePanels.
double LargestInverseT(const SurfacePanel& panel) {
  double xMax = 0;
  for (const SurfaceCurve& curve : panel.curves) {
    for (const QuantileAtLength& p : curve.points) xMax = std::max(xMax, p.inverseT);
  }
  return xMax;
}

// The range of quantiles the panel shows: every point with its error bar,
// the fitted curves from 1/T = 0 to xMax and the asymptotes' bars, padded.
std::array<double, 2> SurfaceValueRange(const SurfacePanel& panel, double xMax) {
  // Bounds beyond any expected quantile, so the first value met replaces both.
  double yLo = 1e300, yHi = -1e300;
  for (const SurfaceCurve& curve : panel.curves) {
    for (const QuantileAtLength& p : curve.points) {
      // The same 1.96 standard errors as LayoutSurfaceCurve draws; a wider bar there would need a
      // wider range here.
      yLo = std::min(yLo, p.quantile - 1.96 * p.se);
      yHi = std::max(yHi, p.quantile + 1.96 * p.se);
    }
    if (curve.points.empty()) continue;
    for (int k = 0; k <= 50; ++k) {
      // The curve may rise above or fall below its points between them, so it is sampled at 51
      // places from 0 to xMax.
      const double v = Fitted(curve, xMax * k / 50);
      yLo = std::min(yLo, v);
      yHi = std::max(yHi, v);
    }
    yLo = std::min(yLo, curve.coefficients[0] - 1.96 * curve.asymptoteSe);
    yHi = std::max(yHi, curve.coefficients[0] + 1.96 * curve.asymptoteSe);
  }
  // Equal bounds would leave the axis without extent: a flat 5 becomes 4 to 6, and with the
  // padding 3.86 to 6.14.
  if (!(yHi > yLo)) {
    yLo -= 1;
    yHi += 1;
  }
  const double pad = 0.07 * (yHi - yLo);
  return {yLo - pad, yHi + pad};
}

// The sample lengths above the plot at their 1/T, and infinity at 0, each
// in the lowest of `rows` rows where it touches no label placed before it,
// the limit and the shortest samples first. The number of rows all of them
// need, which may be more than `rows` (those beyond are then left out).
std::size_t LayoutSampleLengthLabels(const TextMeasure& measure, const FontSizes& fonts, const SurfacePanel& panel,
                                     std::size_t rows, SurfacePanelLayout& out) {
  // Reads the plot and the x scale of the frame, so both axes must be laid out before.
  const PanelFrame& frame = out.frame;
  std::vector<double> inverse;
  for (const SurfaceCurve& curve : panel.curves) {
    for (const QuantileAtLength& p : curve.points) inverse.push_back(p.inverseT);
  }
  std::sort(inverse.begin(), inverse.end(), std::greater<>());
  // unique drops only equal neighbours, hence the sort first. Lengths shared by several curves get
  // one label.
  inverse.erase(std::unique(inverse.begin(), inverse.end()), inverse.end());
  // The limit goes to the front and so gets its place in the lowest row before any sample length.
  inverse.insert(inverse.begin(), 0.0);
  const double lowest = frame.plot.y - TickLength - 2 - TextDescent * fonts.tick;
  std::vector<std::vector<Rect>> placed;
  for (const double v : inverse) {
    // 1 / (1/T) may miss T by the last bits, so it is rounded; cutting off could give a length one
    // too small.
    const std::string text = v == 0 ? "T = \u221e" : std::to_string(static_cast<long>(std::lround(1 / v)));
    const double x = frame.x.scale.ToPixel(v);
    const auto labelIn = [&](std::size_t row) {
      const double baseline = lowest - static_cast<double>(row) * LineHeight(fonts.tick);
      if (v != 0) return MakeText(measure, text, x, baseline, fonts.tick, TextAlign::Centre);
      // Left-aligned and shifted so that the middle of the infinity sign stands at 1/T = 0, with
      // "T = " hanging out to the left, where SurfacePlotRect keeps room for it.
      return MakeText(measure, text,
                      x - measure.Width("T = ", fonts.tick, false) - 0.5 * measure.Width("\u221e", fonts.tick, false),
                      baseline, fonts.tick, TextAlign::Left);
    };
    std::size_t row = 0;
    // Ends at the latest on a new row, which is empty and so cannot clash.
    for (;; ++row) {
      if (row == placed.size()) placed.emplace_back();
      Rect padded = labelIn(row).box;
      // Both boxes in a comparison are widened by 0.4 of the size on each side, so labels in a row
      // stay at least 0.8 of it apart.
      padded.x -= 0.4 * fonts.tick;
      padded.width += 0.8 * fonts.tick;
      const bool clash = std::any_of(placed[row].begin(), placed[row].end(),
                                     [&](const Rect& other) { return other.Overlaps(padded); });
      if (!clash) {
        placed[row].push_back(padded);
        break;
      }
    }
    // Skipped only after it was placed, so the count returned includes rows that were not allowed.
    if (row >= rows) continue;
    out.sampleLengthLabels.push_back(labelIn(row));
    out.sampleLengthX.push_back(x);
  }
  return placed.size();
}

SurfaceCurveLayout LayoutSurfaceCurve(const PanelFrame& frame, const SurfaceCurve& curve, const Series& s,
                                      double xMax) {
  SurfaceCurveLayout c;
  c.prob = curve.prob;
  c.colour = s.colour;
  for (const QuantileAtLength& p : curve.points) {
    const Point at = ToPixel(frame, p.inverseT, p.quantile);
    c.points.push_back({at, s.marker, 3.2, s.colour, true});
    // A point without a standard error gets no bar, so errorBars can be shorter than points and
    // must not be read by the same index.
    if (p.se > 0) {
      c.errorBars.push_back(
          {ToPixel(frame, p.inverseT, p.quantile - 1.96 * p.se), ToPixel(frame, p.inverseT, p.quantile + 1.96 * p.se)});
    }
  }
  c.fit.style = {s.colour, 1.5, Dash::Solid};
  // 121 points from 0 to xMax. The x axis runs on to 1.04 * xMax, so the curve ends a little short
  // of the frame.
  for (int k = 0; k <= 120; ++k) {
    const double x = xMax * k / 120;
    c.fit.points.push_back(ToPixel(frame, x, Fitted(curve, x)));
  }
  // Sits where the fitted line starts, since the curve's value at 0 is coefficients[0].
  c.asymptote = {ToPixel(frame, 0, curve.coefficients[0]), s.marker, AsymptoteRadius, s.colour, false};
  if (curve.asymptoteSe > 0) {
    c.asymptoteBar = {{ToPixel(frame, 0, curve.coefficients[0] - 1.96 * curve.asymptoteSe),
                       ToPixel(frame, 0, curve.coefficients[0] + 1.96 * curve.asymptoteSe)}};
  }
  return c;
}

// The asymptotic values left of their markers, level with them, spread
// apart vertically where curves start close together.
void LayoutAsymptoteLabels(const TextMeasure& measure, const FontSizes& fonts, const SurfacePanel& panel,
                           SurfacePanelLayout& out) {
  const PanelFrame& frame = out.frame;
  // Indices are sorted rather than the curves: SpreadPositions wants ascending positions, while
  // out.curves must stay in step with panel.curves. Markers at y = 80, 20 and 50 give the order 1,
  // 2, 0.
  std::vector<std::size_t> order(out.curves.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return out.curves[a].asymptote.at.y < out.curves[b].asymptote.at.y; });
  std::vector<double> wanted;
  wanted.reserve(order.size());
  for (const std::size_t k : order) wanted.push_back(out.curves[k].asymptote.at.y + 0.35 * fonts.tick);
  // The bounds keep the labels' boxes 2 units inside the plot at top and bottom, as long as they
  // fit there at all.
  const std::vector<double> baselines =
      SpreadPositions(wanted, LineHeight(fonts.tick) + 1, frame.plot.y + TextAscent * fonts.tick + 2,
                      frame.plot.Bottom() - TextDescent * fonts.tick - 2);
  for (std::size_t j = 0; j < order.size(); ++j) {
    // j counts from the top of the plot; order[j] leads back to the curve.
    SurfaceCurveLayout& c = out.curves[order[j]];
    c.asymptoteLabel = MakeText(measure, FormatFixed(panel.curves[order[j]].coefficients[0], 2),
                                c.asymptote.at.x - c.asymptote.radius - 4, baselines[j], fonts.tick, TextAlign::Right);
    c.asymptoteLabel.colour = c.colour;
  }
}

// The horizontal parts of a surface panel: room left of the plot for the
// asymptotic values, the y axis with its ticks, labels and title right of
// it.
Rect SurfacePlotRect(const TextMeasure& measure, const FontSizes& fonts, const Rect& cell, const PanelRows& rows,
                     const SurfacePanel& panel, const std::vector<Tick>& yTicks) {
  double widestValue = 0;
  for (const SurfaceCurve& curve : panel.curves) {
    widestValue = std::max(widestValue, measure.Width(FormatFixed(curve.coefficients[0], 2), fonts.tick, false));
  }
  // "T = " of the limit's label stands left of the plot too.
  const double room = std::max(widestValue + AsymptoteRadius + 6, measure.Width("T = \u221e", fonts.tick, false));
  double widestTick = 0;
  for (const Tick& tick : yTicks) widestTick = std::max(widestTick, measure.Width(tick.label, fonts.tick, false));
  // At most 35 % of the cell goes to the values, 161 of 460 units, so that long numbers cannot
  // squeeze the plot away.
  const double left = cell.x + 2 + std::min(room, 0.35 * cell.width);
  // PlotRect's left side mirrored: the same parts in the same order, counted inward from the right
  // edge.
  const double right = cell.Right() - (2 + LineHeight(fonts.label) + 6 + widestTick + 3 + TickLength);
  return {left, rows.plotTop, std::max(1.0, right - left), std::max(1.0, rows.plotBottom - rows.plotTop)};
}

// Lays out one surface panel in the order rows, y ticks, plot, axes, labels, curves. `labelRows`
// is the number of label rows the strip above the plot has room for; the chart starts each panel
// with 1.
SurfacePanelLayout LayoutSurfacePanel(const TextMeasure& measure, const FontSizes& fonts, const Rect& cell,
                                      const SurfacePanel& panel, const std::vector<Series>& series,
                                      std::size_t labelRows) {
  SurfacePanelLayout out;
  PanelFrame& frame = out.frame;
  frame.cell = cell;
  // Must be set before the y axis and its title are placed, as both choose their side by it.
  frame.y.onRight = true;
  // The strip holds labelRows lines plus the TickLength + 2 by which LayoutSampleLengthLabels
  // raises its lowest row above the plot.
  const PanelRows rows =
      LayoutPanelRows(measure, fonts, frame.cell, SurfaceTitle(panel), "",
                      static_cast<double>(labelRows) * LineHeight(fonts.tick) + TickLength + 2, frame);
  const double xMax = LargestInverseT(panel);
  const auto [yLo, yHi] = SurfaceValueRange(panel, xMax);
  frame.y.ticks = YTicks(yLo, yHi, rows, fonts);
  frame.plot = SurfacePlotRect(measure, fonts, frame.cell, rows, panel, frame.y.ticks);
  LayoutYAxis(measure, fonts, frame.plot, yLo, yHi, frame.y);
  // Starts at 0 to show the limit, and ends 4 % beyond the shortest sample so that its marker
  // stays clear of the frame.
  LayoutXAxis(measure, fonts, frame.plot, 0, 1.04 * xMax, 0, frame.x);
  LayoutAxisTitles(measure, fonts, frame, "1/T", "critical value");
  // If more rows are needed, the panel is laid out from the beginning and this `out` is dropped,
  // so titles and labels are not entered twice. Only a call with one row repeats itself, which
  // limits this to a single repetition.
  const std::size_t needed = LayoutSampleLengthLabels(measure, fonts, panel, labelRows, out);
  // Laid out once more with the rows every label needs; the strip's height
  // moves the plot only up or down, so the labels' places stay.
  if (needed > labelRows && labelRows == 1) return LayoutSurfacePanel(measure, fonts, cell, panel, series, needed);
  for (const SurfaceCurve& curve : panel.curves) {
    out.curves.push_back(LayoutSurfaceCurve(frame, curve, SeriesOf(series, curve.prob), xMax));
  }
  // After the curves, because the labels are aligned with the markers' positions.
  LayoutAsymptoteLabels(measure, fonts, panel, out);
  return out;
}

}  // namespace

// Follows LayoutDensityChart, with one more part at the bottom: the footnote is placed first, the
// legend on top of it, and the panels fill the rest.
SurfaceChartLayout LayoutSurfaceChart(const SurfaceChart& chart, ChartSize size, const TextMeasure& measure) {
  SurfaceChartLayout layout;
  if (chart.panels.empty()) {
    layout.error = "there is no response surface to draw";
    return layout;
  }
  layout.error = CheckSurfacePanels(chart);
  if (!layout.error.empty()) return layout;

  if (!(size.width > 0) || !(size.height > 0)) size = DefaultChartSize(chart.panels.size(), size.columns);
  layout.size = size;
  const GridShape grid = GridFor(chart.panels.size(), size.columns);
  const FontSizes fonts = SizesFor((size.width - 2 * Margin) / static_cast<double>(grid.columns));
  const double titleBottom = LayoutTitle(measure, chart.title, size, fonts, layout.title);
  // Found once for the whole chart and shared by legend and panels, so a probability looks the
  // same in each.
  const std::vector<Series> series = SurfaceSeries(chart);
  layout.legend.entries = SurfaceLegendEntries(series);
  const double footnoteTop = LayoutFootnote(measure, size, fonts, layout.footnote);
  const double legendTop = LayoutLegend(measure, size, fonts, footnoteTop - 2, layout.legend);

  const std::vector<Rect> cells = GridCells(chart.panels.size(), titleBottom + 6, legendTop - 8, size);
  for (std::size_t i = 0; i < chart.panels.size(); ++i) {
    layout.panels.push_back(LayoutSurfacePanel(measure, fonts, cells[i], chart.panels[i], series, 1));
  }
  return layout;
}

namespace {

// The texts of a frame that both kinds of panel have; the callers add what is special to theirs.
void AddTexts(const PanelFrame& frame, std::vector<std::string>& out) {
  for (const TextItem& t : frame.titles) out.push_back(t.text);
  for (const TextItem& t : frame.x.labels) out.push_back(t.text);
  for (const TextItem& t : frame.y.labels) out.push_back(t.text);
  out.push_back(frame.x.title.text);
  out.push_back(frame.y.title.text);
}

void AddTexts(const std::vector<TextItem>& title, const LegendLayout& legend, std::vector<std::string>& out) {
  for (const TextItem& t : title) out.push_back(t.text);
  for (const LegendEntry& e : legend.entries) out.push_back(e.label.text);
}

}  // namespace

// The texts of a finished density chart, part by part: title and legend, then panel by panel. An
// error message is not among them.
std::vector<std::string> LayoutTexts(const DensityChartLayout& layout) {
  std::vector<std::string> out;
  AddTexts(layout.title, layout.legend, out);
  for (const DensityPanelLayout& panel : layout.panels) {
    AddTexts(panel.frame, out);
    for (const CriticalLineLayout& line : panel.criticals) {
      // Labels of lines off the scale exist in the layout but are not listed.
      if (line.shown) out.push_back(line.label.text);
    }
    if (panel.statistic) out.push_back(panel.statistic->label.text);
  }
  return out;
}

// The same for surfaces, with the footnote after the legend. Sample lengths that found no row were
// not entered in the layout and so do not appear.
std::vector<std::string> LayoutTexts(const SurfaceChartLayout& layout) {
  std::vector<std::string> out;
  AddTexts(layout.title, layout.legend, out);
  for (const TextItem& t : layout.footnote) out.push_back(t.text);
  for (const SurfacePanelLayout& panel : layout.panels) {
    AddTexts(panel.frame, out);
    for (const TextItem& t : panel.sampleLengthLabels) out.push_back(t.text);
    for (const SurfaceCurveLayout& c : panel.curves) out.push_back(c.asymptoteLabel.text);
  }
  return out;
}

}  // namespace mirvo

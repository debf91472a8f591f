#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/chart_axes.h"
#include "charts/chart_estimates.h"
#include "charts/chart_records.h"

namespace mirvo {

// Where everything of a picture goes, worked out before anything is drawn,
// in the picture's own units (points for SVG and PDF, pixels of a PNG
// before its scale): y grows downward from the top-left corner.

struct Point {
  double x = 0;
  double y = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double Right() const { return x + width; }
  double Bottom() const { return y + height; }
  // Overlap of positive area; rectangles that only touch do not overlap.
  bool Overlaps(const Rect& other) const;
  bool Contains(const Rect& other) const;
  bool Contains(Point p) const;
};

struct Colour {
  double r = 0, g = 0, b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// Okabe and Ito's palette (2008), told apart with every common form of
// colour blindness, and the greys of text and grid.
namespace palette {
inline constexpr Colour Black{0, 0, 0};
inline constexpr Colour Orange{0.902, 0.624, 0.0};
inline constexpr Colour SkyBlue{0.337, 0.706, 0.914};
inline constexpr Colour BluishGreen{0.0, 0.620, 0.451};
inline constexpr Colour Blue{0.0, 0.447, 0.698};
inline constexpr Colour Vermillion{0.835, 0.369, 0.0};
inline constexpr Colour ReddishPurple{0.800, 0.475, 0.655};
// Reddish purple darkened for text, which needs more contrast than a line.
inline constexpr Colour DarkPurple{0.60, 0.27, 0.46};
inline constexpr Colour Text{0.10, 0.10, 0.10};
inline constexpr Colour Axis{0.25, 0.25, 0.25};
inline constexpr Colour Grid{0.88, 0.88, 0.88};
inline constexpr Colour White{1, 1, 1};
}  // namespace palette

enum class Dash { Solid, Dashed, Dotted };

struct LineStyle {
  Colour colour;
  double width = 1;
  Dash dash = Dash::Solid;
};

struct Polyline {
  std::vector<Point> points;
  LineStyle style;
};

struct FillStyle {
  Colour colour;
  double alpha = 1;
};

struct Polygon {
  std::vector<Point> points;
  FillStyle fill;
};

enum class MarkerShape { Circle, Square, Diamond, Triangle };

struct Marker {
  Point at;
  MarkerShape shape = MarkerShape::Circle;
  double radius = 3;
  Colour colour;
  bool filled = true;
};

enum class TextAlign { Left, Centre, Right };

// One line of text. Unrotated, (x, y) is a point of the baseline: its left
// end, centre or right end by `align`. Upright text (reading upwards, as an
// axis title beside a vertical axis) turns the same about (x, y).
struct TextItem {
  std::string text;
  double x = 0;
  double y = 0;
  double size = 10;
  bool bold = false;
  TextAlign align = TextAlign::Left;
  bool upright = false;
  Colour colour = palette::Text;
  bool backdrop = false;  // on a white patch, for labels that lines cross
  Rect box;               // what the ink takes at most, rotation included
};

// Widths of text at a font size: the real font's when drawing, fixed
// advances in tests.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual double Width(std::string_view text, double size, bool bold) const = 0;
};

// A font's extent above and below the baseline, in font sizes (DejaVu
// Sans: ascender 0.93 and descender 0.24 of the em; the layout keeps a
// little less above, the height of capitals and digits with accents aside).
inline constexpr double TextAscent = 0.80;
inline constexpr double TextDescent = 0.24;

TextItem MakeText(const TextMeasure& measure, std::string text, double x, double y, double size, TextAlign align,
                  bool bold = false, bool upright = false);

// Positions as near to `wanted` as they can be, in the same order, each at
// least `gap` above the one before and all inside [lo, hi] where the room
// allows (the smallest first keeps to lo when it does not). For labels of
// lines that lie close together. `wanted` must be ascending.
std::vector<double> SpreadPositions(const std::vector<double>& wanted, double gap, double lo, double hi);

// `text` in lines no wider than `width`, broken after a comma where the
// phrases between commas fit on a line and between words where they do not
// (a word longer than the width stands alone on its line).
std::vector<std::string> WrapText(const TextMeasure& measure, std::string_view text, double size, bool bold,
                                  double width);

// A panel's frame: its share of the picture, the plotting area inside it,
// the axes with their ticks, tick labels and titles, and its title.
struct AxisLayout {
  LinearScale scale;
  bool onRight = false;  // a y axis whose ticks and labels stand right of the plot
  std::vector<Tick> ticks;
  std::vector<double> tickPixels;
  std::vector<TextItem> labels;
  TextItem title;
};

struct PanelFrame {
  Rect cell;
  Rect plot;
  AxisLayout x, y;
  std::vector<TextItem> titles;  // the panel's title and a small line under it
};

enum class LegendSymbol { Bar, Line, Shade, MarkerWithBar, OpenMarker };

struct LegendEntry {
  LegendSymbol symbol = LegendSymbol::Line;
  LineStyle line;
  FillStyle fill;
  MarkerShape marker = MarkerShape::Circle;
  Rect swatch;
  TextItem label;
};

struct LegendLayout {
  Rect box;
  std::vector<LegendEntry> entries;
};

// The size of a picture and the sizes of its text. Zero width or height:
// chosen from the number of panels. Panels stand side by side, `columns` to
// a row (0: as many as there are, up to three).
struct ChartSize {
  double width = 0;
  double height = 0;
  std::size_t columns = 0;
};

struct CriticalLineLayout {
  double prob = 0;
  double value = 0;
  double x = 0;        // where the line stands, from the x axis
  bool shown = false;  // inside the axis range
  LineStyle style;
  TextItem label;  // "95%: 19.05", upright along the line's top
};

struct StatisticLayout {
  double value = 0;
  double x = 0;           // where the line stands; clamped to the plot edge when off the axis
  bool onScale = false;   // the statistic lies inside the axis range
  Polygon shade;          // under the smooth density, from the statistic to the right
  double shadeStart = 0;  // the shade's left edge in x
  LineStyle style;
  TextItem label;  // "observed 21.30, p = 0.043", above the plot
};

struct DensityPanelLayout {
  PanelFrame frame;
  std::vector<Rect> bars;
  FillStyle barFill;
  Polyline density;
  Polyline gamma;  // empty when no Gamma matches
  std::vector<CriticalLineLayout> criticals;
  std::optional<StatisticLayout> statistic;
};

struct DensityChartLayout {
  ChartSize size;
  std::vector<TextItem> title;
  std::vector<DensityPanelLayout> panels;
  LegendLayout legend;
  std::string error;  // why nothing can be drawn; empty when all is well
};

DensityChartLayout LayoutDensityChart(const DensityChart& chart, ChartSize size, const TextMeasure& measure);

struct SurfaceCurveLayout {
  double prob = 0;
  Colour colour;
  std::vector<Marker> points;
  std::vector<std::array<Point, 2>> errorBars;  // plus and minus 1.96 standard errors
  Polyline fit;                                 // the fitted curve from 1/T = 0 on
  Marker asymptote;
  std::optional<std::array<Point, 2>> asymptoteBar;
  TextItem asymptoteLabel;
};

// The surfaces' 1/T axis starts at 0, the plot's left edge, where the
// asymptotic values stand with their labels left of the frame; the y axis
// is on the right.
struct SurfacePanelLayout {
  PanelFrame frame;
  // T above the plot, at its 1/T, every one of them ("T = ∞" at 0), in as
  // many rows as they need not to touch.
  std::vector<TextItem> sampleLengthLabels;
  std::vector<double> sampleLengthX;
  std::vector<SurfaceCurveLayout> curves;
};

struct SurfaceChartLayout {
  ChartSize size;
  std::vector<TextItem> title;
  std::vector<SurfacePanelLayout> panels;
  LegendLayout legend;
  std::vector<TextItem> footnote;  // under the legend: why the error bars are not independent
  std::string error;
};

SurfaceChartLayout LayoutSurfaceChart(const SurfaceChart& chart, ChartSize size, const TextMeasure& measure);

// The picture's size when ChartSize leaves it open: panels of 460 x 350
// side by side, `columns` to a row (0: at most three).
ChartSize DefaultChartSize(std::size_t panels, std::size_t columns = 0);

// Every text of a layout, for a file's searchable description.
std::vector<std::string> LayoutTexts(const DensityChartLayout& layout);
std::vector<std::string> LayoutTexts(const SurfaceChartLayout& layout);

}  // namespace mirvo

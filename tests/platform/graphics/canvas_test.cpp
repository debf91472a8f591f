/*
 * Checks drawing on a canvas of colour numbers pixel by pixel, then the rendering of that canvas
 * as a picture of a given size. The drawing tests put shapes on a fresh canvas and compare its
 * pixels, often collected by Lit, with a set written by hand or made from a rule. The rendering
 * tests mostly measure the picture instead, through CountIn and InkRuns: line thickness, gaps and
 * the rows that text takes. A canvas keeps its colours and line thickness from call to call, so
 * the order of setters and shapes decides what is expected.
 */
#include "platform/graphics/canvas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/drawing_caches.h"

namespace mirvo {
namespace {

using PixelSet = std::set<std::pair<int, int>>;

// Every pixel of the canvas that is not black.
PixelSet Lit(const Canvas& canvas) {
  // Black drawn on purpose cannot be told from the background here, so tests with black shapes ask
  // for single pixels instead.
  PixelSet lit;
  for (int y = 0; y < CanvasHeight; ++y) {
    for (int x = 0; x < CanvasWidth; ++x) {
      if (canvas.Pixel(x, y) != ColorBlack) lit.insert({x, y});
    }
  }
  return lit;
}

std::string Show(const PixelSet& pixels) {
  std::ostringstream out;
  for (const auto& [x, y] : pixels) out << "(" << x << "," << y << ") ";
  return out.str();
}

struct LineCase {
  const char* name;
  int x1, y1, x2, y2, thickness;
  PixelSet expected;
  // GoogleTest finds this function by its name and prints the case's name in messages, rather than
  // the bytes of the struct.
  friend void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }
};

class CanvasLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CanvasLineTest, SetsExactlyThePixelsOfTheRule) {
  const LineCase& c = GetParam();
  Canvas canvas;
  canvas.SetLineThickness(c.thickness);
  canvas.SetColor(ColorRed);
  canvas.Line(c.x1, c.y1, c.x2, c.y2);
  const PixelSet lit = Lit(canvas);
  EXPECT_EQ(lit, c.expected) << c.name << ": (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ") thickness "
                             << c.thickness << "\n got " << Show(lit);
  for (const auto& [x, y] : lit) EXPECT_EQ(canvas.Pixel(x, y), ColorRed) << c.name;
}

// Both ends are included, so Row(5, 2, 6) is five pixels; with fromX greater than toX the set is
// empty.
PixelSet Row(int y, int fromX, int toX) {
  PixelSet s;
  for (int x = fromX; x <= toX; ++x) s.insert({x, y});
  return s;
}

PixelSet Column(int x, int fromY, int toY) {
  PixelSet s;
  for (int y = fromY; y <= toY; ++y) s.insert({x, y});
  return s;
}

PixelSet Join(std::initializer_list<PixelSet> parts) {
  PixelSet s;
  for (const auto& p : parts) s.insert(p.begin(), p.end());
  return s;
}

// A thin line lights one pixel per step along its longer direction. For the arrow head, 3/5 of
// each step gives 0, 0.6, 1.2, 1.8, 2.4, 3, rounded to 0 1 1 2 2 3, hence rows 257 to 260. A thick
// line is three such lines side by side, shifted by rows when it is more horizontal than vertical,
// and by columns when it is as steep as it is wide or steeper. A single point counts as the
// latter, so the thick point grows to the left and right.
INSTANTIATE_TEST_SUITE_P(
    Lines, CanvasLineTest,
    ::testing::Values(
        LineCase{"point", 7, 9, 7, 9, NormWidth, {{7, 9}}}, LineCase{"horizontal", 2, 5, 6, 5, NormWidth, Row(5, 2, 6)},
        LineCase{"horizontal backwards", 6, 5, 2, 5, NormWidth, Row(5, 2, 6)},
        LineCase{"vertical", 4, 10, 4, 3, NormWidth, Column(4, 3, 10)},
        LineCase{"diagonal", 0, 0, 3, 3, NormWidth, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        // y = 0.4 x rounded to the nearest row: 0 0 1 1 2 2.
        LineCase{"shallow", 0, 0, 5, 2, NormWidth, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        // x = 0.4 y, the same line mirrored on the diagonal.
        LineCase{"steep", 10, 20, 12, 25, NormWidth, {{10, 20}, {10, 21}, {11, 22}, {11, 23}, {12, 24}, {12, 25}}},
        // The arrow head of the horizontal axis: slope 3/5.
        LineCase{"arrow head",
                 535,
                 257,
                 540,
                 260,
                 NormWidth,
                 {{535, 257}, {536, 258}, {537, 258}, {538, 259}, {539, 259}, {540, 260}}},
        LineCase{"thick horizontal", 115, 100, 515, 100, ThickWidth,
                 Join({Row(99, 115, 515), Row(100, 115, 515), Row(101, 115, 515)})},
        LineCase{"thick vertical", 30, 40, 30, 44, ThickWidth,
                 Join({Column(29, 40, 44), Column(30, 40, 44), Column(31, 40, 44)})},
        // More horizontal than vertical: copies above and below.
        LineCase{"thick shallow",
                 0,
                 10,
                 5,
                 12,
                 ThickWidth,
                 {{0, 9},
                  {1, 9},
                  {2, 10},
                  {3, 10},
                  {4, 11},
                  {5, 11},
                  {0, 10},
                  {1, 10},
                  {2, 11},
                  {3, 11},
                  {4, 12},
                  {5, 12},
                  {0, 11},
                  {1, 11},
                  {2, 12},
                  {3, 12},
                  {4, 13},
                  {5, 13}}},
        // As steep as it is wide: copies to the left and right.
        LineCase{"thick diagonal",
                 10,
                 10,
                 12,
                 12,
                 ThickWidth,
                 {{9, 10}, {10, 11}, {11, 12}, {10, 10}, {11, 11}, {12, 12}, {11, 10}, {12, 11}, {13, 12}}},
        LineCase{"thick point", 50, 50, 50, 50, ThickWidth, {{49, 50}, {50, 50}, {51, 50}}}),
    testing::CaseName());

// Bresenham's pixels stay within half a pixel of the true line, one per
// step along the main direction, and include both end points.
TEST(CanvasLine, StaysWithinHalfAPixelOfTheTrueLine) {
  std::srand(2385);
  for (int trial = 0; trial < 300; ++trial) {
    const int x1 = std::rand() % CanvasWidth, y1 = std::rand() % CanvasHeight;
    const int x2 = std::rand() % CanvasWidth, y2 = std::rand() % CanvasHeight;
    Canvas canvas;
    canvas.Line(x1, y1, x2, y2);
    const PixelSet lit = Lit(canvas);
    const int dx = x2 - x1, dy = y2 - y1;
    const bool shallow = std::abs(dx) >= std::abs(dy);
    const std::string row = "line (" + std::to_string(x1) + "," + std::to_string(y1) + ")-(" + std::to_string(x2) +
                            "," + std::to_string(y2) + ")";
    // With one pixel per step, the count is the longer distance plus one: from (0,0) to (5,2) that
    // is 5 + 1 = 6. A gap or a doubled step changes the count.
    ASSERT_EQ(lit.size(), static_cast<std::size_t>(std::max(std::abs(dx), std::abs(dy)) + 1)) << row;
    ASSERT_TRUE(lit.count({x1, y1}) && lit.count({x2, y2})) << row;
    for (const auto& [x, y] : lit) {
      // How far the pixel lies from the true line, measured across the main direction: in rows for
      // a shallow line, in columns for a steep one. The small allowance in the check below covers
      // floating-point error where the true line passes exactly midway between two pixels.
      const double off = shallow ? y - (y1 + static_cast<double>(dy) * (x - x1) / dx)
                                 : x - (x1 + static_cast<double>(dx) * (y - y1) / dy);
      ASSERT_LE(std::fabs(off), 0.5 + 1e-9) << row << " at (" << x << "," << y << ")";
    }
  }
}

TEST(CanvasLine, ClipsAtTheEdgesAndSurvivesExtremeCoordinates) {
  Canvas canvas;
  canvas.Line(-100, 10, 700, 10);
  EXPECT_EQ(Lit(canvas), Row(10, 0, CanvasWidth - 1));
  canvas.Reset();
  canvas.SetLineThickness(ThickWidth);
  // The distance between these ends does not fit an int, and a thick copy beside them would need
  // INT_MIN - 1 or INT_MAX + 1, so plain int arithmetic on the coordinates as given would
  // overflow.
  canvas.Line(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  canvas.Line(INT_MAX, 0, INT_MIN, 0);
  // Both lines pass through the canvas; nothing is written outside it.
  EXPECT_EQ(canvas.Pixel(5, 5), ColorWhite);
  EXPECT_EQ(canvas.Pixel(300, 0), ColorWhite);
  EXPECT_EQ(canvas.Pixel(-1, 0), ColorBlack);
}

TEST(CanvasCircle, RadiusThreeIsTheSixteenPixelRing) {
  Canvas canvas;
  canvas.SetColor(ColorLightBlue);
  canvas.SetLineThickness(ThickWidth);  // a circle stays one pixel wide
  canvas.Circle(515, 100, 3);
  // Offsets from the centre, each of which rounds to a distance of 3: (2,2) and its mirrors lie
  // just inside at 2.83, (1,3) and its mirrors just outside at 3.16.
  PixelSet expected;
  for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 3},
                                                               {1, 3},
                                                               {-1, 3},
                                                               {2, 2},
                                                               {-2, 2},
                                                               {3, 1},
                                                               {-3, 1},
                                                               {3, 0},
                                                               {-3, 0},
                                                               {3, -1},
                                                               {-3, -1},
                                                               {2, -2},
                                                               {-2, -2},
                                                               {1, -3},
                                                               {-1, -3},
                                                               {0, -3}}) {
    expected.insert({515 + dx, 100 + dy});
  }
  EXPECT_EQ(Lit(canvas), expected) << Show(Lit(canvas));
  EXPECT_EQ(canvas.Pixel(518, 100), ColorLightBlue);
}

TEST(CanvasCircle, IsSymmetricAndCloseToItsRadius) {
  for (const int r : {0, 1, 2, 5, 17, 100}) {
    Canvas canvas;
    canvas.Circle(320, 240, r);
    const PixelSet lit = Lit(canvas);
    for (const auto& [x, y] : lit) {
      const int dx = x - 320, dy = y - 240;
      // Mirrored left to right, top to bottom and on both diagonals. As each mirror is itself a
      // lit pixel that is checked in turn, these four lead to all eight symmetric places.
      for (const auto& [mx, my] : std::vector<std::pair<int, int>>{{-dx, dy}, {dx, -dy}, {dy, dx}, {-dy, -dx}}) {
        ASSERT_TRUE(lit.count({320 + mx, 240 + my})) << "radius " << r << " mirror of (" << dx << "," << dy << ")";
      }
      ASSERT_NEAR(std::hypot(dx, dy), r, 0.5) << "radius " << r << " at (" << dx << "," << dy << ")";
    }
    if (r == 0) {
      EXPECT_EQ(lit, (PixelSet{{320, 240}}));
    }
  }
}

TEST(CanvasPieSlice, FillsTheDiscAndOutlinesItInTheDrawingColour) {
  Canvas canvas;
  canvas.SetColor(ColorRed);
  canvas.SetFillColor(ColorLightBlue);
  canvas.PieSlice(115, 100, 3);
  // A second canvas with only the circle tells outline from filling, since PieSlice has to draw
  // the same ring as Circle does.
  Canvas ring;
  ring.SetColor(ColorRed);
  ring.Circle(115, 100, 3);
  int count = 0;
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int x = 115 + dx, y = 100 + dy;
      const bool onRing = ring.Pixel(x, y) == ColorRed;
      // Rows of the radius-3 disc: half-widths 1, 2, 3, 3, 3, 2, 1.
      const int halfWidth = std::abs(dy) == 3 ? 1 : std::abs(dy) == 2 ? 2 : 3;
      const bool inDisc = std::abs(dy) <= 3 && std::abs(dx) <= halfWidth;
      const int expected = !inDisc ? ColorBlack : onRing ? ColorRed : ColorLightBlue;
      EXPECT_EQ(canvas.Pixel(x, y), expected) << "at offset (" << dx << "," << dy << ")";
      count += inDisc;
    }
  }
  // The half-widths give 3 + 5 + 7 + 7 + 7 + 5 + 3 = 37 pixels, so this guards the rule used in
  // the loop rather than the canvas.
  EXPECT_EQ(count, 37);
}

TEST(CanvasPieSlice, BlackSliceUnderARingLeavesAHollowMarker) {
  Canvas canvas;
  canvas.SetFillColor(ColorRed);
  canvas.Bar(100, 90, 130, 110);
  canvas.SetColor(ColorBlack);
  canvas.SetFillColor(ColorBlack);
  // The black disc has to come before the circle: drawn after it, it would cover the ring, as its
  // outline and its filling are both black.
  canvas.PieSlice(115, 100, 3);
  canvas.SetColor(ColorLightBlue);
  canvas.Circle(115, 100, 3);
  EXPECT_EQ(canvas.Pixel(115, 100), ColorBlack);
  EXPECT_EQ(canvas.Pixel(117, 101), ColorBlack);
  EXPECT_EQ(canvas.Pixel(118, 100), ColorLightBlue);
  EXPECT_EQ(canvas.Pixel(119, 100), ColorRed);
  EXPECT_EQ(canvas.Pixel(117, 103), ColorRed);  // outside the disc's corner
}

TEST(CanvasBar, FillsBothCornersWithoutOutlineAndClips) {
  Canvas canvas;
  canvas.SetColor(ColorWhite);
  canvas.SetFillColor(ColorGreen);
  canvas.Bar(639, 479, 480, 459);  // corners given the other way round
  PixelSet expected;
  for (int y = 459; y <= 479; ++y) {
    for (int x = 480; x <= 639; ++x) expected.insert({x, y});
  }
  // Both corners belong to the bar, which makes 160 columns by 21 rows. The white drawing colour
  // must not show, since a bar has no outline.
  EXPECT_EQ(Lit(canvas), expected);
  EXPECT_EQ(canvas.Pixel(480, 459), ColorGreen);
  EXPECT_EQ(canvas.Pixel(639, 479), ColorGreen);
  canvas.Bar(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(canvas.Pixel(0, 0), ColorGreen);
  EXPECT_EQ(Lit(canvas).size(), static_cast<std::size_t>(CanvasWidth * CanvasHeight));
}

TEST(CanvasOutTextXY, DrawsGlyphsTopLeftAnchoredAndLeavesTheBackground) {
  Canvas canvas;
  // The green ground shows whether clear glyph bits leave what was there; on a black canvas, text
  // that painted its own background black would go unnoticed.
  canvas.SetFillColor(ColorGreen);
  canvas.Bar(0, 0, 639, 479);
  canvas.SetColor(ColorWhite);
  canvas.OutTextXY(500, 465, "Ky!");
  const std::string text = "Ky!";
  for (int i = 0; i < 3; ++i) {
    const auto& glyph = FontGlyph(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]));
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        // Bit 7 of a glyph row is its leftmost pixel, so column 0 shifts by 7 and column 7 by 0.
        const bool set = (glyph[static_cast<std::size_t>(row)] >> (7 - column)) & 1;
        EXPECT_EQ(canvas.Pixel(500 + 8 * i + column, 465 + row), set ? ColorWhite : ColorGreen)
            << "character " << i << " row " << row << " column " << column;
      }
    }
  }
  EXPECT_EQ(canvas.Pixel(499, 465), ColorGreen);
  EXPECT_EQ(canvas.Pixel(524, 465), ColorGreen);
  EXPECT_EQ(canvas.Pixel(500, 464), ColorGreen);
  EXPECT_EQ(canvas.Pixel(500, 473), ColorGreen);
}

TEST(CanvasOutTextXY, TextPastTheEdgeIsClipped) {
  Canvas canvas;
  // At 636 only the first four columns of the first W fit, and the second W begins at 644, wholly
  // outside. At -4 the last four columns and rows of the M remain.
  canvas.OutTextXY(636, 476, "WW");
  canvas.OutTextXY(-4, -4, "M");
  for (const auto& [x, y] : Lit(canvas)) {
    EXPECT_TRUE((x >= 636 && y >= 476) || (x < 4 && y < 4)) << "(" << x << "," << y << ")";
  }
  EXPECT_FALSE(Lit(canvas).empty());
}

TEST(FontGlyph, EveryPrintableCharacterHasItsOwnGlyph) {
  std::set<std::array<std::uint8_t, 8>> seen;
  for (int c = 33; c <= 126; ++c) {
    const auto& glyph = FontGlyph(static_cast<unsigned char>(c));
    bool any = false;
    for (const std::uint8_t row : glyph) {
      any = any || row != 0;
      // The rightmost column stays blank, so neighbours never touch.
      EXPECT_EQ(row & 1, 0) << "character '" << static_cast<char>(c) << "'";
    }
    EXPECT_TRUE(any) << "character '" << static_cast<char>(c) << "' is blank";
    EXPECT_TRUE(seen.insert(glyph).second) << "character '" << static_cast<char>(c) << "' looks like another";
  }
  const std::array<std::uint8_t, 8> blank{};
  // The space and the tested bytes outside 33 to 126 have a blank glyph rather than none, so a
  // text that holds them can still be drawn.
  for (const int c : {0, 9, 31, 32, 127, 128, 200, 255}) {
    EXPECT_EQ(FontGlyph(static_cast<unsigned char>(c)), blank) << "byte " << c;
  }
}

TEST(CanvasReset, GivesTheDefaultsOfAFreshGraphicsScreen) {
  Canvas canvas;
  canvas.SetColor(ColorRed);
  canvas.SetFillColor(ColorGreen);
  canvas.SetLineThickness(ThickWidth);
  canvas.PutPixel(3, 3, ColorRed);
  canvas.Reset();
  EXPECT_EQ(canvas.Color(), ColorWhite);
  EXPECT_EQ(canvas.LineThickness(), NormWidth);
  EXPECT_TRUE(Lit(canvas).empty());
  canvas.SetLineThickness(2);
  EXPECT_EQ(canvas.LineThickness(), NormWidth);
}

// Every shape the plot uses, without text.
Canvas ShapesCanvas() {
  // The order matters for the marker at (515, 100): the black disc clears its inside first and the
  // light blue circle then draws the rim. Colours and thickness hold until the next setter, so
  // moving a shape can change its look.
  Canvas canvas;
  canvas.SetColor(ColorRed);
  canvas.Line(0, 0, 639, 479);
  canvas.SetLineThickness(ThickWidth);
  canvas.Line(100, 200, 500, 260);
  canvas.Line(300, 50, 310, 400);
  canvas.SetLineThickness(NormWidth);
  canvas.SetFillColor(ColorGreen);
  canvas.Bar(480, 459, 639, 479);
  canvas.SetColor(ColorLightBlue);
  canvas.SetFillColor(ColorLightBlue);
  canvas.PieSlice(115, 100, 3);
  canvas.SetColor(ColorBlack);
  canvas.SetFillColor(ColorBlack);
  canvas.PieSlice(515, 100, 3);
  canvas.SetColor(ColorLightBlue);
  canvas.Circle(515, 100, 3);
  canvas.PutPixel(639, 0, ColorWhite);
  return canvas;
}

// Both corners are included and cut to the picture, so callers may ask for a range that reaches
// past its edge; a range wholly outside counts as 0.
int CountIn(const PixelImage& image, int color, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y <= std::min(image.height - 1, y1); ++y) {
    for (int x = std::max(0, x0); x <= std::min(image.width - 1, x1); ++x) n += image.At(x, y) == color ? 1 : 0;
  }
  return n;
}

TEST(RenderCanvas, AtTheCanvasSizeShapesAreTheCanvasItself) {
  const Canvas canvas = ShapesCanvas();
  const PixelImage image = RenderCanvas(canvas, CanvasWidth, CanvasHeight);
  ASSERT_EQ(image.width, CanvasWidth);
  ASSERT_EQ(image.height, CanvasHeight);
  for (int y = 0; y < CanvasHeight; ++y) {
    for (int x = 0; x < CanvasWidth; ++x) ASSERT_EQ(image.At(x, y), canvas.Pixel(x, y)) << x << "," << y;
  }
}

TEST(RenderCanvas, ThinLinesStayWholeAndOnePixelWideWhenSmaller) {
  Canvas canvas;
  canvas.Line(0, 101, 639, 101);
  canvas.SetColor(ColorRed);
  canvas.Line(333, 0, 333, 479);
  // None of these scales puts row 101 on a whole row: 101 * 0.8 = 80.8, 101 * 0.65 = 65.65 and 101
  // * 0.3125 = 31.56. Keeping only some of the canvas's rows could lose the line, and averaging
  // them could blur it.
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{512, 384}, {416, 312}, {200, 150}}) {
    const PixelImage image = RenderCanvas(canvas, width, height);
    int whiteRow = -1;
    for (int y = 0; y < image.height; ++y) {
      if (image.At(10, y) == ColorWhite) {
        EXPECT_EQ(whiteRow, -1) << width << ": a second white row " << y;
        whiteRow = y;
      }
    }
    ASSERT_GE(whiteRow, 0) << width;
    for (int x = 0; x < image.width; ++x) {
      // Where the two lines cross, the red one, drawn later, covers the white, so that column is
      // left out.
      if (image.At(x, 10) != ColorRed) {
        EXPECT_NE(image.At(x, whiteRow), ColorBlack) << width << ": gap at " << x;
      }
    }
    EXPECT_EQ(CountIn(image, ColorRed, 0, 10, image.width - 1, 10), 1) << width;
  }
}

TEST(RenderCanvas, LargerPicturesHaveThickerLinesAndLargerMarkers) {
  const PixelImage image = RenderCanvas(ShapesCanvas(), 2 * CanvasWidth, 2 * CanvasHeight);
  // The thick line at x = 200 on the canvas: rows 214..216 there, six rows
  // at twice the size.
  int rows = 0;
  // At x = 200 the thick line is at row 200 + 60 * 100 / 400 = 215 on the canvas, so about row 430
  // here. The range 380 to 479 leaves out the thin red diagonal, which is near row 300 in this
  // column.
  for (int y = 380; y < 480; ++y) rows += image.At(400, y) == ColorRed ? 1 : 0;
  EXPECT_EQ(rows, 6);
  // The thin diagonal, more horizontal than vertical, is two lines, one
  // above the other: two pixels in each column.
  int across = 0;
  for (int y = 0; y < 100; ++y) across += image.At(40, y) == ColorRed ? 1 : 0;
  EXPECT_EQ(across, 2);
  // The disc of radius 3 has radius 6: 13 pixels across its middle row.
  int disc = 0;
  for (int x = 2 * 115 - 10; x <= 2 * 115 + 10; ++x) disc += image.At(x, 2 * 100) == ColorLightBlue ? 1 : 0;
  EXPECT_EQ(disc, 13);
  // The ring: light blue at its rim, black inside.
  EXPECT_EQ(image.At(2 * 515 + 6, 2 * 100), ColorLightBlue);
  EXPECT_EQ(image.At(2 * 515, 2 * 100), ColorBlack);
  // The bar reaches the picture's corner.
  EXPECT_EQ(image.At(image.width - 1, image.height - 1), ColorGreen);
  EXPECT_EQ(image.At(2 * 480, 2 * 459), ColorGreen);
  EXPECT_EQ(image.At(2 * 480 - 1, 2 * 459), ColorBlack);
}

// The rows of a picture that hold any pixel of `color` within columns
// x0..x1, as runs: the lines of text there.
std::vector<std::pair<int, int>> InkRuns(const PixelImage& image, int color, int x0, int x1) {
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < image.height; ++y) {
    if (CountIn(image, color, x0, y, x1, y) == 0) continue;
    // A row right under the last run extends it, and one after a gap opens a new run: ink in rows
    // 3, 4, 5 and 8 gives {3,5} and {8,8}.
    if (!runs.empty() && runs.back().second == y - 1) {
      runs.back().second = y;
    } else {
      runs.push_back({y, y});
    }
  }
  return runs;
}

TEST(RenderCanvas, TextStaysLegibleAndListsStayApartWhenSmall) {
  Canvas canvas;
  for (int k = 0; k < 7; ++k) canvas.OutTextXY(0, 10 * k, "LinePiece No 1: (0.00, 1.00) -> (1.00, 1.00)");
  canvas.OutTextXY(500, 465, "Press any Key !");
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{416, 312}, {640, 480}, {849, 637}}) {
    const PixelImage image = RenderCanvas(canvas, width, height);
    // The left half holds the list without the prompt, which starts at column 500 of 640. The
    // right quarter used below holds the prompt alone, as the list ends near column 352 on the
    // canvas.
    const auto runs = InkRuns(image, ColorWhite, 0, width / 2);
    ASSERT_EQ(runs.size(), 7u) << width << ": seven lines apart";
    for (const auto& [top, bottom] : runs) EXPECT_GE(bottom - top + 1, MinPictureTextSize) << width;
    // The prompt lies whole inside the picture, at its bottom right.
    const auto prompt = InkRuns(image, ColorWhite, width * 3 / 4, width - 1);
    ASSERT_EQ(prompt.size(), 1u) << width;
    EXPECT_LE(prompt[0].second, height - 1) << width;
    EXPECT_GT(prompt[0].first, height * 9 / 10) << width;
  }
  // Twice the canvas's size: the text grows too.
  const PixelImage large = RenderCanvas(canvas, 2 * CanvasWidth, 2 * CanvasHeight);
  const auto runs = InkRuns(large, ColorWhite, 0, CanvasWidth);
  ASSERT_EQ(runs.size(), 7u);
  EXPECT_GE(runs[0].second - runs[0].first + 1, 16);
}

// Where the font is wider than the canvas's text scaled: a label left of a
// tick ends before it, and a key written on its box stays on the box.
TEST(RenderCanvas, WiderTextKeepsClearOfTicksAndOnItsBox) {
  Canvas canvas;
  // The two characters take columns 95 to 110 and the tick starts at 112, so a single column on
  // the canvas lies between them, and wider letters would soon use it up.
  canvas.OutTextXY(95, 417, "-1");
  canvas.SetColor(ColorRed);
  canvas.Line(112, 420, 118, 420);
  canvas.SetFillColor(ColorGreen);
  canvas.Bar(480, 459, 639, 479);
  canvas.SetColor(ColorWhite);
  canvas.OutTextXY(500, 465, "Press any Key !");
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{398, 299}, {490, 368}, {640, 480}}) {
    const PixelImage image = RenderCanvas(canvas, width, height);
    int tick = width;
    int labelRight = -1;
    int boxLeft = width, boxRight = -1, keyLeft = width, keyRight = -1, keyBottom = -1, boxBottom = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int c = image.At(x, y);
        if (c == ColorRed) tick = std::min(tick, x);
        // Both texts are white and are told apart by height: the label at row 417 of 480 lies
        // above nine tenths, the key at 465 below. Rows are walked downwards, so the last value
        // given to a bottom is the lowest row.
        if (c == ColorWhite && y < height * 9 / 10) labelRight = std::max(labelRight, x);
        if (c == ColorGreen) boxLeft = std::min(boxLeft, x), boxRight = std::max(boxRight, x), boxBottom = y;
        if (c == ColorWhite && y >= height * 9 / 10) {
          keyLeft = std::min(keyLeft, x), keyRight = std::max(keyRight, x), keyBottom = y;
        }
      }
    }
    EXPECT_LT(labelRight + 1, tick) << width << ": a black column between \"-1\" and its tick";
    EXPECT_GT(keyLeft, boxLeft) << width;
    EXPECT_LT(keyRight, boxRight) << width;
    EXPECT_LE(keyBottom, boxBottom) << width;
  }
}

// Seven lines of a list over a plot that starts at row 70: where the
// picture font's lines need more rows than 70 scaled, the list gets them
// and the plot below moves down, so no line of the list meets a shape.
TEST(RenderCanvas, AListAboveTheShapesGetsTheRowsItsLinesNeed) {
  Canvas canvas;
  canvas.SetColor(ColorRed);
  // The seventh line of text takes canvas rows 60 to 67 and the plot begins at 70. At 398 by 299
  // those 70 rows shrink to about 44, or some 6 for each line.
  canvas.Line(115, 70, 115, 450);
  canvas.Line(100, 100, 540, 100);
  canvas.SetFillColor(ColorGreen);
  canvas.Bar(480, 459, 639, 479);
  canvas.SetColor(ColorWhite);
  for (int k = 0; k < 7; ++k) canvas.OutTextXY(0, 10 * k, "LinePiece No 7: (0.88,-0.35) -> (0.96, 1.00)");
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{398, 299}, {640, 480}, {1280, 960}}) {
    const PixelImage image = RenderCanvas(canvas, width, height);
    const auto runs = InkRuns(image, ColorWhite, 0, width - 1);
    ASSERT_EQ(runs.size(), 7u) << width;
    int firstShape = height;
    for (int y = 0; y < height && firstShape == height; ++y) {
      if (CountIn(image, ColorRed, 0, y, width - 1, y) > 0) firstShape = y;
    }
    EXPECT_LT(runs.back().second + 1, firstShape) << width << ": the list ends above the plot";
    EXPECT_EQ(image.At(width - 1, height - 1), ColorGreen) << width << ": the key box still at the corner";
  }
}

TEST(RenderCanvas, SizesAndCoordinatesOutOfRangeAreLimited) {
  Canvas canvas;
  // The shapes reach far past the canvas and the second text holds bytes outside the printable
  // range; rendering must get through all of it at both sizes below.
  canvas.Line(-MaxCoordinate, -MaxCoordinate, MaxCoordinate, MaxCoordinate);
  canvas.Bar(-100000, -100000, 100000, 100000);
  canvas.Circle(MaxCoordinate, 0, MaxCoordinate);
  canvas.OutTextXY(MaxCoordinate, MaxCoordinate, "far away");
  canvas.OutTextXY(0, 0, std::string("\x01\xff\x80", 3));
  const PixelImage tiny = RenderCanvas(canvas, 0, -5);
  EXPECT_EQ(tiny.width, 1);
  EXPECT_EQ(tiny.height, 1);
  // Each side is held between 1 and four times the canvas's, so asking for 100000 by 100000 does
  // not lead to a picture of ten thousand million pixels.
  const PixelImage huge = RenderCanvas(canvas, 100000, 100000);
  EXPECT_EQ(huge.width, 4 * CanvasWidth);
  EXPECT_EQ(huge.height, 4 * CanvasHeight);
}

}  // namespace
}  // namespace mirvo

/*
 * Draws on an in-memory Canvas, reads the pixels back and compares them with coordinates worked
 * out by hand or by formula. Many checks turn the canvas into a PixelSet with Lit, which treats
 * black as background, so anything drawn in black is checked through Pixel instead. The line cases
 * are rows of a table run by one parameterised test. Each test builds its own Canvas, so no
 * drawing state passes from one to the next.
 */
#include "platform/graphics/canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/case_names.h"

namespace mirvo {
namespace {

using PixelSet = std::set<std::pair<int, int>>;

// Every pixel of the canvas that is not black.
PixelSet Lit(const Canvas& canvas) {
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

// One row of the line table. The end points keep the order in which they go to Line, so a
// backwards line is a case of its own, while the expected set has no order.
struct LineCase {
  const char* name;
  int x1, y1, x2, y2, thickness;
  PixelSet expected;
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
  // Lit records where a pixel is set but not its colour, so a line in the wrong colour would pass
  // the comparison above.
  for (const auto& [x, y] : lit) EXPECT_EQ(canvas.Pixel(x, y), ColorRed) << c.name;
}

// Both ends are included: Row(5, 2, 6) holds five pixels. With fromX greater than toX the set is
// empty, so the smaller end goes first.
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

// A thick line is the thin one plus a copy on either side: the shallow case turns 6 thin pixels
// into 18. Equal width and height count as steep, and a point, with both at 0, falls under the
// same rule and becomes three pixels side by side. For the arrow head, y rises by 0.6 a column, so
// the offsets 0, 0.6, 1.2, 1.8, 2.4, 3 round to 0, 1, 1, 2, 2, 3.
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
    // One pixel per step plus the starting one: (0,0)-(5,2) needs max(5, 2) + 1 = 6.
    ASSERT_EQ(lit.size(), static_cast<std::size_t>(std::max(std::abs(dx), std::abs(dy)) + 1)) << row;
    ASSERT_TRUE(lit.count({x1, y1}) && lit.count({x2, y2})) << row;
    for (const auto& [x, y] : lit) {
      // The distance is measured along the minor axis, not at right angles to the line. For
      // (0,0)-(5,2) at x = 1 the true height is 0.4 and the pixel is at 0, so off is -0.4. The
      // 1e-9 leaves room for rounding when the line passes midway between two pixels.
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
  // With a 32-bit int these end points lie 4294967295 apart, more than an int can hold, so a
  // difference taken in int would overflow.
  canvas.Line(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  canvas.Line(INT_MAX, 0, INT_MIN, 0);
  // Both lines pass through the canvas; nothing is written outside it.
  EXPECT_EQ(canvas.Pixel(5, 5), ColorWhite);
  // Only the second line reaches this pixel: in row 0 the thick diagonal covers no more than x =
  // -1 to 1.
  EXPECT_EQ(canvas.Pixel(300, 0), ColorWhite);
  // Both thick lines cover x = -1 on paper, yet a read outside the canvas gives black.
  EXPECT_EQ(canvas.Pixel(-1, 0), ColorBlack);
}

TEST(CanvasCircle, RadiusThreeIsTheSixteenPixelRing) {
  Canvas canvas;
  canvas.SetColor(ColorLightBlue);
  canvas.SetLineThickness(ThickWidth);  // a circle stays one pixel wide
  canvas.Circle(515, 100, 3);
  // Offsets from the centre of the pixels nearest to distance 3: (1,3) lies at 3.16 and (2,2) at
  // 2.83, both within half a pixel.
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
      // Left-right, up-down and the two diagonal mirrors; together they tie all eight octants to
      // one another. For (1,3) that asks for (-1,3), (1,-3), (3,1) and (-3,-1).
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
  // 3 + 5 + 7 + 7 + 7 + 5 + 3 = 37, of which 16 are ring and 21 fill. The count comes from the
  // half-widths above, so it checks the table and not the canvas.
  EXPECT_EQ(count, 37);
}

TEST(CanvasPieSlice, BlackSliceUnderARingLeavesAHollowMarker) {
  Canvas canvas;
  canvas.SetFillColor(ColorRed);
  canvas.Bar(100, 90, 130, 110);
  canvas.SetColor(ColorBlack);
  canvas.SetFillColor(ColorBlack);
  // The slice goes first because it blackens its own outline too; drawn after the circle it would
  // wipe out the ring, whose pixels are the same.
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
  // Both corners belong to the bar: 160 columns by 21 rows, 3360 pixels. The drawing colour is
  // white, so an outline would show at the two corners read below.
  PixelSet expected;
  for (int y = 459; y <= 479; ++y) {
    for (int x = 480; x <= 639; ++x) expected.insert({x, y});
  }
  EXPECT_EQ(Lit(canvas), expected);
  EXPECT_EQ(canvas.Pixel(480, 459), ColorGreen);
  EXPECT_EQ(canvas.Pixel(639, 479), ColorGreen);
  canvas.Bar(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(canvas.Pixel(0, 0), ColorGreen);
  EXPECT_EQ(Lit(canvas).size(), static_cast<std::size_t>(CanvasWidth * CanvasHeight));
}

TEST(CanvasOutTextXY, DrawsGlyphsTopLeftAnchoredAndLeavesTheBackground) {
  Canvas canvas;
  // On a green background an unset glyph bit must stay green; on a black one, text that painted
  // its background black would look the same.
  canvas.SetFillColor(ColorGreen);
  canvas.Bar(0, 0, 639, 479);
  canvas.SetColor(ColorWhite);
  canvas.OutTextXY(500, 465, "Ky!");
  const std::string text = "Ky!";
  for (int i = 0; i < 3; ++i) {
    const auto& glyph = FontGlyph(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]));
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        // Each glyph byte is one row, top row first, with bit 7 as the leftmost column: 0x80 sets
        // column 0 only, 0x02 column 6.
        const bool set = (glyph[static_cast<std::size_t>(row)] >> (7 - column)) & 1;
        EXPECT_EQ(canvas.Pixel(500 + 8 * i + column, 465 + row), set ? ColorWhite : ColorGreen)
            << "character " << i << " row " << row << " column " << column;
      }
    }
  }
  // One pixel beyond each side of the text box: three characters of 8 columns end at 523 and the 8
  // rows at 472.
  EXPECT_EQ(canvas.Pixel(499, 465), ColorGreen);
  EXPECT_EQ(canvas.Pixel(524, 465), ColorGreen);
  EXPECT_EQ(canvas.Pixel(500, 464), ColorGreen);
  EXPECT_EQ(canvas.Pixel(500, 473), ColorGreen);
}

TEST(CanvasOutTextXY, TextPastTheEdgeIsClipped) {
  Canvas canvas;
  // Only the top left 4 by 4 pixels of the first W fit; the second would start at x = 644. The M
  // shows just its bottom right quarter.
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
  // Setting 2 leaves NormWidth in force. It was already in force after Reset, so ignoring the
  // value and falling back to NormWidth both satisfy this.
  canvas.SetLineThickness(2);
  EXPECT_EQ(canvas.LineThickness(), NormWidth);
}

TEST(ScaleCanvas, FullSizeIsTheCanvasItself) {
  Canvas canvas;
  canvas.SetColor(ColorRed);
  canvas.Line(0, 0, 639, 479);
  canvas.PutPixel(639, 0, ColorLightBlue);
  const PixelImage image = ScaleCanvas(canvas, CanvasWidth, CanvasHeight);
  ASSERT_EQ(image.width, CanvasWidth);
  ASSERT_EQ(image.height, CanvasHeight);
  for (int y = 0; y < CanvasHeight; ++y) {
    for (int x = 0; x < CanvasWidth; ++x) ASSERT_EQ(image.At(x, y), canvas.Pixel(x, y)) << x << "," << y;
  }
}

TEST(ScaleCanvas, ThinLinesSurviveAReduction) {
  Canvas canvas;
  canvas.Line(0, 101, 639, 101);  // one row, odd, so plain sampling of even rows would lose it
  canvas.SetColor(ColorRed);
  canvas.Line(333, 0, 333, 479);
  // Five source pixels shrink to four in each direction, so a target pixel stands for 1.25 source
  // pixels, and a line one pixel wide must turn up in exactly one row or column, neither lost nor
  // doubled.
  const PixelImage image = ScaleCanvas(canvas, 512, 384);
  int whiteRows = 0, whiteRow = -1;
  for (int y = 0; y < image.height; ++y) {
    if (image.At(10, y) == ColorWhite) ++whiteRows, whiteRow = y;
  }
  EXPECT_EQ(whiteRows, 1);
  int redColumns = 0, redColumn = -1;
  for (int x = 0; x < image.width; ++x) {
    if (image.At(x, 10) == ColorRed) ++redColumns, redColumn = x;
  }
  EXPECT_EQ(redColumns, 1);
  ASSERT_GE(whiteRow, 0);
  ASSERT_GE(redColumn, 0);
  EXPECT_NE(image.At(redColumn, whiteRow), ColorBlack);
}

TEST(ScaleCanvas, TakesTheCommonestColourOfABlock) {
  Canvas canvas;
  canvas.PutPixel(0, 0, ColorRed);
  canvas.PutPixel(1, 0, ColorGreen);
  canvas.PutPixel(1, 1, ColorGreen);
  canvas.PutPixel(2, 0, ColorRed);
  // Halving makes blocks of 2 by 2. Black does not compete with drawn colours: the block at (1, 0)
  // has one red pixel against three black ones and still turns red.
  const PixelImage image = ScaleCanvas(canvas, 320, 240);
  EXPECT_EQ(image.At(0, 0), ColorGreen);  // red 1, green 2 in the block of (0..1, 0..1)
  EXPECT_EQ(image.At(1, 0), ColorRed);
  EXPECT_EQ(image.At(2, 0), ColorBlack);
  // Sizes below 1 are raised to 1, so the whole canvas becomes a single block. Red and green have
  // two pixels each there, and the tie goes to red.
  const PixelImage tiny = ScaleCanvas(canvas, 0, -5);
  EXPECT_EQ(tiny.width, 1);
  EXPECT_EQ(tiny.height, 1);
  EXPECT_EQ(tiny.At(0, 0), ColorRed);
}

}  // namespace
}  // namespace mirvo

/*
 * Tests how charts become pictures inside a terminal, from the choice of size through the
 * reduction of colours to the bytes sent. The size tests pin pixel numbers for given limits. The
 * later ones send a whole chart through the terminal functions, cut off the carriage return at the
 * end, decode the sixel or kitty sequence and compare the decoded picture with the size reported
 * and the limits given. A non-empty error marks a refused picture, so it is asserted on before the
 * bytes are decoded.
 */
#include "charts/chart_terminal.h"

#include <set>

#include <gtest/gtest.h>

#include "platform/graphics/picture_decoders.h"
#include "charts/chart_drawing.h"
#include "charts/chart_fixtures.h"
#include "charts/chart_output.h"
#include "charts/chart_test_support.h"

namespace mirvo {
namespace {

struct SizeCase {
  const char* what;
  ChartSize proportions;
  // In order: the terminal's width and height in pixels, the largest graphic's width and height,
  // then the text rows. A terminal size of 0 and left-out rows mean not known.
  TerminalPictureLimits limits;
  PixelArea expected;
};

// The expected numbers fit a width rounded down and a height then taken from that width and
// rounded to the nearest. In the first case 27 rows in 432 pixels are 16 each, so two free rows
// leave 400; 400 * 484 / 450 = 430.2 gives 430, and 430 * 450 / 484 = 399.8 gives 400. With the
// rows unknown 432 - 64 = 368 gives 395.8, so 395, and from that 367.
TEST(TerminalPictureSize, TerminalWidthWithinTheLargestGraphic) {
  const ChartSize wide{1404, 450};   // three panels
  const ChartSize single{484, 450};  // one panel
  // With no terminal width the fallback of 800 applies, cut to the graphic's 500 where that is
  // smaller. The tiny terminal is lower than the 64 pixels to be kept free, so the size has to
  // stop at 1 x 1 instead of falling to zero or below.
  const SizeCase cases[] = {
      {"80 x 27 cells of 8 x 16: two rows free", single, {640, 432, 1000, 1000, 27}, {430, 400}},
      {"rows not known: 64 pixels free", single, {640, 432, 1000, 1000}, {395, 367}},
      {"a wide terminal, the largest graphic", wide, {1920, 1080, 1000, 1000}, {1000, 321}},
      {"xterm's own limit smaller", single, {1600, 1200, 800, 600}, {645, 600}},
      {"height not known", single, {700, 0, 1000, 1000}, {700, 651}},
      {"nothing known", single, {0, 0, 1000, 1000}, {800, 744}},
      {"a limit below the fallback", single, {0, 0, 500, 1000}, {500, 465}},
      {"tiny", single, {3, 2, 1000, 1000}, {1, 1}},
  };
  for (const SizeCase& c : cases) {
    const PixelArea got = TerminalPictureSize(c.proportions, c.limits);
    EXPECT_EQ(got.width, c.expected.width) << c.what;
    EXPECT_EQ(got.height, c.expected.height) << c.what;
    EXPECT_LE(got.width, c.limits.maxWidth) << c.what;
    EXPECT_LE(got.height, c.limits.maxHeight) << c.what;
    EXPECT_GE(got.height, 1) << c.what;
  }
}

// Inline pictures are laid out at their own size, to be drawn pixel for
// pixel, with the columns asked for; two text rows stay free.
TEST(TerminalLayoutSize, ThePicturesOwnSizeWithTwoRowsFree) {
  // 40 rows in 520 pixels make a row 13 high, so two free rows leave 494 pixels, the bound checked
  // in the loop.
  const TerminalPictureLimits xterm{600, 520, 1000, 1000, 40};  // xterm's default font at 100 x 40
  for (const std::size_t columns : {1u, 2u, 3u}) {
    const ChartSize got = TerminalLayoutSize(6, columns, xterm);
    const PixelArea picture = TerminalPictureSize(DefaultChartSize(6, columns), xterm);
    EXPECT_EQ(got.columns, columns);
    EXPECT_EQ(got.width, picture.width) << columns;
    EXPECT_EQ(got.height, picture.height) << columns;
    EXPECT_LE(got.height, 520 - 2 * 13) << columns;
  }
}

// In a small terminal picture no text is smaller than the layout's
// smallest, 9 pixels: fewer panels to a row or fewer ticks instead, tick
// labels apart; where even that leaves a plot no room, the command says so.
TEST(SurfaceChartForTerminal, TickLabelsStayNinePixelsAndApartInASmallPicture) {
  struct Case {
    const char* what;
    int panels;
    TerminalPictureLimits limits;
    std::string error;  // the start of the message, or empty
  };
  // The last two cases share one terminal, so the number of panels alone decides between a picture
  // and a message.
  const Case cases[] = {
      {"six panels, xterm's default font at 160 x 50", 6, {960, 650, 1000, 1000, 50}, ""},
      {"three panels at 100 x 40", 3, {600, 520, 1000, 1000, 40}, ""},
      {"one panel at 80 x 25", 1, {480, 325, 1000, 1000, 25}, ""},
      {"six panels at 80 x 25", 6, {480, 325, 1000, 1000, 25}, "the terminal's "},
  };
  for (const Case& c : cases) {
    const SurfaceChart chart = testing::SyntheticSurface(c.panels);
    const TerminalChart picture = SurfaceChartForTerminal(chart, GraphicsMode::Sixel, c.limits);
    if (!c.error.empty()) {
      // Searching backwards from position 0 can match nowhere but at the very start, which makes
      // this a test of the prefix.
      EXPECT_EQ(picture.error.rfind(c.error, 0), 0u) << c.what << ": " << picture.error;
      EXPECT_NE(picture.error.find("--out"), std::string::npos) << c.what;
      continue;
    }
    ASSERT_EQ(picture.error, "") << c.what;
    const testing::SixelPicture decoded = testing::DecodeSixel(picture.bytes.substr(0, picture.bytes.size() - 1));
    EXPECT_EQ(decoded.width, picture.size.width) << c.what;
    // The layout it was drawn from, pixel for pixel.
    std::size_t columns = 0;
    // Recovers the number of columns by comparing the picture's width with the layout width for 1,
    // 2 and 3 columns. If several match, the last is kept; if none does, columns stays 0 and the
    // assertion below ends the test.
    for (std::size_t k = 1; k <= 3; ++k) {
      if (TerminalLayoutSize(chart.panels.size(), k, c.limits).width == picture.size.width) columns = k;
    }
    ASSERT_GT(columns, 0u) << c.what;
    // Label sizes and boxes cannot be read back from pixels, so the chart is laid out a second
    // time. This speaks for the picture only as long as SurfaceChartForTerminal lays out with the
    // same size and the same measure.
    const SurfaceChartLayout layout =
        LayoutSurfaceChart(chart, TerminalLayoutSize(chart.panels.size(), columns, c.limits), FontMeasure());
    for (const SurfacePanelLayout& panel : layout.panels) {
      for (const AxisLayout* axis : {&panel.frame.x, &panel.frame.y}) {
        EXPECT_GE(axis->labels.size(), 2u) << c.what;
        for (std::size_t a = 0; a < axis->labels.size(); ++a) {
          EXPECT_GE(axis->labels[a].size, 9.0) << c.what << ": " << axis->labels[a].text;
          // Stopping below a takes each pair once and keeps a label from being compared with
          // itself, which would count as an overlap.
          for (std::size_t b = 0; b < a; ++b) {
            EXPECT_FALSE(axis->labels[a].box.Overlaps(axis->labels[b].box))
                << c.what << ": " << axis->labels[a].text << " and " << axis->labels[b].text;
          }
        }
      }
      for (const TextItem& t : panel.sampleLengthLabels) EXPECT_GE(t.size, 9.0) << c.what << ": " << t.text;
    }
  }
}

// Pixels are given row by row as red, green, blue and alpha. Their number must be width times
// height; nothing here checks it.
RgbaImage Image(int width, int height, const std::vector<std::array<std::uint8_t, 4>>& pixels) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  for (const auto& p : pixels) image.pixels.insert(image.pixels.end(), p.begin(), p.end());
  return image;
}

TEST(QuantiseImage, FewColoursStayExactAndHalfTransparentLiesOnWhite) {
  // Over white, black at alpha 128 adds nothing and lets 255 * (1 - 128 / 255) = 127 through, the
  // grey expected for the last pixel.
  const RgbaImage image = Image(4, 1, {{0, 114, 178, 255}, {255, 255, 255, 255}, {0, 114, 178, 255}, {0, 0, 0, 128}});
  const PixelImage out = QuantiseImage(image);
  ASSERT_EQ(out.width, 4);
  ASSERT_EQ(out.pixels.size(), 4u);
  EXPECT_EQ(out.ColorOf(out.At(0, 0)), (Rgb{0, 114, 178}));
  EXPECT_EQ(out.ColorOf(out.At(1, 0)), (Rgb{255, 255, 255}));
  // Compares palette indexes, not colours: equal input pixels must share one entry.
  EXPECT_EQ(out.At(2, 0), out.At(0, 0));
  EXPECT_EQ(out.ColorOf(out.At(3, 0)), (Rgb{127, 127, 127})) << "black at half alpha over white";
}

TEST(QuantiseImage, AntiAliasedEdgesOfAChartKeepTheirShades) {
  // What a chart holds: a few colours of the palette, each blending into
  // white over many shades along its anti-aliased edges, and greys of text.
  std::vector<std::array<std::uint8_t, 4>> pixels;
  const Colour colours[] = {palette::Blue, palette::Vermillion, palette::SkyBlue, palette::ReddishPurple,
                            palette::Text};
  for (const Colour& c : colours) {
    for (int shade = 0; shade < 40; ++shade) {
      // Runs from 0, pure white, to 1, the full colour. At shade 13 it is 1/3, so a channel of 0
      // becomes 255 * 2/3 = 170.
      const double a = shade / 39.0;
      const auto mix = [&](double channel) {
        return static_cast<std::uint8_t>(std::lround(255 * (1 - a * (1 - channel))));
      };
      // Shades occur one to four times, which makes 100 pixels a colour and 500 in all. White is
      // shared by the five colours, so at most 5 * 39 + 1 = 196 different colours arise, fewer
      // than the 256 allowed.
      for (int repeat = 0; repeat <= shade % 4; ++repeat) pixels.push_back({mix(c.r), mix(c.g), mix(c.b), 255});
    }
  }
  // The background, most of any chart.
  for (int i = 0; i < 1000 || pixels.size() % 50 != 0; ++i) pixels.push_back({255, 255, 255, 255});
  // The background loop goes on until the last row is full, because the height is a whole-number
  // division and a remainder would not fit the image. Here 500 + 1000 pixels make exactly 30 rows
  // of 50.
  const RgbaImage image = Image(50, static_cast<int>(pixels.size() / 50), pixels);
  const PixelImage out = QuantiseImage(image);
  EXPECT_LE(out.palette.size(), 256u);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Rgb c = out.ColorOf(out.pixels[i]);
    // Within the width of one of the 32 levels a channel.
    EXPECT_LE(std::abs(c.r - pixels[i][0]), 8) << "pixel " << i;
    EXPECT_LE(std::abs(c.g - pixels[i][1]), 8) << "pixel " << i;
    EXPECT_LE(std::abs(c.b - pixels[i][2]), 8) << "pixel " << i;
  }
  // More colours than the limit: the limit holds and the commonest stay.
  for (const int limit : {16, 2}) {
    // With so few entries the shades can no longer stay close, so just the limit and the
    // background are checked. White holds 1005 of the 1500 pixels: the 1000 added last and the
    // palest shade of each colour.
    const PixelImage few = QuantiseImage(image, limit);
    EXPECT_LE(few.palette.size(), static_cast<std::size_t>(limit));
    EXPECT_EQ(few.ColorOf(few.pixels.back()), (Rgb{255, 255, 255})) << "white, the background, is the commonest";
  }
}

DensityChart ThreePanels() {
  DensityChart chart;
  chart.title = "Unrestricted constant, N = 5000";
  for (int d = 1; d <= 3; ++d) chart.panels.push_back(testing::TracePanel(d, 100, 12.0 * d, 24.0 * d, 5000, true));
  return chart;
}

struct TerminalCase {
  const char* what;
  GraphicsMode mode;
  TerminalPictureLimits limits;
};

TEST(DensityChartForTerminal, SendsAPictureWithinTheLimitAndReturnsToTheLine) {
  const TerminalCase cases[] = {
      {"sixel, a terminal narrower than the limit", GraphicsMode::Sixel, {760, 500, 1000, 1000}},
      {"sixel, a terminal wider than the limit", GraphicsMode::Sixel, {2400, 1400, 1000, 1000}},
      {"sixel, xterm reporting a small limit", GraphicsMode::Sixel, {1200, 900, 600, 400}},
      {"kitty", GraphicsMode::Kitty, {900, 700, 1000, 1000}},
  };
  const DensityChart chart = ThreePanels();
  for (const TerminalCase& c : cases) {
    const TerminalChart picture = DensityChartForTerminal(chart, c.mode, c.limits);
    ASSERT_EQ(picture.error, "") << c.what;
    ASSERT_GE(picture.bytes.size(), 2u);
    EXPECT_EQ(picture.bytes.back(), '\r') << c.what << ": the cursor to the start of the row under the picture";
    const std::string sequence = picture.bytes.substr(0, picture.bytes.size() - 1);
    int width = 0, height = 0;
    if (c.mode == GraphicsMode::Sixel) {
      const testing::SixelPicture decoded = testing::DecodeSixel(sequence);
      ASSERT_EQ(decoded.error, "") << c.what;
      width = decoded.width;
      height = decoded.height;
      // A register of -1 stands for a pixel that no colour was put on. The set drops repeats, so
      // its size is the number of colours in use.
      std::set<int> registers(decoded.registers.begin(), decoded.registers.end());
      EXPECT_EQ(registers.count(-1), 0u) << c.what << ": every pixel painted";
      EXPECT_GT(registers.size(), 16u) << c.what << ": anti-aliased, more than the 16 standard colours";
    } else {
      const testing::KittyPicture decoded = testing::DecodeKitty(sequence);
      ASSERT_EQ(decoded.error, "") << c.what;
      width = decoded.width;
      height = decoded.height;
      // Three bytes a pixel: red, green and blue, with no alpha.
      EXPECT_EQ(decoded.data.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) << c.what;
    }
    EXPECT_EQ(width, picture.size.width) << c.what;
    EXPECT_EQ(height, picture.size.height) << c.what;
    EXPECT_LE(width, std::min(c.limits.terminalWidth, c.limits.maxWidth)) << c.what;
    EXPECT_LE(height, c.limits.maxHeight) << c.what;
    EXPECT_LT(height, c.limits.terminalHeight) << c.what;
    // The picture keeps its proportions, so reaching one bound is enough. The rows are not given
    // in these cases, so the height may stop 64 pixels short of the terminal's: at 760 x 500 a
    // height of 436 would do.
    EXPECT_TRUE(width == std::min(c.limits.terminalWidth, c.limits.maxWidth) || height == c.limits.maxHeight ||
                height >= c.limits.terminalHeight - 64)
        << c.what << ": as large as the limits allow";
  }
}

TEST(DensityChartForTerminal, StaysWithinTheLimitTheTerminalReported) {
  struct LimitCase {
    const char* what;
    TerminalSize size;
    // A reply that ends in S carries the sixel limit: after the 2 come a status, 0 for success,
    // and then width and height. The reply that ends in c lists the terminal's attributes and
    // holds no size.
    std::string replies;
    // The tightest box for the picture. At 1280 x 800 with 50 rows a row is 16 high, so two free
    // rows leave 768, and a reported 4096 does not bind. At 1600 x 960 with 60 rows the height
    // left is 928, while the default limit holds the width to 1000.
    PixelArea bound;
  };
  const LimitCase cases[] = {
      {"xterm with a small limit", {160, 50, 1280, 800}, "\x1b[?2;0;600;400S\x1b[?62;4c", {600, 400}},
      {"xterm with a larger limit than its window", {160, 50, 1280, 800}, "\x1b[?2;0;4096;4096S", {1280, 768}},
      {"no answer: the default limit", {200, 60, 1600, 960}, "\x1b[?62;4c", {1000, 928}},
      {"an error status: the default limit", {200, 60, 1600, 960}, "\x1b[?2;3;0S", {1000, 928}},
      {"no pixel size: the fallback width", {80, 24, 0, 0}, "", {FallbackPictureWidth, 1000}},
  };
  const DensityChart chart = ThreePanels();
  for (const LimitCase& c : cases) {
    // Takes the same steps from raw replies to limits in each case; a missing answer or an error
    // status gives no value, and the default steps in.
    const TerminalPictureLimits limits =
        PictureLimitsOf(c.size, RepliesSixelLimit(c.replies).value_or(DefaultSixelLimit));
    const TerminalChart picture = DensityChartForTerminal(chart, GraphicsMode::Sixel, limits);
    ASSERT_EQ(picture.error, "") << c.what;
    const testing::SixelPicture decoded = testing::DecodeSixel(picture.bytes.substr(0, picture.bytes.size() - 1));
    ASSERT_EQ(decoded.error, "") << c.what;
    EXPECT_LE(decoded.width, c.bound.width) << c.what;
    EXPECT_LE(decoded.height, c.bound.height) << c.what;
    EXPECT_TRUE(decoded.width == c.bound.width || decoded.height == c.bound.height)
        << c.what << ": " << decoded.width << " x " << decoded.height << " fills the bound";
  }
}

TEST(DensityChartForTerminal, KittyPicturesCarryNoNumberSoEarlierOnesStay) {
  const TerminalChart picture = DensityChartForTerminal(ThreePanels(), GraphicsMode::Kitty, {800, 600, 1000, 1000});
  ASSERT_EQ(picture.error, "");
  const testing::KittyPicture decoded = testing::DecodeKitty(picture.bytes.substr(0, picture.bytes.size() - 1));
  ASSERT_EQ(decoded.error, "");
  // The comma put in front lets one search find the key i in first place as well as later. In the
  // kitty protocol i is the picture's number, and sending a number again replaces the picture that
  // had it.
  EXPECT_EQ(("," + decoded.firstKeys).find(",i="), std::string::npos) << decoded.firstKeys;
}

// A refusal shows in both fields: no bytes that could reach the terminal, and a reason to print.
TEST(DensityChartForTerminal, NoPixelGraphicsNoPicture) {
  const TerminalChart picture = DensityChartForTerminal(ThreePanels(), GraphicsMode::None, {});
  EXPECT_TRUE(picture.bytes.empty());
  EXPECT_EQ(picture.error, "the terminal shows no pixel graphics");
}

TEST(SurfaceChartForTerminal, SixelPictureOfTheSurface) {
  // The largest graphic and the rows are left to their defaults here, so 64 pixels stay free and
  // the height may reach 736.
  const TerminalChart picture = SurfaceChartForTerminal(testing::SyntheticSurface(3), GraphicsMode::Sixel, {1000, 800});
  ASSERT_EQ(picture.error, "");
  const testing::SixelPicture decoded = testing::DecodeSixel(picture.bytes.substr(0, picture.bytes.size() - 1));
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.width, picture.size.width);
  EXPECT_EQ(decoded.height, picture.size.height);
  EXPECT_LE(decoded.width, 1000);
  EXPECT_LE(decoded.height, 800 - 64);
  // Six panels in a smaller limit: drawn smaller, at the picture's own size.
  const TerminalChart small =
      SurfaceChartForTerminal(testing::SyntheticSurface(6), GraphicsMode::Sixel, {1280, 800, 800, 600});
  ASSERT_EQ(small.error, "");
  const testing::SixelPicture smallDecoded = testing::DecodeSixel(small.bytes.substr(0, small.bytes.size() - 1));
  ASSERT_EQ(smallDecoded.error, "");
  EXPECT_EQ(smallDecoded.width, small.size.width);
  EXPECT_EQ(smallDecoded.height, small.size.height);
  EXPECT_LE(smallDecoded.width, 800);
  EXPECT_LE(smallDecoded.height, 600);
  // A chart without panels comes back as an error text, with the same opening words that the file
  // output uses for input it cannot draw.
  const TerminalChart empty = SurfaceChartForTerminal(SurfaceChart{}, GraphicsMode::Sixel, {1000, 800});
  EXPECT_EQ(empty.error, "cannot draw the picture: there is no response surface to draw");
}

}  // namespace
}  // namespace mirvo

#include "pages/drift_plot.h"

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/graphics/canvas.h"
#include "platform/graphics/graphics_service.h"
#include "platform/graphics/picture_decoders.h"
#include "platform/screen/text_screen.h"
#include "toolkit/field_input.h"
#include "session/program_state.h"
#include "support/case_names.h"
#include "support/drawing_caches.h"
#include "support/job_builders.h"
#include "support/memory_platform.h"

namespace mirvo {
namespace {

using PixelSet = std::set<std::pair<int, int>>;

// The terminal in memory: what is written goes into the log; questions are
// answered with `answer`.
class RecordingTerminal : public GraphicsTerminal {
 public:
  using Answer = std::function<std::string(std::string_view query)>;
  RecordingTerminal(std::vector<std::string>& log, TerminalSize* size, Answer answer)
      : log_(log), size_(size), answer_(std::move(answer)) {}
  explicit RecordingTerminal(std::vector<std::string>& log, TerminalSize* size = nullptr, std::string answer = "")
      : RecordingTerminal(log, size, [answer](std::string_view) { return answer; }) {}
  void Write(std::string_view bytes) override { log_.emplace_back(bytes); }
  TerminalSize Size() override { return size_ != nullptr ? *size_ : TerminalSize{80, 25, 640, 400}; }
  std::string Ask(std::string_view query) override {
    log_.emplace_back("ask " + std::string(query));
    return answer_(query);
  }

 private:
  std::vector<std::string>& log_;
  TerminalSize* size_;
  Answer answer_;
};

// A keyboard that records row 2 at each read and runs an action before the
// first one (a resize of the terminal, say).
class WatchingKeys : public Keyboard {
 public:
  WatchingKeys(const TextScreen& screen, std::string keys) : screen_(screen), keys_(std::move(keys)) {}
  std::uint8_t ReadKey() override {
    if (beforeFirst) std::exchange(beforeFirst, nullptr)();
    std::string row;
    for (int x = 1; x <= ScreenColumns; ++x) row += screen_.Cell(x, 2).ch;
    rowTwo.push_back(row);
    cursorShown.push_back(screen_.CursorShown());
    if (keys_.empty()) throw KeysRanOut();
    const char c = keys_.front();
    keys_.erase(0, 1);
    return static_cast<std::uint8_t>(c);
  }
  std::size_t Remaining() const { return keys_.size(); }

  std::function<void()> beforeFirst;
  std::vector<std::string> rowTwo;
  std::vector<bool> cursorShown;

 private:
  const TextScreen& screen_;
  std::string keys_;
};

const std::string MessageSeventeen = " ERROR 17: The screen is not VGA.  Thus no graphics !  Press Any Key ! ";

// The pixels of a text as the canvas's font sets them at (x, y).
PixelSet TextPixels(int x, int y, std::string_view text) {
  PixelSet pixels;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto& glyph = FontGlyph(static_cast<unsigned char>(text[i]));
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        if ((glyph[static_cast<std::size_t>(row)] >> (7 - column)) & 1) {
          pixels.insert({x + 8 * static_cast<int>(i) + column, y + row});
        }
      }
    }
  }
  return pixels;
}

PixelSet PixelsOf(const Canvas& canvas, int color, int x0 = 0, int y0 = 0, int x1 = CanvasWidth - 1,
                  int y1 = CanvasHeight - 1) {
  PixelSet pixels;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (canvas.Pixel(x, y) == color) pixels.insert({x, y});
    }
  }
  return pixels;
}

std::string Show(const PixelSet& pixels, std::size_t most = 12) {
  std::string out;
  std::size_t n = 0;
  for (const auto& [x, y] : pixels) {
    if (n++ == most) return out + "...";
    out += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
  }
  return out;
}

// The pixels moved so that their bounding box starts at (0, 0).
PixelSet Normalised(const PixelSet& pixels) {
  int left = INT_MAX, top = INT_MAX;
  for (const auto& [x, y] : pixels) left = std::min(left, x), top = std::min(top, y);
  PixelSet out;
  for (const auto& [x, y] : pixels) out.insert({x - left, y - top});
  return out;
}

// Marker offsets of radius 3: the ring of the midpoint circle and the
// inside of the disc it bounds.
const std::vector<std::pair<int, int>> Ring = {{0, 3},   {1, 3},  {-1, 3},  {2, 2},  {-2, 2},  {3, 1},
                                               {-3, 1},  {3, 0},  {-3, 0},  {3, -1}, {-3, -1}, {2, -2},
                                               {-2, -2}, {1, -3}, {-1, -3}, {0, -3}};

PixelSet RingAt(int x, int y) {
  PixelSet s;
  for (const auto& [dx, dy] : Ring) s.insert({x + dx, y + dy});
  return s;
}

PixelSet InsideAt(int x, int y) {
  PixelSet s;
  for (int dy = -2; dy <= 2; ++dy) {
    const int half = std::abs(dy) == 2 ? 1 : 2;
    for (int dx = -half; dx <= half; ++dx) s.insert({x + dx, y + dy});
  }
  return s;
}

PixelSet DiscAt(int x, int y) {
  PixelSet s = RingAt(x, y);
  const PixelSet inside = InsideAt(x, y);
  s.insert(inside.begin(), inside.end());
  return s;
}

class DriftPlotTest : public ::testing::Test {
 protected:
  DriftPlotTest() : service_(GraphicsMode::Sixel, std::make_unique<RecordingTerminal>(log_)) {
    platform_.state.platform.graphics = &service_;
    service_.SetTextScreenHooks([this](GraphicsService::RepaintPicture) { log_.emplace_back("hide"); },
                                [this] { log_.emplace_back("show"); });
  }

  // The plot of f, closed with one key.
  const Canvas& Plot(const DriftFunction& f) {
    platform_.keys.Type("x");
    PlotDriftFunction(platform_.state, f);
    EXPECT_EQ(platform_.keys.Remaining(), 0u);
    return service_.Screen();
  }

  MemoryPlatform platform_;
  std::vector<std::string> log_;
  GraphicsService service_;
};

TEST_F(DriftPlotTest, ConstantOneIsOneThickSegmentOnRowHundred) {
  const Canvas& canvas = Plot(Drift({{100, 100, 100}}));
  // The thick segment covers rows 99 to 101 from column 115 to 515; the
  // markers cover its ends.
  PixelSet expectedRed;
  for (int y = 99; y <= 101; ++y) {
    for (int x = 115; x <= 515; ++x) expectedRed.insert({x, y});
  }
  for (const PixelSet& marker : {DiscAt(115, 100), DiscAt(515, 100)}) {
    for (const auto& p : marker) expectedRed.erase(p);
  }
  const PixelSet red = PixelsOf(canvas, ColorRed);
  EXPECT_EQ(red, expectedRed) << "red: " << Show(red);
  // Start: a filled light-blue disc. End: a light-blue ring around black.
  PixelSet expectedBlue = DiscAt(115, 100);
  const PixelSet endRing = RingAt(515, 100);
  expectedBlue.insert(endRing.begin(), endRing.end());
  EXPECT_EQ(PixelsOf(canvas, ColorLightBlue), expectedBlue);
  for (const auto& [x, y] : InsideAt(515, 100)) EXPECT_EQ(canvas.Pixel(x, y), ColorBlack) << x << "," << y;
  // One label line, at the top-left corner, and nothing in the other rows.
  const std::string label = "LinePiece No 1: (0.00, 1.00) -> (1.00, 1.00)";
  EXPECT_EQ(PixelsOf(canvas, ColorWhite, 0, 0, 639, 69), TextPixels(0, 0, label));
}

TEST_F(DriftPlotTest, FixedPictureHasAxesTicksLabelsAndKeyBox) {
  ASSERT_FALSE(OpenPlotScreen(&service_));
  const Canvas& canvas = service_.Screen();
  PixelSet expectedWhite;
  for (int x = 100; x <= 540; ++x) expectedWhite.insert({x, 260});
  for (int y = 70; y <= 450; ++y) expectedWhite.insert({115, y});
  // The arrow heads, slope 3/5, each pixel the nearest to the true line.
  for (const auto& p : std::vector<std::pair<int, int>>{{535, 257}, {536, 258}, {537, 258}, {538, 259}, {539, 259},
                                                        {535, 263}, {536, 262}, {537, 262}, {538, 261}, {539, 261},
                                                        {112, 75},  {113, 74},  {113, 73},  {114, 72},  {114, 71},
                                                        {118, 75},  {117, 74},  {117, 73},  {116, 72},  {116, 71}}) {
    expectedWhite.insert(p);
  }
  for (const int x : {215, 315, 415, 515}) {
    for (int y = 257; y <= 263; ++y) expectedWhite.insert({x, y});
  }
  for (const int y : {100, 140, 180, 220, 300, 340, 380, 420}) {
    for (int x = 112; x <= 118; ++x) expectedWhite.insert({x, y});
  }
  for (const PixelSet& text : {TextPixels(515, 268, "1"), TextPixels(100, 97, "1"), TextPixels(95, 417, "-1"),
                               TextPixels(500, 465, "Press any Key !")}) {
    expectedWhite.insert(text.begin(), text.end());
  }
  const PixelSet white = PixelsOf(canvas, ColorWhite);
  PixelSet missing, extra;
  for (const auto& p : expectedWhite) {
    if (!white.count(p)) missing.insert(p);
  }
  for (const auto& p : white) {
    if (!expectedWhite.count(p)) extra.insert(p);
  }
  EXPECT_TRUE(missing.empty()) << "missing white: " << Show(missing);
  EXPECT_TRUE(extra.empty()) << "extra white: " << Show(extra);
  // The key box is green wherever its text is not.
  PixelSet expectedGreen;
  for (int y = 459; y <= 479; ++y) {
    for (int x = 480; x <= 639; ++x) {
      if (!expectedWhite.count({x, y})) expectedGreen.insert({x, y});
    }
  }
  EXPECT_EQ(PixelsOf(canvas, ColorGreen), expectedGreen);
  // Nothing else: every pixel is black, white or green.
  EXPECT_EQ(PixelsOf(canvas, ColorBlack).size() + white.size() + expectedGreen.size(),
            static_cast<std::size_t>(CanvasWidth * CanvasHeight));
}

struct PositionCase {
  std::int32_t hundredths;
  int pixel;
  friend void PrintTo(const PositionCase& c, std::ostream* out) { *out << c.hundredths << " -> " << c.pixel; }
};

// Known answers worked out by hand from the single-precision values:
// 0.01f is 0.0099999998, so 115 + 400 x is 118.99999991 and truncates to
// 118; -0.9f is -0.89999998, so 260 - 160 y is 403.9999962.
class PixelColumnTest : public ::testing::TestWithParam<PositionCase> {};
class PixelRowTest : public ::testing::TestWithParam<PositionCase> {};

// The centre of the one light-blue disc on the canvas, from the mean of its
// 37 pixels; (-1, -1) when the light-blue pixels are not one whole disc.
std::pair<int, int> DiscCentre(const Canvas& canvas) {
  int sumX = 0, sumY = 0, count = 0;
  for (int y = 0; y < CanvasHeight; ++y) {
    for (int x = 0; x < CanvasWidth; ++x) {
      if (canvas.Pixel(x, y) == ColorLightBlue) sumX += x, sumY += y, ++count;
    }
  }
  return count == 37 ? std::pair{sumX / count, sumY / count} : std::pair{-1, -1};
}

TEST_P(PixelColumnTest, TruncatesAfterTheSinglePrecisionStep) {
  Canvas canvas;
  // The end ring, at (315, 420), is far from the start and is taken away.
  DrawLinePiece(canvas, 2, static_cast<float>(GetParam().hundredths) / 100.0f, 0.0f, 0.5f, -1.0f);
  canvas.SetColor(ColorBlack);
  canvas.Circle(315, 420, 3);
  EXPECT_EQ(DiscCentre(canvas).first, GetParam().pixel);
  EXPECT_EQ(DiscCentre(canvas).second, 260);
}

TEST_P(PixelRowTest, TruncatesAfterTheSinglePrecisionStep) {
  Canvas canvas;
  DrawLinePiece(canvas, 2, 0.0f, static_cast<float>(GetParam().hundredths) / 100.0f, 1.0f, 1.0f);
  canvas.SetColor(ColorBlack);
  canvas.Circle(515, 100, 3);
  EXPECT_EQ(DiscCentre(canvas).first, 115);
  EXPECT_EQ(DiscCentre(canvas).second, GetParam().pixel);
}

INSTANTIATE_TEST_SUITE_P(Columns, PixelColumnTest,
                         ::testing::Values(PositionCase{1, 118}, PositionCase{3, 126}, PositionCase{7, 143},
                                           PositionCase{25, 215}, PositionCase{50, 315}, PositionCase{99, 511}));
INSTANTIATE_TEST_SUITE_P(Rows, PixelRowTest,
                         ::testing::Values(PositionCase{-90, 403}, PositionCase{-100, 420}, PositionCase{-33, 312},
                                           PositionCase{-1, 261}, PositionCase{10, 243}, PositionCase{50, 180},
                                           PositionCase{90, 116}));

TEST_F(DriftPlotTest, UnusedPieceIsSkippedAndLaterPiecesKeepTheirRows) {
  // Piece 2 is not in use; piece 3 starts at piece 2's end, 0.
  const Canvas& canvas = Plot(Drift({{0, 50, 50}, {70, 0, 70}, {-50, 100, -50}}));
  const std::string label1 = "LinePiece No 1: (0.00, 0.00) -> (0.50, 0.50)";
  const std::string label3 = "LinePiece No 3: (0.00,-0.50) -> (1.00,-0.50)";
  PixelSet labels = TextPixels(0, 0, label1);
  const PixelSet third = TextPixels(0, 20, label3);
  labels.insert(third.begin(), third.end());
  EXPECT_EQ(PixelsOf(canvas, ColorWhite, 0, 0, 639, 69), labels);
  // Piece 2 at y = 0.70 would have put red on row 148.
  EXPECT_TRUE(PixelsOf(canvas, ColorRed, 0, 140, 639, 156).empty());
  // Piece 3 runs along row 340 from column 115 to 515.
  EXPECT_EQ(canvas.Pixel(300, 339), ColorRed);
  EXPECT_EQ(canvas.Pixel(300, 341), ColorRed);
}

TEST_F(DriftPlotTest, JumpShowsRingAboveDiscInOneColumn) {
  const Canvas& canvas = Plot(Drift({{0, 50, 50}, {-50, 100, -50}}));
  // Piece 1 ends at (315, 180) in a hollow ring; piece 2 starts at
  // (315, 340) with a filled disc.
  for (const auto& [x, y] : RingAt(315, 180)) EXPECT_EQ(canvas.Pixel(x, y), ColorLightBlue) << x << "," << y;
  for (const auto& [x, y] : InsideAt(315, 180)) EXPECT_EQ(canvas.Pixel(x, y), ColorBlack) << x << "," << y;
  for (const auto& [x, y] : DiscAt(315, 340)) EXPECT_EQ(canvas.Pixel(x, y), ColorLightBlue) << x << "," << y;
}

TEST_F(DriftPlotTest, ContinuousJunctionShowsAFilledDisc) {
  const Canvas& canvas = Plot(Drift({{0, 40, 50}, {50, 100, -20}}));
  // x = 0.40 is column 275, y = 0.50 row 180: the start disc of piece 2
  // covers the end ring of piece 1.
  for (const auto& [x, y] : DiscAt(275, 180)) EXPECT_EQ(canvas.Pixel(x, y), ColorLightBlue) << x << "," << y;
}

TEST_F(DriftPlotTest, PieceOnTheAxisIsRedOverIt) {
  const Canvas& canvas = Plot(Drift({{0, 100, 0}}));
  for (const int y : {259, 260, 261}) EXPECT_EQ(canvas.Pixel(300, y), ColorRed) << "row " << y;
  // The tick at column 215 keeps its ends above and below the thick line.
  for (const int y : {257, 258, 262, 263}) EXPECT_EQ(canvas.Pixel(215, y), ColorWhite) << "row " << y;
  for (const int y : {259, 260, 261}) EXPECT_EQ(canvas.Pixel(215, y), ColorRed) << "row " << y;
}

TEST_F(DriftPlotTest, PictureIsShownThenTheTextScreenComesBack) {
  TextScreen& screen = platform_.screen;
  screen.GotoXY(10, 5);
  screen.WriteText("Page 3a");
  const TextScreen before = screen;
  platform_.keys.Byte(0).Byte(72).Type("z");  // an extended key, then a key for the page
  PlotDriftFunction(platform_.state, Drift({{100, 100, 100}}));
  ASSERT_EQ(platform_.keys.Remaining(), 1u) << "the scan code of the extended key is taken too";
  ASSERT_EQ(log_.size(), 4u);
  EXPECT_EQ(log_[0], "hide");
  EXPECT_EQ(log_[1], "ask " + SixelSizeQuery());
  // 490 x 368 in 640 x 400 (the first and last rows free): 75 pixels,
  // 9 cells, at the left.
  EXPECT_EQ(log_[2].rfind("\x1b[2;10H\x1bP", 0), 0u) << "a sixel picture in the middle";
  EXPECT_EQ(log_[3], "show");
  for (int y = 1; y <= ScreenRows; ++y) {
    for (int x = 1; x <= ScreenColumns; ++x) ASSERT_EQ(screen.Cell(x, y), before.Cell(x, y)) << x << "," << y;
  }
  EXPECT_EQ(screen.CursorColumn(), before.CursorColumn());
  EXPECT_EQ(screen.CursorRow(), before.CursorRow());
}

TEST_F(DriftPlotTest, AltXEndsTheProgramFromThePlotWithThePictureTakenAway) {
  platform_.keys.Press(KeyAltX).Type("z");
  EXPECT_EQ(ExitCodeOf([&] { PlotDriftFunction(platform_.state, Drift({{100, 100, 100}})); }), 0);
  EXPECT_EQ(platform_.keys.Remaining(), 1u) << "nothing read after Alt+X";
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "show");
}

TEST_F(DriftPlotTest, KeyWaitLeftByAnExceptionStillClosesThePicture) {
  // No keys: the keyboard throws, as a program end would.
  EXPECT_THROW(PlotDriftFunction(platform_.state, Drift({{100, 100, 100}})), KeysRanOut);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "show");
}

TEST_F(DriftPlotTest, HandEditedValuesFarOutsideTheSquareAreDrawnSafely) {
  const Canvas& canvas = Plot(Drift({{INT_MAX, INT_MIN, INT_MIN}, {-100, 100, 2000000}, {5, -7, 5}}));
  // Labels show the values as they are; the drawing stays within the canvas.
  const std::string label2 = "LinePiece No 2: (-21474836.00,-1.00) -> (1.00,20000.00)";
  EXPECT_EQ(PixelsOf(canvas, ColorWhite, 0, 10, 639, 17), TextPixels(0, 10, label2));
  EXPECT_FALSE(PixelsOf(canvas, ColorWhite, 0, 20, 639, 27).empty()) << "piece 3 has x2 = -7, not 0: drawn";
}

// Detection found nothing (no service at all), or a service knows no mode.
class PlotWithoutGraphicsTest : public ::testing::TestWithParam<bool> {};

TEST_P(PlotWithoutGraphicsTest, ShowsMessageSeventeenAndWaitsForAKey) {
  MemoryPlatform platform;
  std::vector<std::string> log;
  GraphicsService none(GraphicsMode::None, std::make_unique<RecordingTerminal>(log));
  const TextScreen& screen = platform.screen;
  WatchingKeys keys(screen, "x7");
  ProgramState state{Platform{platform.screen, keys, platform.files, platform.clock, GetParam() ? &none : nullptr}};
  PlotDriftFunction(state, Drift({{100, 100, 100}}));
  EXPECT_EQ(keys.Remaining(), 1u);
  ASSERT_EQ(keys.rowTwo.size(), 1u);
  EXPECT_EQ(keys.rowTwo[0], MessageSeventeen + std::string(80 - MessageSeventeen.size(), ' '))
      << "the message says that it waits, like the others that wait";
  // After the key the line is cleared, as after every message that waits.
  for (int x = 1; x <= ScreenColumns; ++x) EXPECT_EQ(screen.Cell(x, 2), ScreenCell{}) << "column " << x;
  EXPECT_TRUE(state.InputAccepted);
  EXPECT_TRUE(log.empty()) << "nothing was sent to the terminal";
}

INSTANTIATE_TEST_SUITE_P(Services, PlotWithoutGraphicsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& service) {
                           return service.param ? std::string("ServiceWithoutMode") : std::string("NoService");
                         });

}  // namespace
}  // namespace mirvo

namespace mirvo {
namespace {

// The terminal's answer to the picture decides whether it stands: kitty
// reports a picture it cannot show, and then message 17 stands instead.
struct AnswerCase {
  const char* name;
  std::string answer;
  bool refused;
  friend void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }
};

class PlotAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(PlotAnswerTest, ARefusedPictureGivesMessageSeventeen) {
  const AnswerCase& c = GetParam();
  MemoryPlatform platform;
  std::vector<std::string> log;
  GraphicsService kitty(GraphicsMode::Kitty, std::make_unique<RecordingTerminal>(log, nullptr, c.answer));
  kitty.SetTextScreenHooks([&log](GraphicsService::RepaintPicture) { log.emplace_back("hide"); },
                           [&log] { log.emplace_back("show"); });
  WatchingKeys keys(platform.screen, "xy");
  ProgramState state{Platform{platform.screen, keys, platform.files, platform.clock, &kitty}};
  PlotDriftFunction(state, Drift({{100, 100, 100}}));
  EXPECT_EQ(keys.Remaining(), 1u) << c.name << ": one key, for the picture or for the message";
  ASSERT_GE(log.size(), 4u) << c.name;
  EXPECT_EQ(log[0], "hide") << c.name;
  EXPECT_NE(log[1].find("q=1,"), std::string::npos) << c.name << ": only errors are answered";
  EXPECT_EQ(log[2], "ask \x1b[c") << c.name;
  EXPECT_EQ(log.back(), "show") << c.name;
  ASSERT_EQ(keys.rowTwo.size(), 1u);
  const std::string rowTwo = keys.rowTwo[0].substr(0, MessageSeventeen.size());
  if (c.refused) {
    EXPECT_EQ(rowTwo, MessageSeventeen) << c.name << ": the message is read after the page came back";
  } else {
    EXPECT_EQ(rowTwo, std::string(MessageSeventeen.size(), ' ')) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PlotAnswerTest,
    ::testing::Values(AnswerCase{"shown", "\x1b[?62;22c", false}, AnswerCase{"silent", "", false},
                      AnswerCase{"out of memory", "\x1b_Gi=4242;ENOMEM:too large\x1b\\\x1b[?62;22c", true},
                      AnswerCase{"another picture refused", "\x1b_Gi=7;EINVAL:bad\x1b\\\x1b[?62;22c", false}),
    testing::CaseName());

// A resize while the plot stands: the text screen's backend hands back the
// repaint, which sends the picture again at the new size; the next key
// still closes the plot.
// The ink of `text` drawn by cairo in the pictures' font, monochrome, at
// `pixelSize`: the white pixels of an RGB picture, relative to the top-left
// corner of their bounding box.
PixelSet ReferenceText(const std::string& text, int pixelSize) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40 * pixelSize, 3 * pixelSize);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_set_font_size(cr, pixelSize);
  cairo_move_to(cr, 4, 2 * pixelSize);
  cairo_show_text(cr, text.c_str());
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  PixelSet ink;
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
      if (data[y * stride + 4 * x + 1] > 128) ink.insert({x, y});
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return Normalised(ink);
}

// In xterm's default font (cells of 6 x 13) at 80 x 25, 100 x 40 and
// 160 x 50 the piece list is drawn at the picture's own size: the
// decoded sixel holds each label exactly as the font draws it, every
// character whole, in its own rows.
struct XtermWindow {
  const char* name;
  TerminalSize size;
  int pictureWidth;
  int textSize;
  friend void PrintTo(const XtermWindow& c, std::ostream* out) { *out << c.name; }
};

class PieceListTest : public ::testing::TestWithParam<XtermWindow> {};

TEST_P(PieceListTest, EveryCharacterOfTheLabelsReadsAsItself) {
  const XtermWindow& c = GetParam();
  MemoryPlatform platform;
  std::vector<std::string> log;
  TerminalSize size = c.size;
  GraphicsService sixel(GraphicsMode::Sixel, std::make_unique<RecordingTerminal>(log, &size),
                        PixelArea{c.size.width, c.size.height});
  WatchingKeys keys(platform.screen, "x");
  ProgramState state{Platform{platform.screen, keys, platform.files, platform.clock, &sixel}};
  PlotDriftFunction(state, Drift({{40, 50, 40}, {-80, 75, -80}, {35, 100, -35}}));
  ASSERT_EQ(log.size(), 2u);
  const std::size_t start = log[1].find("\x1bP");
  ASSERT_NE(start, std::string::npos);
  const auto picture = testing::DecodeSixel(log[1].substr(start));
  ASSERT_EQ(picture.error, "") << c.name;
  ASSERT_EQ(picture.width, c.pictureWidth) << c.name;
  ASSERT_GE(c.textSize, MinPictureTextSize);

  // The white ink in the upper left, line by line.
  const auto isWhite = [&](int x, int y) {
    const int r = picture.At(x, y);
    return r >= 0 && picture.defined[static_cast<std::size_t>(r)] &&
           picture.percent[static_cast<std::size_t>(r)] == std::array<int, 3>{100, 100, 100};
  };
  std::vector<PixelSet> lines;
  bool inLine = false;
  for (int y = 0; y < picture.height / 4; ++y) {
    PixelSet row;
    for (int x = 0; x < picture.width * 3 / 4; ++x) {
      if (isWhite(x, y)) row.insert({x, y});
    }
    if (row.empty()) {
      inLine = false;
      continue;
    }
    if (!inLine) lines.emplace_back();
    inLine = true;
    lines.back().insert(row.begin(), row.end());
  }
  const std::vector<std::string> labels = {"LinePiece No 1: (0.00, 0.40) -> (0.50, 0.40)",
                                           "LinePiece No 2: (0.50,-0.80) -> (0.75,-0.80)",
                                           "LinePiece No 3: (0.75, 0.35) -> (1.00,-0.35)"};
  // The top of the vertical axis follows in the rows looked at.
  ASSERT_GT(lines.size(), labels.size()) << c.name;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    EXPECT_EQ(Normalised(lines[k]), ReferenceText(labels[k], c.textSize)) << c.name << ": " << labels[k];
  }
}

INSTANTIATE_TEST_SUITE_P(DefaultXterm, PieceListTest,
                         ::testing::Values(XtermWindow{"80x25", {80, 25, 480, 325}, 398, 10},
                                           XtermWindow{"100x40", {100, 40, 600, 520}, 600, 10},
                                           XtermWindow{"160x50", {160, 50, 960, 650}, 832, 11}),
                         testing::CaseName());

// xterm ties the sixel limit it reports to its window, so a picture sent
// again after the window grew is sized from what the terminal says then.
TEST(PlotDriftFunction, AResizeSendsThePictureAgainAtTheNewSize) {
  MemoryPlatform platform;
  std::vector<std::string> log;
  TerminalSize size{80, 25, 480, 325};  // a default xterm: cells of 6 x 13
  const auto xterm = [&size](std::string_view) {
    return "\x1b[4;" + std::to_string(size.height) + ";" + std::to_string(size.width) + "t\x1b[?2;0;" +
           std::to_string(size.width) + ";" + std::to_string(size.height) + "S\x1b[?63;4c";
  };
  GraphicsService sixel(GraphicsMode::Sixel, std::make_unique<RecordingTerminal>(log, &size, xterm),
                        PixelArea{480, 325});
  GraphicsService::RepaintPicture repaint;
  sixel.SetTextScreenHooks([&](GraphicsService::RepaintPicture r) { repaint = std::move(r); },
                           [&log] { log.emplace_back("show"); });
  WatchingKeys keys(platform.screen, "xy");
  keys.beforeFirst = [&] {
    size = {160, 50, 960, 650};
    ASSERT_TRUE(repaint);
    repaint();
  };
  ProgramState state{Platform{platform.screen, keys, platform.files, platform.clock, &sixel}};
  PlotDriftFunction(state, Drift({{100, 100, 100}}));
  EXPECT_EQ(keys.Remaining(), 1u);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "ask " + SixelSizeQuery());
  EXPECT_EQ(log[2], "ask " + SixelSizeQuery()) << "asked again after the resize";
  // 398 x 299 in 23 rows of 13 at first, 41 pixels (6 cells) at the left;
  // then 832 x 624 in 48 rows, 64 pixels (10 cells) at the left: the same
  // margins, and not the 433 x 325 the first limit would allow.
  EXPECT_EQ(log[1].rfind("\x1b[2;7H\x1bP", 0), 0u);
  EXPECT_NE(log[1].find("\"1;1;398;299"), std::string::npos);
  EXPECT_EQ(log[3].rfind("\x1b[2;11H\x1bP", 0), 0u);
  EXPECT_NE(log[3].find("\"1;1;832;624"), std::string::npos);
  EXPECT_EQ(log[4], "show");
}

}  // namespace
}  // namespace mirvo

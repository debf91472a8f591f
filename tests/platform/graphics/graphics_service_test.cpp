/*
 * Checks where a picture goes on the screen, in what order the service talks to the terminal and
 * the text screen, and how start-up picks a mode. The size tests are plain arithmetic on
 * PictureSize and PicturePosition. The service tests run on an in-memory terminal that shares one
 * log with the text screen hooks, so the order of entries is the order of events. The start-up
 * tests set the environment first, then let StartGraphicsService talk to a FakeTerminal, and
 * decode the picture out of the bytes it received.
 */
#include "platform/graphics/graphics_service.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/fake_terminal.h"
#include "platform/graphics/kitty_encoder.h"
#include "platform/graphics/picture_decoders.h"
#include "support/case_names.h"
#include "support/scoped_environment.h"

namespace mirvo {
namespace {

using testing::DecodeKitty;
using testing::DecodeSixel;
using testing::FakeTerminal;
using testing::SampleCanvas;
using testing::ScopedEnvironment;

// TerminalSize is written columns, rows, pixel width, pixel height, whereas the winsize values
// further down put rows before columns. The expected position counts cells from 1, column first.
struct SizeCase {
  const char* name;
  TerminalSize size;
  GraphicsMode mode;
  PixelArea sixelLimit;
  PixelArea expected;
  CellPosition at;
  friend void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
};

class PictureSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureSizeTest, FitsTheTerminalKeepingProportionsInTheMiddle) {
  const SizeCase& c = GetParam();
  const PixelArea area = PictureSize(c.size, c.mode, c.sixelLimit);
  EXPECT_EQ(area, c.expected) << c.name;
  // The position is worked out from the area just returned, not from the expected one, so a wrong
  // size can make the position fail as well.
  const CellPosition at = PicturePosition(c.size, c.mode, area);
  EXPECT_EQ(at.column, c.at.column) << c.name;
  EXPECT_EQ(at.row, c.at.row) << c.name;
}

// The limit that holds when the terminal names none.
constexpr PixelArea Xterm = DefaultSixelLimit;

// For "small sixel", 23 free rows of 16 give a height of 368, and 368 * 4 / 3 a width of 490. Left
// over are 640 - 490 = 150 pixels, half of that is 75, or 9 whole cells of 8, so the picture
// starts in column 10. Rows work alike: "narrow" has 58 * 16 - 240 = 688 spare pixels, half is 344
// or 21 cells, counted from row 2, which gives row 23. The "large screen" row shows that a kitty
// picture stops growing at 1280 x 960, though the sixel limit does not bind it.
INSTANTIATE_TEST_SUITE_P(
    Terminals, PictureSizeTest,
    ::testing::Values(
        // 80 x 25 cells of 8 x 16: the first row stays free, and for sixel
        // the last one too (368 of 400).
        SizeCase{"small sixel", {80, 25, 640, 400}, GraphicsMode::Sixel, Xterm, {490, 368}, {10, 2}},
        SizeCase{"small kitty", {80, 25, 640, 400}, GraphicsMode::Kitty, Xterm, {512, 384}, {9, 2}},
        SizeCase{"pixels unknown", {80, 25, 0, 0}, GraphicsMode::Sixel, Xterm, {490, 368}, {10, 2}},
        SizeCase{"nothing known", {0, 0, 0, 0}, GraphicsMode::Kitty, Xterm, {512, 384}, {9, 2}},
        SizeCase{"exactly fits", {80, 32, 640, 512}, GraphicsMode::Sixel, Xterm, {640, 480}, {1, 2}},
        SizeCase{"wide and low", {200, 20, 1600, 300}, GraphicsMode::Kitty, Xterm, {380, 285}, {77, 2}},
        SizeCase{"narrow", {40, 60, 320, 960}, GraphicsMode::Sixel, Xterm, {320, 240}, {1, 23}},
        SizeCase{"large screen", {240, 67, 3840, 2160}, GraphicsMode::Kitty, Xterm, {1280, 960}, {81, 20}},
        // xterm -fs 18 at 80 x 25 answers its limit to the sixel query:
        // 1120 x 840 would be dropped whole; 1000 x 750 stands in the middle
        // (60 pixels, 4 cells of 14, at the left; under the free first row).
        SizeCase{"xterm's limit", {80, 25, 1120, 840}, GraphicsMode::Sixel, {1000, 920}, {1000, 750}, {5, 2}},
        SizeCase{"no answer", {120, 40, 1440, 960}, GraphicsMode::Sixel, Xterm, {1000, 750}, {19, 5}},
        SizeCase{"a low limit", {120, 40, 1440, 960}, GraphicsMode::Sixel, {800, 300}, {400, 300}, {44, 14}},
        SizeCase{"kitty has none", {120, 40, 1440, 960}, GraphicsMode::Kitty, {800, 300}, {1248, 936}, {9, 2}}),
    testing::CaseName());

// The terminal in memory; every event goes into one log, so tests see the
// order of writes and hooks.
class MemoryTerminal : public GraphicsTerminal {
 public:
  // The log is held by reference and must outlive the terminal; the size is copied, so later
  // changes to the caller's value have no effect here.
  MemoryTerminal(std::vector<std::string>& log, TerminalSize size) : log_(log), size_(size) {}
  // One call makes one entry, so the entry counts in the tests also fix how many writes a picture
  // takes.
  void Write(std::string_view bytes) override { log_.emplace_back(bytes); }
  TerminalSize Size() override { return size_; }
  // The prefix tells a question from a plain write in the log. The empty answer plays a silent
  // terminal, so the picture has to be sized from what Size() says.
  std::string Ask(std::string_view query) override {
    log_.emplace_back("ask " + std::string(query));
    return "";
  }

 private:
  std::vector<std::string>& log_;
  TerminalSize size_;
};

// Keeps the log outside the service, so that it can be read after each call and takes entries from
// both the terminal and the hooks.
class GraphicsServiceTest : public ::testing::Test {
 protected:
  // Reads size_ at the time of the call, so a test that wants another terminal size has to assign
  // it before calling Make.
  GraphicsService& Make(GraphicsMode mode) {
    service_ = std::make_unique<GraphicsService>(mode, std::make_unique<MemoryTerminal>(log_, size_));
    // The hooks only note that they ran; the repaint callback handed to the first one is not used.
    service_->SetTextScreenHooks([this](GraphicsService::RepaintPicture) { log_.emplace_back("hide"); },
                                 [this] { log_.emplace_back("show"); });
    return *service_;
  }

  TerminalSize size_{80, 25, 640, 400};
  std::vector<std::string> log_;
  // Declared after log_ and therefore destroyed before it, as the terminal inside the service
  // holds a reference to the log.
  std::unique_ptr<GraphicsService> service_;
};

TEST_F(GraphicsServiceTest, SixelPictureGoesUpAfterTheTextIsHidden) {
  GraphicsService& service = Make(GraphicsMode::Sixel);
  // OpenGraphics returns a reference to the service's own canvas, so the assignment replaces the
  // drawing that ShowPicture will send.
  service.OpenGraphics() = SampleCanvas();
  EXPECT_TRUE(service.ShowPicture());
  ASSERT_EQ(log_.size(), 3u);
  EXPECT_EQ(log_[0], "hide");
  EXPECT_EQ(log_[1], "ask " + SixelSizeQuery()) << "the size and the limit, asked again for each picture";
  // 490 x 368 between the free first and last rows of 640 x 400.
  ASSERT_EQ(log_[2].rfind("\x1b[2;10H", 0), 0u) << "the picture stands in the middle";
  // ESC [ 2;10 H is seven bytes long; the sixel data starts right behind it.
  const auto picture = DecodeSixel(log_[2].substr(7));
  ASSERT_EQ(picture.error, "");
  // The expected pixels come from rendering the same canvas at the same size, so the loop below
  // tests encoding and sending, not the drawing itself.
  const PixelImage expected = RenderCanvas(service.Screen(), 490, 368);
  // The sizes must match before the loop, which takes its bounds from these numbers and not from
  // the decoded picture.
  ASSERT_EQ(picture.width, 490);
  ASSERT_EQ(picture.height, 368);
  for (int y = 0; y < 368; ++y) {
    // ASSERT leaves the test at the first wrong pixel; EXPECT could report up to 490 * 368 =
    // 180320 of them.
    for (int x = 0; x < 490; ++x) ASSERT_EQ(picture.At(x, y), expected.At(x, y)) << "(" << x << "," << y << ")";
  }
  service.CloseGraphics();
  // Repainting the text screen clears a sixel picture with it.
  EXPECT_EQ(log_.back(), "show");
  // Just one entry was added by closing: no separate delete command is sent for sixel.
  EXPECT_EQ(log_.size(), 4u);
}

TEST_F(GraphicsServiceTest, KittyPictureIsDeletedBeforeTheTextComesBack) {
  // Must come before Make, which copies the size into the terminal. Cells are then 10 x 20 pixels,
  // and 29 rows of 20 give the height of 580.
  size_ = {100, 30, 1000, 600};
  GraphicsService& service = Make(GraphicsMode::Kitty);
  service.OpenGraphics() = SampleCanvas();
  EXPECT_TRUE(service.ShowPicture());
  // Hide, picture, question: unlike sixel, nothing is asked before the picture goes out.
  ASSERT_EQ(log_.size(), 3u);
  // 773 x 580 under the free first row of 1000 x 600: 113 pixels, 11
  // cells of 10, at the left.
  ASSERT_EQ(log_[1].rfind("\x1b[2;12H", 0), 0u);
  const auto picture = DecodeKitty(log_[1].substr(7));
  ASSERT_EQ(picture.error, "");
  EXPECT_EQ(picture.width, 773);
  EXPECT_EQ(picture.height, 580);
  EXPECT_EQ(log_[2], "ask \x1b[c") << "what kitty says about the picture comes before the attributes";
  service.CloseGraphics();
  ASSERT_EQ(log_.size(), 5u);
  // The delete has to come before the text is shown again, because a kitty picture is not part of
  // the text and would otherwise stay on the screen.
  EXPECT_EQ(log_[3], KittyDeletePicture());
  EXPECT_EQ(log_[4], "show");
}

// The second opening returns the same object, reset in place, so a reference from the first
// opening stays usable but no longer shows the old drawing. Pixel (5, 5) lies on the diagonal
// drawn before; finding it black shows that the line is gone, and colour and thickness are back at
// their defaults too.
TEST_F(GraphicsServiceTest, OpeningGivesAFreshCanvas) {
  GraphicsService& service = Make(GraphicsMode::Sixel);
  Canvas& first = service.OpenGraphics();
  first.SetColor(ColorRed);
  first.SetLineThickness(ThickWidth);
  first.Line(0, 0, 10, 10);
  Canvas& second = service.OpenGraphics();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.Pixel(5, 5), ColorBlack);
  EXPECT_EQ(second.Color(), ColorWhite);
  EXPECT_EQ(second.LineThickness(), NormWidth);
}

// Closing calls the show hook even though the hide hook never ran, so a show hook has to cope with
// a text screen that was not hidden.
TEST_F(GraphicsServiceTest, WithoutAModeNothingIsSent) {
  GraphicsService& service = Make(GraphicsMode::None);
  service.OpenGraphics();
  service.ShowPicture();
  service.CloseGraphics();
  EXPECT_EQ(log_, std::vector<std::string>{"show"});
}

// Start-up against a scripted terminal on a pseudo-terminal.
struct StartCase {
  const char* name;
  const char* mirvoGraphics;
  const char* tmux;
  std::optional<std::string> reply;
  GraphicsMode mode;  // None: no service
  // Tells detection outside tmux apart from the other ways to a mode: the kitty request goes out
  // just there, not inside tmux and not when the variable names a mode.
  bool kittyQuerySent;
  friend void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }
};

class StartGraphicsServiceTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartGraphicsServiceTest, DetectsOrObeysTheEnvironment) {
  const StartCase& c = GetParam();
  // Both variables are set before the service starts, so the result does not hang on the shell
  // that runs the tests, which may itself be inside tmux.
  ScopedEnvironment graphics("MIRVO_GRAPHICS", c.mirvoGraphics);
  ScopedEnvironment tmux("TMUX", c.tmux);
  FakeTerminal terminal(c.reply);
  ASSERT_TRUE(terminal.Ready());
  const auto service = StartGraphicsService(terminal.Device(), terminal.Device());
  if (c.mode == GraphicsMode::None) {
    EXPECT_EQ(service, nullptr) << c.name;
  } else {
    // ASSERT, because the next line goes through the pointer.
    ASSERT_NE(service, nullptr) << c.name;
    EXPECT_EQ(service->Mode(), c.mode) << c.name;
  }
  const std::string sent = terminal.Received();
  // On failure the number of bytes is printed rather than the bytes, which are escape sequences
  // and would act on the terminal showing the test output.
  EXPECT_EQ(sent.find("\x1b_G") != std::string::npos, c.kittyQuerySent) << c.name << ": sent " << sent.size();
}

// The 4 after the first parameter is what announces sixel; the later tests build their replies on
// this string too.
const std::string Vt340 = "\x1b[?63;1;2;4;6;9;15;22c";
const std::string KittyReplies = "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c";

// The silent row still expects the kitty request, since it is sent before the wait runs out.
// "forced sixel" gets its mode from a terminal that never answers, and "forced kitty" against an
// answer without kitty support, so a named mode is not checked against the replies. An unknown
// value falls back to detection.
INSTANTIATE_TEST_SUITE_P(
    Terminals, StartGraphicsServiceTest,
    ::testing::Values(StartCase{"sixel", nullptr, nullptr, Vt340, GraphicsMode::Sixel, true},
                      StartCase{"kitty", nullptr, nullptr, KittyReplies, GraphicsMode::Kitty, true},
                      StartCase{"neither", nullptr, nullptr, "\x1b[?62;22c", GraphicsMode::None, true},
                      StartCase{"silent", nullptr, nullptr, std::nullopt, GraphicsMode::None, true},
                      // tmux: no kitty query, and a kitty reply would not count.
                      StartCase{"tmux", nullptr, "/tmp/tmux-0/default,1,0", "\x1b[?62;22c", GraphicsMode::None, false},
                      StartCase{"tmux with sixel", nullptr, "/tmp/t,1,0", Vt340, GraphicsMode::Sixel, false},
                      StartCase{"forced none", "none", nullptr, Vt340, GraphicsMode::None, false},
                      StartCase{"forced sixel", "sixel", nullptr, std::nullopt, GraphicsMode::Sixel, false},
                      StartCase{"forced kitty", "KITTY", nullptr, "\x1b[?62;22c", GraphicsMode::Kitty, false},
                      StartCase{"unknown value", "vga", nullptr, Vt340, GraphicsMode::Sixel, true}),
    testing::CaseName());

// Stricter than the "forced none" row above, which looks for the kitty request alone: here not one
// byte may be sent.
TEST(StartGraphicsService, ForcedNoneAsksTheTerminalNothing) {
  ScopedEnvironment graphics("MIRVO_GRAPHICS", "none");
  FakeTerminal terminal(Vt340);
  ASSERT_TRUE(terminal.Ready());
  EXPECT_EQ(StartGraphicsService(terminal.Device(), terminal.Device()), nullptr);
  EXPECT_EQ(terminal.Received(), "");
}

// The terminal tells its pixels only through ESC [ 14 t; the picture is
// then sized from the cells that reply implies.
TEST(StartGraphicsService, SizesThePictureFromTheReportedTextArea) {
  ScopedEnvironment graphics("MIRVO_GRAPHICS", nullptr);
  ScopedEnvironment tmux("TMUX", nullptr);
  // Rows come first in winsize, so this is 100 columns by 30 rows with the pixel fields left at 0.
  // The reply gives 800 x 480, hence cells of 8 x 16.
  FakeTerminal terminal("\x1b[4;480;800t" + Vt340, winsize{30, 100, 0, 0});
  ASSERT_TRUE(terminal.Ready());
  const auto service = StartGraphicsService(terminal.Device(), terminal.Device());
  ASSERT_NE(service, nullptr);
  // Received returns everything since the start each time, so the length of this first part is
  // needed below to cut it off.
  const std::string query = terminal.Received();
  service->OpenGraphics() = SampleCanvas();
  service->ShowPicture();
  const std::string sent = terminal.Received().substr(query.size());
  ASSERT_EQ(sent.rfind(SixelSizeQuery(), 0), 0u) << "asked again before the picture";
  const std::string picked = sent.substr(SixelSizeQuery().size());
  ASSERT_EQ(picked.substr(0, 7), "\x1b[2;13H") << "(800 - 597) / 2 = 101 pixels, 12 cells of 8";
  const auto picture = DecodeSixel(picked.substr(7));
  ASSERT_EQ(picture.error, "");
  // 800 x 480 in 30 rows; 28 rows of 16 pixels leave 448.
  EXPECT_EQ(picture.width, 597);
  EXPECT_EQ(picture.height, 448);
}

// xterm's answers on a pseudo-terminal, and the sixel picture that the
// plot then sends: within the limit xterm told (or 1000 x 1000 when it told
// none), as large as the text area allows at 4:3, and in its middle.
struct XtermCase {
  const char* name;
  // Put in front of the attributes answer, since that one ends the exchange and a limit behind it
  // could come too late to be read.
  std::string limitAnswer;  // before the attributes; empty: none
  winsize window;
  PixelArea limit;
  PixelArea picture;
  friend void PrintTo(const XtermCase& c, std::ostream* out) { *out << c.name; }
};

class XtermRepliesTest : public ::testing::TestWithParam<XtermCase> {};

// Follows one picture from the terminal's answers to the decoded pixels, then checks its place by
// working back from the cursor position to the margins on each side.
TEST_P(XtermRepliesTest, ThePictureStaysWithinTheLimitInTheMiddle) {
  const XtermCase& c = GetParam();
  ScopedEnvironment graphics("MIRVO_GRAPHICS", nullptr);
  ScopedEnvironment tmux("TMUX", nullptr);
  FakeTerminal terminal(c.limitAnswer + Vt340, c.window);
  ASSERT_TRUE(terminal.Ready());
  const auto service = StartGraphicsService(terminal.Device(), terminal.Device());
  ASSERT_NE(service, nullptr) << c.name;
  // The limit is already known after start-up, before a picture is asked for.
  EXPECT_EQ(service->SixelLimit(), c.limit) << c.name;
  const std::size_t asked = terminal.Received().size();
  service->OpenGraphics() = SampleCanvas();
  EXPECT_TRUE(service->ShowPicture()) << c.name;
  std::string sent = terminal.Received().substr(asked);
  ASSERT_EQ(sent.rfind(SixelSizeQuery(), 0), 0u) << c.name << ": asked again before the picture";
  sent.erase(0, SixelSizeQuery().size());

  // ESC [ row ; column H, then the picture.
  int row = 0;
  int column = 0;
  char final = 0;
  int length = 0;
  // The digits of the position vary between cases, so its length is measured: %n stores the number
  // of bytes read so far and is not counted in the result, which is therefore 3.
  ASSERT_EQ(std::sscanf(sent.c_str(), "\x1b[%d;%d%c%n", &row, &column, &final, &length), 3) << c.name;
  ASSERT_EQ(final, 'H') << c.name;
  const auto picture = DecodeSixel(sent.substr(static_cast<std::size_t>(length)));
  ASSERT_EQ(picture.error, "") << c.name;
  EXPECT_EQ(picture.width, c.picture.width) << c.name;
  EXPECT_EQ(picture.height, c.picture.height) << c.name;
  EXPECT_LE(picture.width, c.limit.width) << c.name;
  EXPECT_LE(picture.height, c.limit.height) << c.name;
  // Whole pixels cannot always meet 4:3: for 490 x 368 the products are 1470 and 1472. The
  // tolerance of 3 is one pixel of width.
  EXPECT_NEAR(picture.width * 3, picture.height * 4, 3) << c.name << ": 4:3 to within a pixel";

  // Centred to within a cell; the first and the last rows stay free.
  const int cellWidth = c.window.ws_xpixel / c.window.ws_col;
  // Integer division, so 840 / 25 gives 33 and not 33.6; the margins below are measured in these
  // whole cells.
  const int cellHeight = c.window.ws_ypixel / c.window.ws_row;
  // Columns count from 1. For the "limit" case column 5 gives 4 * 14 = 56 pixels at the left and
  // 1120 - 56 - 1000 = 64 at the right, well within two cells.
  const int left = (column - 1) * cellWidth;
  const int right = c.window.ws_xpixel - left - picture.width;
  EXPECT_GE(right, 0) << c.name;
  EXPECT_LE(std::abs(left - right), 2 * cellWidth) << c.name << ": left " << left << ", right " << right;
  EXPECT_GE(row, 2) << c.name;
  // Row 2 is the first one a picture may use, so it stands for a top margin of 0.
  const int top = (row - 2) * cellHeight;
  const int bottom = cellHeight * (c.window.ws_row - 2) - top - picture.height;
  // A negative value would mean that the picture reaches into the last row; for "limit" it is 33 *
  // 23 - 0 - 750 = 9.
  EXPECT_GE(bottom, 0) << c.name;
  EXPECT_LE(std::abs(top - bottom), 2 * cellHeight) << c.name << ": top " << top << ", bottom " << bottom;
}

// In "limit" the free rows would allow 759 * 4 / 3 = 1012 pixels of width, so the limit of 1000
// decides. In "a small window" the limit is larger than the window, and the 23 free rows of 16
// decide. An error status leaves the default limit in place, just like no answer.
INSTANTIATE_TEST_SUITE_P(
    Terminals, XtermRepliesTest,
    ::testing::Values(
        // xterm -ti vt340 -fs 18: 80 x 25 cells of 14 x 33.6 pixels.
        XtermCase{"limit", "\x1b[?2;0;1000;920S", winsize{25, 80, 1120, 840}, {1000, 920}, {1000, 750}},
        XtermCase{"no answer", "", winsize{40, 120, 1440, 960}, DefaultSixelLimit, {1000, 750}},
        XtermCase{"error", "\x1b[?2;3;0S", winsize{40, 120, 1440, 960}, DefaultSixelLimit, {1000, 750}},
        XtermCase{"a small limit", "\x1b[?2;0;640;480S", winsize{40, 120, 1440, 960}, {640, 480}, {640, 480}},
        XtermCase{"a small window", "\x1b[?2;0;1000;1000S", winsize{25, 80, 640, 400}, {1000, 1000}, {490, 368}}),
    testing::CaseName());

}  // namespace
}  // namespace mirvo

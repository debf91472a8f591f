#include "platform/graphics/graphics_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

struct SizeCase {
  const char* name;
  TerminalSize size;
  GraphicsMode mode;
  PixelArea expected;
  friend void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
};

class PictureSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureSizeTest, FitsTheTerminalKeepingProportions) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(PictureSize(c.size, c.mode), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PictureSizeTest,
    ::testing::Values(
        // 80 x 25 cells of 8 x 16: sixel keeps the last row free (384 of 400).
        SizeCase{"small sixel", {80, 25, 640, 400}, GraphicsMode::Sixel, {512, 384}},
        SizeCase{"small kitty", {80, 25, 640, 400}, GraphicsMode::Kitty, {533, 400}},
        SizeCase{"pixels unknown", {80, 25, 0, 0}, GraphicsMode::Sixel, {512, 384}},
        SizeCase{"nothing known", {0, 0, 0, 0}, GraphicsMode::Kitty, {533, 400}},
        SizeCase{"exactly fits", {80, 31, 640, 496}, GraphicsMode::Sixel, {640, 480}},
        SizeCase{"wide and low", {200, 20, 1600, 300}, GraphicsMode::Kitty, {400, 300}},
        SizeCase{"narrow", {40, 60, 320, 960}, GraphicsMode::Sixel, {320, 240}},
        SizeCase{"large screen", {240, 67, 3840, 2160}, GraphicsMode::Kitty, {1280, 960}}),
    testing::CaseName());

// The terminal in memory; every event goes into one log, so tests see the
// order of writes and hooks.
class MemoryTerminal : public GraphicsTerminal {
 public:
  MemoryTerminal(std::vector<std::string>& log, TerminalSize size) : log_(log), size_(size) {}
  void Write(std::string_view bytes) override { log_.emplace_back(bytes); }
  TerminalSize Size() override { return size_; }

 private:
  std::vector<std::string>& log_;
  TerminalSize size_;
};

class GraphicsServiceTest : public ::testing::Test {
 protected:
  GraphicsService& Make(GraphicsMode mode) {
    service_ = std::make_unique<GraphicsService>(mode, std::make_unique<MemoryTerminal>(log_, size_));
    service_->SetTextScreenHooks([this] { log_.emplace_back("flush"); }, [this] { log_.emplace_back("redraw"); });
    return *service_;
  }

  TerminalSize size_{80, 25, 640, 400};
  std::vector<std::string> log_;
  std::unique_ptr<GraphicsService> service_;
};

TEST_F(GraphicsServiceTest, SixelPictureGoesUpAfterTheTextIsFlushed) {
  GraphicsService& service = Make(GraphicsMode::Sixel);
  service.OpenGraphics() = SampleCanvas();
  service.ShowPicture();
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0], "flush");
  ASSERT_EQ(log_[1].rfind("\x1b[H", 0), 0u) << "the picture starts at the top-left corner";
  const auto picture = DecodeSixel(log_[1].substr(3));
  ASSERT_EQ(picture.error, "");
  const PixelImage expected = ScaleCanvas(service.Screen(), 512, 384);
  ASSERT_EQ(picture.width, 512);
  ASSERT_EQ(picture.height, 384);
  for (int y = 0; y < 384; ++y) {
    for (int x = 0; x < 512; ++x) ASSERT_EQ(picture.At(x, y), expected.At(x, y)) << "(" << x << "," << y << ")";
  }
  service.CloseGraphics();
  // Repainting the text screen clears a sixel picture with it.
  EXPECT_EQ(log_.back(), "redraw");
  EXPECT_EQ(log_.size(), 3u);
}

TEST_F(GraphicsServiceTest, KittyPictureIsDeletedBeforeTheTextComesBack) {
  size_ = {100, 30, 1000, 600};
  GraphicsService& service = Make(GraphicsMode::Kitty);
  service.OpenGraphics() = SampleCanvas();
  service.ShowPicture();
  ASSERT_EQ(log_.size(), 2u);
  ASSERT_EQ(log_[1].rfind("\x1b[H", 0), 0u);
  const auto picture = DecodeKitty(log_[1].substr(3));
  ASSERT_EQ(picture.error, "");
  EXPECT_EQ(picture.width, 800);
  EXPECT_EQ(picture.height, 600);
  service.CloseGraphics();
  ASSERT_EQ(log_.size(), 4u);
  EXPECT_EQ(log_[2], KittyDeletePicture());
  EXPECT_EQ(log_[3], "redraw");
}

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

TEST_F(GraphicsServiceTest, WithoutAModeNothingIsSent) {
  GraphicsService& service = Make(GraphicsMode::None);
  service.OpenGraphics();
  service.ShowPicture();
  service.CloseGraphics();
  EXPECT_EQ(log_, std::vector<std::string>{"redraw"});
}

// Start-up against a scripted terminal on a pseudo-terminal.
struct StartCase {
  const char* name;
  const char* mirvoGraphics;
  const char* tmux;
  std::optional<std::string> reply;
  GraphicsMode mode;  // None: no service
  bool kittyQuerySent;
  friend void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }
};

class StartGraphicsServiceTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartGraphicsServiceTest, DetectsOrObeysTheEnvironment) {
  const StartCase& c = GetParam();
  ScopedEnvironment graphics("MIRVO_GRAPHICS", c.mirvoGraphics);
  ScopedEnvironment tmux("TMUX", c.tmux);
  FakeTerminal terminal(c.reply);
  ASSERT_TRUE(terminal.Ready());
  const auto service = StartGraphicsService(terminal.Device(), terminal.Device());
  if (c.mode == GraphicsMode::None) {
    EXPECT_EQ(service, nullptr) << c.name;
  } else {
    ASSERT_NE(service, nullptr) << c.name;
    EXPECT_EQ(service->Mode(), c.mode) << c.name;
  }
  const std::string sent = terminal.Received();
  EXPECT_EQ(sent.find("\x1b_G") != std::string::npos, c.kittyQuerySent) << c.name << ": sent " << sent.size();
}

const std::string Vt340 = "\x1b[?63;1;2;4;6;9;15;22c";
const std::string KittyReplies = "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c";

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
  FakeTerminal terminal("\x1b[4;480;800t" + Vt340, winsize{30, 100, 0, 0});
  ASSERT_TRUE(terminal.Ready());
  const auto service = StartGraphicsService(terminal.Device(), terminal.Device());
  ASSERT_NE(service, nullptr);
  const std::string query = terminal.Received();
  service->OpenGraphics() = SampleCanvas();
  service->ShowPicture();
  const std::string sent = terminal.Received();
  ASSERT_GT(sent.size(), query.size() + 3);
  ASSERT_EQ(sent.substr(query.size(), 3), "\x1b[H");
  const auto picture = DecodeSixel(sent.substr(query.size() + 3));
  ASSERT_EQ(picture.error, "");
  // 800 x 480 in 30 rows; 29 rows of 16 pixels leave 464.
  EXPECT_EQ(picture.width, 618);
  EXPECT_EQ(picture.height, 464);
}

}  // namespace
}  // namespace mirvo

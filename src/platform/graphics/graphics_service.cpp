#include "platform/graphics/graphics_service.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/graphics/kitty_encoder.h"
#include "platform/graphics/sixel_encoder.h"

namespace mirvo {
namespace {

// The usual cell of a text terminal, and the screen the program asks for.
constexpr int DefaultCellWidth = 8;
constexpr int DefaultCellHeight = 16;
constexpr int DefaultColumns = 80;
constexpr int DefaultRows = 25;
constexpr int MaxEnlargement = 2;

// Moves the cursor to the top-left corner, where the picture starts.
constexpr std::string_view CursorHome = "\x1b[H";

class FdGraphicsTerminal : public GraphicsTerminal {
 public:
  FdGraphicsTerminal(int fd, PixelArea startArea, int startColumns, int startRows)
      : fd_(fd), startArea_(startArea), startColumns_(startColumns), startRows_(startRows) {}

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;  // the terminal is gone; the text screen's backend reports that
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  TerminalSize Size() override {
    TerminalSize size;
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0) {
      size.columns = ws.ws_col;
      size.rows = ws.ws_row;
      size.width = ws.ws_xpixel;
      size.height = ws.ws_ypixel;
    }
    if ((size.width == 0 || size.height == 0) && startArea_.width > 0 && startColumns_ > 0 && startRows_ > 0) {
      // The cells keep their size when the window changes.
      const int columns = size.columns > 0 ? size.columns : startColumns_;
      const int rows = size.rows > 0 ? size.rows : startRows_;
      size.width = startArea_.width / startColumns_ * columns;
      size.height = startArea_.height / startRows_ * rows;
    }
    return size;
  }

 private:
  int fd_;
  PixelArea startArea_;
  int startColumns_;
  int startRows_;
};

}  // namespace

PixelArea PictureSize(const TerminalSize& size, GraphicsMode mode) {
  const int columns = size.columns > 0 ? size.columns : DefaultColumns;
  const int rows = size.rows > 0 ? size.rows : DefaultRows;
  const bool known = size.width > 0 && size.height > 0;
  const int width = known ? size.width : columns * DefaultCellWidth;
  int height = known ? size.height : rows * DefaultCellHeight;
  if (mode == GraphicsMode::Sixel && rows > 1) height = height / rows * (rows - 1);

  PixelArea area;
  area.width = std::min(width, MaxEnlargement * CanvasWidth);
  area.height = area.width * CanvasHeight / CanvasWidth;
  if (area.height > height) {
    area.height = std::min(height, MaxEnlargement * CanvasHeight);
    area.width = area.height * CanvasWidth / CanvasHeight;
  }
  area.width = std::max(area.width, 1);
  area.height = std::max(area.height, 1);
  return area;
}

GraphicsService::GraphicsService(GraphicsMode mode, std::unique_ptr<GraphicsTerminal> terminal)
    : mode_(mode), terminal_(std::move(terminal)) {}

void GraphicsService::SetTextScreenHooks(std::function<void()> flushText, std::function<void()> redrawText) {
  flushText_ = std::move(flushText);
  redrawText_ = std::move(redrawText);
}

Canvas& GraphicsService::OpenGraphics() {
  canvas_.Reset();
  return canvas_;
}

void GraphicsService::ShowPicture() {
  if (mode_ == GraphicsMode::None || terminal_ == nullptr) return;
  if (flushText_) flushText_();
  const PixelArea area = PictureSize(terminal_->Size(), mode_);
  const PixelImage image = ScaleCanvas(canvas_, area.width, area.height);
  std::string out(CursorHome);
  out += mode_ == GraphicsMode::Kitty ? EncodeKitty(image) : EncodeSixel(image);
  terminal_->Write(out);
  shown_ = true;
}

void GraphicsService::CloseGraphics() {
  if (shown_ && mode_ == GraphicsMode::Kitty && terminal_ != nullptr) terminal_->Write(KittyDeletePicture());
  shown_ = false;
  if (redrawText_) redrawText_();
}

std::unique_ptr<GraphicsTerminal> MakeFdGraphicsTerminal(int outFd, PixelArea startArea, int startColumns,
                                                         int startRows) {
  return std::make_unique<FdGraphicsTerminal>(outFd, startArea, startColumns, startRows);
}

std::unique_ptr<GraphicsService> StartGraphicsService(int inFd, int outFd) {
  const std::optional<GraphicsMode> forced = GraphicsOverride(std::getenv("MIRVO_GRAPHICS"));
  if (forced == GraphicsMode::None) return nullptr;
  const bool insideTmux = std::getenv("TMUX") != nullptr;

  // With the mode forced only the pixel size is asked; the attributes
  // request stays, as it closes the replies.
  const std::string query = forced ? std::string("\x1b[14t\x1b[c") : GraphicsQuery(insideTmux);
  const std::string replies = ReadTerminalReplies(inFd, outFd, query, GraphicsQueryTimeoutMs);
  const GraphicsMode mode = forced ? *forced : DecideGraphicsMode(replies, insideTmux);
  if (mode == GraphicsMode::None) return nullptr;

  winsize ws{};
  int columns = 0;
  int rows = 0;
  if (ioctl(outFd, TIOCGWINSZ, &ws) == 0) {
    columns = ws.ws_col;
    rows = ws.ws_row;
  }
  const PixelArea area = RepliesTextArea(replies).value_or(PixelArea{});
  return std::make_unique<GraphicsService>(mode, MakeFdGraphicsTerminal(outFd, area, columns, rows));
}

}  // namespace mirvo

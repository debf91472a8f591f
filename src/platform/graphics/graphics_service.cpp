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
#include "platform/text_output.h"

namespace mirvo {
namespace {

// The usual cell of a text terminal, and the screen the program asks for.
constexpr int DefaultCellWidth = 8;
constexpr int DefaultCellHeight = 16;
constexpr int DefaultColumns = 80;
constexpr int DefaultRows = 25;
constexpr int MaxEnlargement = 2;

// Asked after a picture, this answer closes whatever the terminal says
// about it.
constexpr std::string_view DeviceAttributesRequest = "\x1b[c";

// The text area in pixels as PictureSize counts it: the terminal's own
// figures, or cells of the usual size.
struct Area {
  int columns;
  int rows;
  int width;
  int height;
  int cellWidth;
  int cellHeight;
  int top;           // the pixel row where the picture's area starts
  int usableHeight;  // without the rows kept free
};

Area AreaOf(const TerminalSize& size, GraphicsMode mode) {
  Area a{};
  a.columns = size.columns > 0 ? size.columns : DefaultColumns;
  a.rows = size.rows > 0 ? size.rows : DefaultRows;
  const bool known = size.width > 0 && size.height > 0;
  a.width = known ? size.width : a.columns * DefaultCellWidth;
  a.height = known ? size.height : a.rows * DefaultCellHeight;
  a.cellWidth = std::max(1, a.width / a.columns);
  a.cellHeight = std::max(1, a.height / a.rows);
  // The first row stays free, so that the picture never touches the top
  // edge, and for sixel the last one too.
  const int freeRows = std::min(a.rows - 1, mode == GraphicsMode::Sixel ? 2 : 1);
  a.top = freeRows > 0 ? a.cellHeight : 0;
  a.usableHeight = a.height / a.rows * (a.rows - freeRows);
  return a;
}

class FdGraphicsTerminal : public GraphicsTerminal {
 public:
  FdGraphicsTerminal(int inFd, int outFd, PixelArea startArea, int startColumns, int startRows)
      : inFd_(inFd), fd_(outFd), startArea_(startArea), startColumns_(startColumns), startRows_(startRows) {}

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

  std::string Ask(std::string_view query) override {
    return ReadTerminalReplies(inFd_, fd_, query, GraphicsQueryTimeoutMs);
  }

 private:
  int inFd_;
  int fd_;
  PixelArea startArea_;
  int startColumns_;
  int startRows_;
};

}  // namespace

PixelArea PictureSize(const TerminalSize& size, GraphicsMode mode, PixelArea sixelLimit) {
  const Area a = AreaOf(size, mode);
  int mostWidth = MaxEnlargement * CanvasWidth;
  int mostHeight = MaxEnlargement * CanvasHeight;
  if (mode == GraphicsMode::Sixel) {
    mostWidth = std::min(mostWidth, sixelLimit.width);
    mostHeight = std::min(mostHeight, sixelLimit.height);
  }
  PixelArea area;
  area.width = std::min(a.width, mostWidth);
  area.height = area.width * CanvasHeight / CanvasWidth;
  if (area.height > std::min(a.usableHeight, mostHeight)) {
    area.height = std::min(a.usableHeight, mostHeight);
    area.width = area.height * CanvasWidth / CanvasHeight;
  }
  area.width = std::max(area.width, 1);
  area.height = std::max(area.height, 1);
  return area;
}

CellPosition PicturePosition(const TerminalSize& size, GraphicsMode mode, PixelArea picture) {
  const Area a = AreaOf(size, mode);
  // Rounded down, so the picture never reaches past the area's last cell.
  CellPosition p;
  p.column = std::max(0, (a.width - picture.width) / 2) / a.cellWidth + 1;
  p.row = (a.top + std::max(0, (a.usableHeight - picture.height) / 2)) / a.cellHeight + 1;
  return p;
}

GraphicsService::GraphicsService(GraphicsMode mode, std::unique_ptr<GraphicsTerminal> terminal, PixelArea sixelLimit)
    : mode_(mode), terminal_(std::move(terminal)), sixelLimit_(sixelLimit) {}

void GraphicsService::SetTextScreenHooks(std::function<void(RepaintPicture)> hideText, std::function<void()> showText) {
  hideText_ = std::move(hideText);
  showText_ = std::move(showText);
}

Canvas& GraphicsService::OpenGraphics() {
  canvas_.Reset();
  return canvas_;
}

bool GraphicsService::ShowPicture() {
  if (mode_ == GraphicsMode::None || terminal_ == nullptr) return true;
  if (hideText_) hideText_([this] { SendPicture(false); });
  SendPicture(true);
  return !refused_;
}

void GraphicsService::SendPicture(bool askForErrors) {
  TerminalSize size = terminal_->Size();
  if (mode_ == GraphicsMode::Sixel) {
    // xterm's limit follows its window, so it is asked again for every
    // picture, with the text area's pixels, which a resize changes.
    const std::string replies = terminal_->Ask(SixelSizeQuery());
    if (const std::optional<PixelArea> limit = RepliesSixelLimit(replies)) sixelLimit_ = *limit;
    if (const std::optional<PixelArea> area = RepliesTextArea(replies)) {
      size.width = area->width;
      size.height = area->height;
    }
  }
  const PixelArea area = PictureSize(size, mode_, sixelLimit_);
  const CellPosition at = PicturePosition(size, mode_, area);
  const PixelImage image = RenderCanvas(canvas_, area.width, area.height);
  std::string out;
  // A picture sent again at a new size replaces the old one.
  if (shown_ && mode_ == GraphicsMode::Kitty) out += KittyDeletePicture();
  out += "\x1b[" + FormatInt(at.row) + ";" + FormatInt(at.column) + "H";
  if (mode_ == GraphicsMode::Kitty) {
    // Kitty says why it cannot show a picture; its answer comes before the
    // answer to the attributes request sent after it.
    out += EncodeKitty(image, KittyFormat::Rgb24, askForErrors ? KittyReplies::ErrorsOnly : KittyReplies::None);
    if (askForErrors) {
      terminal_->Write(out);
      refused_ = RepliesRefuseImage(terminal_->Ask(DeviceAttributesRequest), KittyImageId);
      shown_ = true;
      return;
    }
  } else {
    out += EncodeSixel(image);
  }
  terminal_->Write(out);
  shown_ = true;
}

void GraphicsService::CloseGraphics() {
  if (shown_ && mode_ == GraphicsMode::Kitty && terminal_ != nullptr) terminal_->Write(KittyDeletePicture());
  shown_ = false;
  refused_ = false;
  if (showText_) showText_();
}

std::unique_ptr<GraphicsTerminal> MakeFdGraphicsTerminal(int inFd, int outFd, PixelArea startArea, int startColumns,
                                                         int startRows) {
  return std::make_unique<FdGraphicsTerminal>(inFd, outFd, startArea, startColumns, startRows);
}

std::unique_ptr<GraphicsService> StartGraphicsService(int inFd, int outFd) {
  const std::optional<GraphicsMode> forced = GraphicsOverride(std::getenv("MIRVO_GRAPHICS"));
  if (forced == GraphicsMode::None) return nullptr;
  const bool insideTmux = std::getenv("TMUX") != nullptr;

  // With the mode forced only the pixel size is asked; the attributes
  // request stays, as it closes the replies.
  const std::string query = forced ? SixelSizeQuery() : GraphicsQuery(insideTmux);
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
  return std::make_unique<GraphicsService>(mode, MakeFdGraphicsTerminal(inFd, outFd, area, columns, rows),
                                           RepliesSixelLimit(replies).value_or(DefaultSixelLimit));
}

}  // namespace mirvo

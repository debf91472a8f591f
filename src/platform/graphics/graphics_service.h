#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/graphics/canvas.h"
#include "platform/graphics/graphics_detect.h"

namespace mirvo {

// The terminal's size now: cells, and the text area in pixels (0 when the
// terminal does not tell).
struct TerminalSize {
  int columns = 0;
  int rows = 0;
  int width = 0;
  int height = 0;
};

// Where the pictures go: the real terminal, or memory in tests.
class GraphicsTerminal {
 public:
  virtual ~GraphicsTerminal() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual TerminalSize Size() = 0;
  // Sends the query and gives what the terminal answered, up to the answer
  // to a device attributes request at its end or a short time-out.
  virtual std::string Ask(std::string_view query) = 0;
};

// The largest sixel image shown when the terminal does not tell its limit:
// xterm's default maxGraphicSize.
inline constexpr PixelArea DefaultSixelLimit{1000, 1000};

// The size the canvas is shown at: as large as fits the terminal's text
// area, 4:3 like the canvas, at most twice the canvas's size, which keeps
// the data small on very large screens, and for sixel within the
// terminal's largest sixel image (sixelLimit). The first text row stays
// free, so the picture keeps off the top edge, and a sixel picture also
// leaves the last one free, because the cursor goes to the row under the
// picture and on the last row that would scroll the screen. An unknown pixel size
// counts cells of 8 x 16 pixels; an unknown cell count an 80 x 25 screen.
PixelArea PictureSize(const TerminalSize& size, GraphicsMode mode, PixelArea sixelLimit = DefaultSixelLimit);

// The text cell (1-based column and row) where a picture of `picture`
// starts so that it stands in the middle of the area PictureSize fitted it
// into; pictures start at a cell's corner, so it is centred to within a
// cell.
struct CellPosition {
  int column = 1;
  int row = 1;
  friend bool operator==(const CellPosition&, const CellPosition&) = default;
};
CellPosition PicturePosition(const TerminalSize& size, GraphicsMode mode, PixelArea picture);

// The graphics screen of the plot: a 640 x 480 canvas that is drawn in
// memory and shown on the terminal as a picture in the middle of the
// otherwise blank terminal, until it is closed again.
class GraphicsService {
 public:
  GraphicsService(GraphicsMode mode, std::unique_ptr<GraphicsTerminal> terminal,
                  PixelArea sixelLimit = DefaultSixelLimit);

  GraphicsMode Mode() const { return mode_; }
  PixelArea SixelLimit() const { return sixelLimit_; }
  // The terminal itself, for a picture shown at the cursor in the shell
  // rather than on the graphics screen; null when there is none.
  GraphicsTerminal* Terminal() { return terminal_.get(); }

  // The text screen's backend owns what the terminal shows. Before the
  // picture goes up, hideText blanks the terminal, hides the text cursor
  // and holds the text back until showText; while it does, a change of the
  // terminal's size calls the function it was handed, which sends the
  // picture again at the new size. showText repaints the whole text screen
  // from scratch, which also wipes a sixel picture. Either may be empty.
  using RepaintPicture = std::function<void()>;
  void SetTextScreenHooks(std::function<void(RepaintPicture)> hideText, std::function<void()> showText);

  // Opening the graphics screen: the canvas comes back to its defaults
  // (black, drawing colour white, thin solid lines) and is returned for
  // drawing.
  Canvas& OpenGraphics();
  Canvas& Screen() { return canvas_; }
  const Canvas& Screen() const { return canvas_; }

  // Sends the canvas to the terminal, drawn at PictureSize and placed at
  // PicturePosition. For sixel the terminal is first asked again for its
  // pixel size and its sixel limit (SixelSizeQuery), which xterm ties to
  // its window: so a picture sent again after a resize fits the new size.
  // False when the terminal answered that it cannot show it (kitty reports
  // its errors; sixel terminals stay silent).
  bool ShowPicture();
  // Removes the picture and lets the text screen come back as it was.
  void CloseGraphics();

 private:
  void SendPicture(bool askForErrors);

  GraphicsMode mode_;
  std::unique_ptr<GraphicsTerminal> terminal_;
  PixelArea sixelLimit_;
  std::function<void(RepaintPicture)> hideText_;
  std::function<void()> showText_;
  Canvas canvas_;
  bool shown_ = false;
  bool refused_ = false;
};

// The terminal on file descriptors inFd and outFd. Its pixel size is asked
// with TIOCGWINSZ; when that gives no pixels, the text area reported at
// start-up (startArea, for startColumns x startRows cells) gives the cell
// size.
std::unique_ptr<GraphicsTerminal> MakeFdGraphicsTerminal(int inFd, int outFd, PixelArea startArea, int startColumns,
                                                         int startRows);

// Detection at program start, before the screen reads keys: MIRVO_GRAPHICS
// decides when it is set to a mode (asking the terminal only for its pixel
// size), otherwise the terminal's replies on inFd/outFd do; TMUX set means
// inside tmux. Null when there are no pixel graphics.
std::unique_ptr<GraphicsService> StartGraphicsService(int inFd = 0, int outFd = 1);

}  // namespace mirvo

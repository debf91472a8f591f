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
};

// The size the canvas is shown at: as large as fits the terminal's text
// area, 4:3 like the canvas, and at most twice the canvas's size, which
// keeps the data small on very large screens. A sixel picture leaves the
// last text row free, because the cursor goes to the row under the picture
// and on the last row that would scroll the screen. An unknown pixel size
// counts cells of 8 x 16 pixels; an unknown cell count an 80 x 25 screen.
PixelArea PictureSize(const TerminalSize& size, GraphicsMode mode);

// The graphics screen of the plot: a 640 x 480 canvas that is drawn in
// memory and shown on the terminal as a picture over the text screen,
// from the terminal's top-left corner, until it is closed again.
class GraphicsService {
 public:
  GraphicsService(GraphicsMode mode, std::unique_ptr<GraphicsTerminal> terminal);

  GraphicsMode Mode() const { return mode_; }

  // The text screen's backend owns what the terminal shows. Before the
  // picture goes up, flushText brings the terminal up to date with the text
  // screen (pending output drawn later would paint over the picture);
  // after it, redrawText repaints the whole text screen from scratch, which
  // also wipes a sixel picture. Either may be empty.
  void SetTextScreenHooks(std::function<void()> flushText, std::function<void()> redrawText);

  // Opening the graphics screen: the canvas comes back to its defaults
  // (black, drawing colour white, thin solid lines) and is returned for
  // drawing.
  Canvas& OpenGraphics();
  Canvas& Screen() { return canvas_; }
  const Canvas& Screen() const { return canvas_; }

  // Sends the canvas to the terminal, scaled to PictureSize.
  void ShowPicture();
  // Removes the picture and lets the text screen come back as it was.
  void CloseGraphics();

 private:
  GraphicsMode mode_;
  std::unique_ptr<GraphicsTerminal> terminal_;
  std::function<void()> flushText_;
  std::function<void()> redrawText_;
  Canvas canvas_;
  bool shown_ = false;
};

// The terminal on file descriptor outFd. Its pixel size is asked with
// TIOCGWINSZ; when that gives no pixels, the text area reported at start-up
// (startArea, for startColumns x startRows cells) gives the cell size.
std::unique_ptr<GraphicsTerminal> MakeFdGraphicsTerminal(int outFd, PixelArea startArea, int startColumns,
                                                         int startRows);

// Detection at program start, before the screen reads keys: MIRVO_GRAPHICS
// decides when it is set to a mode (asking the terminal only for its pixel
// size), otherwise the terminal's replies on inFd/outFd do; TMUX set means
// inside tmux. Null when there are no pixel graphics.
std::unique_ptr<GraphicsService> StartGraphicsService(int inFd = 0, int outFd = 1);

}  // namespace mirvo

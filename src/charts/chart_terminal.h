#pragma once

#include <string>

#include "platform/graphics/canvas.h"
#include "platform/graphics/graphics_detect.h"
#include "platform/graphics/graphics_service.h"
#include "charts/chart_drawing.h"
#include "charts/chart_layout.h"

namespace mirvo {

// What the terminal allows a picture: its text area's width and height in
// pixels (0 when it does not tell) and the largest graphic it shows
// (xterm drops a larger sixel picture without a word; 1000 x 1000 unless it
// says otherwise).
struct TerminalPictureLimits {
  int terminalWidth = 0;
  int terminalHeight = 0;
  int maxWidth = 1000;
  int maxHeight = 1000;
  int rows = 0;  // text rows of the terminal; 0 when not known
};

// The limits of a terminal of this size whose largest graphic is
// `largestGraphic` (what it answered to SixelLimitQuery, or
// DefaultSixelLimit); a size without pixels leaves the width and height
// unknown.
TerminalPictureLimits PictureLimitsOf(const TerminalSize& size, PixelArea largestGraphic);

// Width under which a picture's text would be too small to read, used when
// the terminal does not give its width.
inline constexpr int FallbackPictureWidth = 800;

// The picture's size in pixels: the terminal's width, or the fallback, and
// the chart's own proportions, shrunk to the largest graphic and to the
// terminal's height less two text rows where that is known (the prompt and
// the line typed after it stay on the screen; two rows of at most 32
// pixels when the row count is not known), never below one pixel.
PixelArea TerminalPictureSize(const ChartSize& proportions, const TerminalPictureLimits& limits);

// The size at which `panels` are laid out for the terminal, `columns` to a
// row (0: up to three): the picture's own size, so that it is drawn pixel
// for pixel and no text is smaller than the layout's smallest (9 pixels).
ChartSize TerminalLayoutSize(std::size_t panels, std::size_t columns, const TerminalPictureLimits& limits);

// The colours of an image reduced to at most `colours` (up to 256) for the
// encoders: the most frequent colours of a 32-level-per-channel histogram,
// each pixel then given the nearest of them. Pixels that are not opaque
// are first laid on white, the background of every chart.
PixelImage QuantiseImage(const RgbaImage& image, int colours = 256);

// The escape sequence that shows the image at the cursor in the given mode
// (sixel or kitty), followed by a carriage return: xterm and kitty leave
// the cursor on the row under the picture, so the shell's prompt comes
// back there, at its start, and the command line above the picture stays
// on a screen of the picture's rows and two more. A kitty picture goes
// without a number, so that it stays when the next one comes. Empty for
// GraphicsMode::None.
std::string EncodeTerminalPicture(const RgbaImage& image, GraphicsMode mode);

}  // namespace mirvo

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo {

inline constexpr int CanvasWidth = 640;
inline constexpr int CanvasHeight = 480;
inline constexpr int FontCellSize = 8;  // the text font is 8 x 8 pixels per character

// Colour numbers of the standard 16-colour palette.
inline constexpr int ColorBlack = 0;
inline constexpr int ColorGreen = 2;
inline constexpr int ColorRed = 4;
inline constexpr int ColorLightBlue = 9;
inline constexpr int ColorWhite = 15;

// Coordinates and radii beyond this are taken as this (keeping the sign).
inline constexpr int MaxCoordinate = 32767;

inline constexpr int NormWidth = 1;  // line thickness, pixels
inline constexpr int ThickWidth = 3;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The red, green and blue of a palette colour 0..15 (the usual VGA values:
// 0x00, 0x55, 0xAA and 0xFF per channel, brown as 0xAA5500).
Rgb PaletteColor(int color);

// The 8 rows of a character's glyph, top row first; bit 7 is the leftmost
// column. Printable ASCII (32..126) has glyphs; every other byte is blank.
const std::array<std::uint8_t, FontCellSize>& FontGlyph(unsigned char c);

// A 640 x 480 picture of 16-colour pixels held in memory, with the drawing
// operations of the plot. Pixel (0, 0) is the top-left corner, x grows to
// the right and y downward. Pixel rules:
// - Every operation clips: pixels outside the canvas are left out, nothing
//   else changes. Coordinates are first limited to +-MaxCoordinate.
// - Line: the pixels of Bresenham's algorithm stepping from the first point
//   to the second, both end points included, in the drawing colour. With
//   thickness 3 it is three such lines side by side, the given one and its
//   copies one pixel to either side across its main direction: shifted up
//   and down for a line more horizontal than vertical (|dx| > |dy|),
//   otherwise shifted left and right.
// - Circle: the midpoint algorithm with a 1:1 aspect, one pixel wide in the
//   drawing colour, whatever the line thickness; radius 0 is the centre
//   alone, a negative radius draws nothing.
// - Pie slice: only the full slice (0 to 360 degrees) is needed, so it is
//   the disc: every pixel on a row between the circle's leftmost and
//   rightmost pixel of that row in the fill colour, then the circle on top
//   in the drawing colour. A full slice's two radii lie inside the disc and
//   add nothing.
// - Bar: the filled rectangle between two corners, both included, in the
//   fill colour, without outline.
// - Text: each character's 8 x 8 glyph with its top-left pixel at the given
//   point, set bits in the drawing colour and clear bits left untouched;
//   each character moves the next one 8 pixels to the right.
// After construction and after Reset the canvas is black, the drawing
// colour white, lines solid and 1 pixel thick, the fill solid white.
// Besides its pixels the canvas keeps the operations that made them, in
// order, each with the colours and thickness in force, so that the same
// picture can be drawn again at another size (RenderCanvas).
struct CanvasOp {
  enum class Kind : std::uint8_t { Line, Bar, PieSlice, Circle, Text, Pixel };
  Kind kind = Kind::Pixel;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the points; a circle's centre and radius in x1, y1, x2
  std::uint8_t color = ColorWhite;
  std::uint8_t fillColor = ColorWhite;
  int thickness = NormWidth;
  std::string text;
};

class Canvas {
 public:
  Canvas() { Reset(); }
  void Reset();

  void SetColor(int color) { color_ = static_cast<std::uint8_t>(color & 15); }
  int Color() const { return color_; }
  // Thickness NormWidth or ThickWidth; any other value counts as NormWidth.
  void SetLineThickness(int thickness) { thickness_ = thickness == ThickWidth ? ThickWidth : NormWidth; }
  int LineThickness() const { return thickness_; }
  void SetFillColor(int color) { fillColor_ = static_cast<std::uint8_t>(color & 15); }
  int FillColor() const { return fillColor_; }

  void Line(int x1, int y1, int x2, int y2);
  void Bar(int x1, int y1, int x2, int y2);
  void PieSlice(int x, int y, int radius);
  void Circle(int x, int y, int radius);
  void OutTextXY(int x, int y, std::string_view text);

  void PutPixel(int x, int y, int color);
  // The colour at (x, y); 0 outside the canvas.
  int Pixel(int x, int y) const;
  // What was drawn since construction or Reset, in order.
  const std::vector<CanvasOp>& Ops() const { return ops_; }

 private:
  void SetPixel(int x, int y, int color);
  void FillBar(int x1, int y1, int x2, int y2);
  void ThinLine(int x1, int y1, int x2, int y2);
  void Record(CanvasOp::Kind kind, int x1, int y1, int x2, int y2, std::string_view text = {});

  std::array<std::uint8_t, CanvasWidth * CanvasHeight> pixels_{};
  std::vector<CanvasOp> ops_;
  std::uint8_t color_ = ColorWhite;
  std::uint8_t fillColor_ = ColorWhite;
  int thickness_ = NormWidth;
};

// A picture of palette colours of any size, rows top to bottom: what the
// terminal encoders send. The colours are the standard 16 unless the
// picture brings up to 256 of its own.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height colour numbers, row by row
  std::vector<Rgb> palette;          // empty: PaletteColor

  int At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  // How many colour numbers the picture can use.
  int ColorCount() const { return palette.empty() ? 16 : static_cast<int>(palette.size()); }
  // The colour of a number; black for one beyond the palette.
  Rgb ColorOf(int color) const;
};

// The smallest font size, in pixels, of a text drawn by RenderCanvas.
inline constexpr int MinPictureTextSize = 10;

// The canvas's picture drawn again, from its operations, at width x height
// pixels (each limited to 1 up to four times the canvas's own size) rather
// than resampled, so that thin lines, markers and text stay whole at any
// size. Points are scaled by width / 640 and height / 480; lines are as
// thick as their thickness scaled (at least as on the canvas), marker
// radii scaled but never smaller than on the canvas. Text is set in the
// picture font (text_mask.h) at max(10, floor(9 s)) pixels for the scale
// s, its ink's top-left corner at its point scaled (where the font is
// wider than the canvas's text scaled, ending where that text ends, and
// centred on a bar it starts on but would leave); a text that starts at
// the left edge of the text written just before it and below it stands
// at least two rows under that text's ink (the lines of a list stay
// apart), and every text is moved left and up as far as needed to lie
// whole inside the picture. Where the texts above every shape (the piece
// list) need more rows than the canvas gives them scaled, they get them,
// and the canvas from its first shape down is scaled into the rest of the
// height (never less than half of it).
PixelImage RenderCanvas(const Canvas& canvas, int width, int height);

}  // namespace mirvo

#pragma once

#include <array>
#include <cstdint>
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

 private:
  void ThinLine(int x1, int y1, int x2, int y2);

  std::array<std::uint8_t, CanvasWidth * CanvasHeight> pixels_{};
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

// The canvas resampled to width x height pixels (each limited to 1 up to
// four times the canvas's own size). Every target pixel covers a block of
// canvas pixels and takes the non-black colour that fills most of the block
// (on a tie the one that reached that count first, row by row), or black
// when the block is all black: so one-pixel lines and the text stay visible
// when the picture is made smaller. At 640 x 480 it is the canvas itself.
PixelImage ScaleCanvas(const Canvas& canvas, int width, int height);

}  // namespace mirvo

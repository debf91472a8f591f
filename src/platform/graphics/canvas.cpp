#include "platform/graphics/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/graphics/text_mask.h"

namespace mirvo {
namespace {

constexpr int FirstGlyph = 32;
constexpr int LastGlyph = 126;

// Our own 8 x 8 font: capitals and digits in rows 0..6, mostly in columns
// 0..5, lower case from row 2, descenders in row 7. Column 7 is blank in
// every glyph, so neighbouring characters never touch.
constexpr std::array<std::array<std::uint8_t, FontCellSize>, LastGlyph - FirstGlyph + 1> Font{{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x30, 0x30, 0x30, 0x30, 0x30, 0x00, 0x30, 0x00},  // '!'
    {0x6C, 0x6C, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00},  // '"'
    {0x48, 0x48, 0xFC, 0x48, 0xFC, 0x48, 0x48, 0x00},  // '#'
    {0x20, 0x78, 0xA0, 0x70, 0x28, 0xF0, 0x20, 0x00},  // '$'
    {0xC4, 0xC8, 0x10, 0x20, 0x40, 0x8C, 0x0C, 0x00},  // '%'
    {0x60, 0x90, 0xA0, 0x40, 0xA8, 0x90, 0x68, 0x00},  // '&'
    {0x30, 0x30, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00},  // '\''
    {0x18, 0x30, 0x60, 0x60, 0x60, 0x30, 0x18, 0x00},  // '('
    {0x60, 0x30, 0x18, 0x18, 0x18, 0x30, 0x60, 0x00},  // ')'
    {0x00, 0x54, 0x38, 0xFE, 0x38, 0x54, 0x00, 0x00},  // '*'
    {0x00, 0x30, 0x30, 0xFC, 0x30, 0x30, 0x00, 0x00},  // '+'
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x30, 0x60},  // ','
    {0x00, 0x00, 0x00, 0xFC, 0x00, 0x00, 0x00, 0x00},  // '-'
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x30, 0x00},  // '.'
    {0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x80, 0x00},  // '/'
    {0x78, 0xCC, 0xDC, 0xFC, 0xEC, 0xCC, 0x78, 0x00},  // '0'
    {0x30, 0x70, 0x30, 0x30, 0x30, 0x30, 0xFC, 0x00},  // '1'
    {0x78, 0xCC, 0x0C, 0x38, 0x60, 0xC0, 0xFC, 0x00},  // '2'
    {0x78, 0xCC, 0x0C, 0x38, 0x0C, 0xCC, 0x78, 0x00},  // '3'
    {0x1C, 0x3C, 0x6C, 0xCC, 0xFE, 0x0C, 0x0C, 0x00},  // '4'
    {0xFC, 0xC0, 0xF8, 0x0C, 0x0C, 0xCC, 0x78, 0x00},  // '5'
    {0x38, 0x60, 0xC0, 0xF8, 0xCC, 0xCC, 0x78, 0x00},  // '6'
    {0xFC, 0x0C, 0x18, 0x30, 0x60, 0x60, 0x60, 0x00},  // '7'
    {0x78, 0xCC, 0xCC, 0x78, 0xCC, 0xCC, 0x78, 0x00},  // '8'
    {0x78, 0xCC, 0xCC, 0x7C, 0x0C, 0x18, 0x70, 0x00},  // '9'
    {0x00, 0x30, 0x30, 0x00, 0x30, 0x30, 0x00, 0x00},  // ':'
    {0x00, 0x30, 0x30, 0x00, 0x30, 0x30, 0x60, 0x00},  // ';'
    {0x0C, 0x18, 0x30, 0x60, 0x30, 0x18, 0x0C, 0x00},  // '<'
    {0x00, 0x00, 0xFC, 0x00, 0xFC, 0x00, 0x00, 0x00},  // '='
    {0x60, 0x30, 0x18, 0x0C, 0x18, 0x30, 0x60, 0x00},  // '>'
    {0x78, 0xCC, 0x0C, 0x18, 0x30, 0x00, 0x30, 0x00},  // '?'
    {0x7C, 0xC6, 0xDE, 0xDE, 0xDC, 0xC0, 0x7C, 0x00},  // '@'
    {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00},  // 'A'
    {0xF8, 0xCC, 0xCC, 0xF8, 0xCC, 0xCC, 0xF8, 0x00},  // 'B'
    {0x78, 0xCC, 0xC0, 0xC0, 0xC0, 0xCC, 0x78, 0x00},  // 'C'
    {0xF0, 0xD8, 0xCC, 0xCC, 0xCC, 0xD8, 0xF0, 0x00},  // 'D'
    {0xFC, 0xC0, 0xC0, 0xF8, 0xC0, 0xC0, 0xFC, 0x00},  // 'E'
    {0xFC, 0xC0, 0xC0, 0xF8, 0xC0, 0xC0, 0xC0, 0x00},  // 'F'
    {0x78, 0xCC, 0xC0, 0xDC, 0xCC, 0xCC, 0x7C, 0x00},  // 'G'
    {0xCC, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0xCC, 0x00},  // 'H'
    {0x78, 0x30, 0x30, 0x30, 0x30, 0x30, 0x78, 0x00},  // 'I'
    {0x1C, 0x0C, 0x0C, 0x0C, 0x0C, 0xCC, 0x78, 0x00},  // 'J'
    {0xCC, 0xD8, 0xF0, 0xE0, 0xF0, 0xD8, 0xCC, 0x00},  // 'K'
    {0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xFC, 0x00},  // 'L'
    {0xC6, 0xEE, 0xFE, 0xD6, 0xC6, 0xC6, 0xC6, 0x00},  // 'M'
    {0xCC, 0xEC, 0xFC, 0xFC, 0xDC, 0xCC, 0xCC, 0x00},  // 'N'
    {0x78, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x78, 0x00},  // 'O'
    {0xF8, 0xCC, 0xCC, 0xF8, 0xC0, 0xC0, 0xC0, 0x00},  // 'P'
    {0x78, 0xCC, 0xCC, 0xCC, 0xDC, 0x78, 0x0C, 0x00},  // 'Q'
    {0xF8, 0xCC, 0xCC, 0xF8, 0xF0, 0xD8, 0xCC, 0x00},  // 'R'
    {0x78, 0xCC, 0xC0, 0x78, 0x0C, 0xCC, 0x78, 0x00},  // 'S'
    {0xFC, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x00},  // 'T'
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x78, 0x00},  // 'U'
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x78, 0x30, 0x00},  // 'V'
    {0xC6, 0xC6, 0xC6, 0xD6, 0xFE, 0xEE, 0xC6, 0x00},  // 'W'
    {0xCC, 0xCC, 0x78, 0x30, 0x78, 0xCC, 0xCC, 0x00},  // 'X'
    {0xCC, 0xCC, 0xCC, 0x78, 0x30, 0x30, 0x30, 0x00},  // 'Y'
    {0xFC, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0xFC, 0x00},  // 'Z'
    {0x78, 0x60, 0x60, 0x60, 0x60, 0x60, 0x78, 0x00},  // '['
    {0x80, 0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x00},  // '\\'
    {0x78, 0x18, 0x18, 0x18, 0x18, 0x18, 0x78, 0x00},  // ']'
    {0x30, 0x78, 0xCC, 0x00, 0x00, 0x00, 0x00, 0x00},  // '^'
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE},  // '_'
    {0x60, 0x30, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00},  // '`'
    {0x00, 0x00, 0x78, 0x0C, 0x7C, 0xCC, 0x7C, 0x00},  // 'a'
    {0xC0, 0xC0, 0xF8, 0xCC, 0xCC, 0xCC, 0xF8, 0x00},  // 'b'
    {0x00, 0x00, 0x78, 0xC0, 0xC0, 0xC0, 0x78, 0x00},  // 'c'
    {0x0C, 0x0C, 0x7C, 0xCC, 0xCC, 0xCC, 0x7C, 0x00},  // 'd'
    {0x00, 0x00, 0x78, 0xCC, 0xFC, 0xC0, 0x78, 0x00},  // 'e'
    {0x38, 0x60, 0x60, 0xF8, 0x60, 0x60, 0x60, 0x00},  // 'f'
    {0x00, 0x00, 0x7C, 0xCC, 0xCC, 0x7C, 0x0C, 0x78},  // 'g'
    {0xC0, 0xC0, 0xF8, 0xCC, 0xCC, 0xCC, 0xCC, 0x00},  // 'h'
    {0x30, 0x00, 0x70, 0x30, 0x30, 0x30, 0x78, 0x00},  // 'i'
    {0x0C, 0x00, 0x1C, 0x0C, 0x0C, 0x0C, 0xCC, 0x78},  // 'j'
    {0xC0, 0xC0, 0xCC, 0xD8, 0xF0, 0xD8, 0xCC, 0x00},  // 'k'
    {0x70, 0x30, 0x30, 0x30, 0x30, 0x30, 0x78, 0x00},  // 'l'
    {0x00, 0x00, 0xD8, 0xFE, 0xD6, 0xD6, 0xC6, 0x00},  // 'm'
    {0x00, 0x00, 0xF8, 0xCC, 0xCC, 0xCC, 0xCC, 0x00},  // 'n'
    {0x00, 0x00, 0x78, 0xCC, 0xCC, 0xCC, 0x78, 0x00},  // 'o'
    {0x00, 0x00, 0xF8, 0xCC, 0xCC, 0xF8, 0xC0, 0xC0},  // 'p'
    {0x00, 0x00, 0x7C, 0xCC, 0xCC, 0x7C, 0x0C, 0x0C},  // 'q'
    {0x00, 0x00, 0xD8, 0xEC, 0xC0, 0xC0, 0xC0, 0x00},  // 'r'
    {0x00, 0x00, 0x7C, 0xC0, 0x78, 0x0C, 0xF8, 0x00},  // 's'
    {0x60, 0x60, 0xF8, 0x60, 0x60, 0x60, 0x38, 0x00},  // 't'
    {0x00, 0x00, 0xCC, 0xCC, 0xCC, 0xCC, 0x7C, 0x00},  // 'u'
    {0x00, 0x00, 0xCC, 0xCC, 0xCC, 0x78, 0x30, 0x00},  // 'v'
    {0x00, 0x00, 0xC6, 0xD6, 0xD6, 0xFE, 0x6C, 0x00},  // 'w'
    {0x00, 0x00, 0xCC, 0x78, 0x30, 0x78, 0xCC, 0x00},  // 'x'
    {0x00, 0x00, 0xCC, 0xCC, 0xCC, 0x7C, 0x0C, 0x78},  // 'y'
    {0x00, 0x00, 0xFC, 0x18, 0x30, 0x60, 0xFC, 0x00},  // 'z'
    {0x1C, 0x30, 0x30, 0x60, 0x30, 0x30, 0x1C, 0x00},  // '{'
    {0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x00},  // '|'
    {0x70, 0x18, 0x18, 0x0C, 0x18, 0x18, 0x70, 0x00},  // '}'
    {0x76, 0xDC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // '~'
}};

constexpr std::array<std::uint8_t, FontCellSize> BlankGlyph{};

constexpr std::array<Rgb, 16> Palette{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// Calls plot(dx, dy) for the one-eighth arc of the midpoint circle from
// (0, radius) to the diagonal; the caller mirrors it into all octants.
template <typename Plot>
void MidpointArc(int radius, Plot plot) {
  int x = 0;
  int y = radius;
  int decision = 1 - radius;
  plot(x, y);
  while (x < y) {
    ++x;
    if (decision < 0) {
      decision += 2 * x + 1;
    } else {
      --y;
      decision += 2 * (x - y) + 1;
    }
    plot(x, y);
  }
}

// Calls plot(x, y) for the pixels of Bresenham's line in the all-octant
// error form, both ends included; the steps depend only on the two points,
// so the same call always sets the same pixels.
template <typename Plot>
void LinePixels(int x1, int y1, int x2, int y2, Plot plot) {
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  int x = x1;
  int y = y1;
  for (;;) {
    plot(x, y);
    if (x == x2 && y == y2) return;
    const int doubled = 2 * error;
    if (doubled >= dy) {
      error += dy;
      x += sx;
    }
    if (doubled <= dx) {
      error += dx;
      y += sy;
    }
  }
}

// The midpoint circle of `radius` about (x, y), mirrored into all octants.
template <typename Plot>
void CirclePixels(int x, int y, int radius, Plot plot) {
  MidpointArc(radius, [&](int dx, int dy) {
    plot(x + dx, y + dy);
    plot(x - dx, y + dy);
    plot(x + dx, y - dy);
    plot(x - dx, y - dy);
    plot(x + dy, y + dx);
    plot(x - dy, y + dx);
    plot(x + dy, y - dx);
    plot(x - dy, y - dx);
  });
}

// The disc's half-width on each row offset dy = -radius..radius from the
// centre (index dy + radius): the largest |dx| the circle sets on that row.
std::vector<int> DiscHalfWidths(int radius) {
  std::vector<int> halfWidth(static_cast<std::size_t>(2 * radius + 1), -1);
  auto widen = [&](int dx, int dy) {
    int& w = halfWidth[static_cast<std::size_t>(dy + radius)];
    if (dx > w) w = dx;
  };
  MidpointArc(radius, [&](int dx, int dy) {
    widen(dx, dy);
    widen(dx, -dy);
    widen(dy, dx);
    widen(dy, -dx);
  });
  return halfWidth;
}

// Coordinates are kept within the 16-bit range of the classic graphics
// libraries, so no sum or product below can overflow an int and no loop
// runs longer than a few ten thousand steps.
int ClampCoordinate(int v) { return std::clamp(v, -MaxCoordinate, MaxCoordinate); }

}  // namespace

Rgb PaletteColor(int color) { return Palette[static_cast<std::size_t>(color & 15)]; }

const std::array<std::uint8_t, FontCellSize>& FontGlyph(unsigned char c) {
  if (c < FirstGlyph || c > LastGlyph) return BlankGlyph;
  return Font[static_cast<std::size_t>(c - FirstGlyph)];
}

void Canvas::Reset() {
  pixels_.fill(ColorBlack);
  ops_.clear();
  color_ = ColorWhite;
  fillColor_ = ColorWhite;
  thickness_ = NormWidth;
}

void Canvas::Record(CanvasOp::Kind kind, int x1, int y1, int x2, int y2, std::string_view text) {
  CanvasOp op;
  op.kind = kind;
  op.x1 = x1;
  op.y1 = y1;
  op.x2 = x2;
  op.y2 = y2;
  op.color = color_;
  op.fillColor = fillColor_;
  op.thickness = thickness_;
  op.text = text;
  ops_.push_back(std::move(op));
}

void Canvas::PutPixel(int x, int y, int color) {
  const std::uint8_t drawing = std::exchange(color_, static_cast<std::uint8_t>(color & 15));
  Record(CanvasOp::Kind::Pixel, x, y, x, y);
  color_ = drawing;
  SetPixel(x, y, color);
}

void Canvas::SetPixel(int x, int y, int color) {
  if (x < 0 || x >= CanvasWidth || y < 0 || y >= CanvasHeight) return;
  pixels_[static_cast<std::size_t>(y * CanvasWidth + x)] = static_cast<std::uint8_t>(color & 15);
}

int Canvas::Pixel(int x, int y) const {
  if (x < 0 || x >= CanvasWidth || y < 0 || y >= CanvasHeight) return ColorBlack;
  return pixels_[static_cast<std::size_t>(y * CanvasWidth + x)];
}

void Canvas::ThinLine(int x1, int y1, int x2, int y2) {
  LinePixels(x1, y1, x2, y2, [this](int x, int y) { SetPixel(x, y, color_); });
}

void Canvas::Line(int x1, int y1, int x2, int y2) {
  x1 = ClampCoordinate(x1);
  y1 = ClampCoordinate(y1);
  x2 = ClampCoordinate(x2);
  y2 = ClampCoordinate(y2);
  Record(CanvasOp::Kind::Line, x1, y1, x2, y2);
  ThinLine(x1, y1, x2, y2);
  if (thickness_ != ThickWidth) return;
  const bool moreHorizontal = std::abs(x2 - x1) > std::abs(y2 - y1);
  const int ox = moreHorizontal ? 0 : 1;
  const int oy = moreHorizontal ? 1 : 0;
  ThinLine(x1 - ox, y1 - oy, x2 - ox, y2 - oy);
  ThinLine(x1 + ox, y1 + oy, x2 + ox, y2 + oy);
}

void Canvas::Bar(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  Record(CanvasOp::Kind::Bar, ClampCoordinate(x1), ClampCoordinate(y1), ClampCoordinate(x2), ClampCoordinate(y2));
  FillBar(x1, y1, x2, y2);
}

void Canvas::FillBar(int x1, int y1, int x2, int y2) {
  // Only the part on the canvas is visited, however large the rectangle.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, CanvasWidth - 1);
  y2 = std::min(y2, CanvasHeight - 1);
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) SetPixel(x, y, fillColor_);
  }
}

void Canvas::Circle(int x, int y, int radius) {
  if (radius < 0) return;
  radius = ClampCoordinate(radius);
  x = ClampCoordinate(x);
  y = ClampCoordinate(y);
  Record(CanvasOp::Kind::Circle, x, y, radius, 0);
  CirclePixels(x, y, radius, [this](int px, int py) { SetPixel(px, py, color_); });
}

void Canvas::PieSlice(int x, int y, int radius) {
  if (radius < 0) return;
  radius = ClampCoordinate(radius);
  x = ClampCoordinate(x);
  y = ClampCoordinate(y);
  Record(CanvasOp::Kind::PieSlice, x, y, radius, 0);
  const std::vector<int> halfWidth = DiscHalfWidths(radius);
  for (int dy = -radius; dy <= radius; ++dy) {
    const int w = halfWidth[static_cast<std::size_t>(dy + radius)];
    FillBar(x - w, y + dy, x + w, y + dy);
  }
  CirclePixels(x, y, radius, [this](int px, int py) { SetPixel(px, py, color_); });
}

void Canvas::OutTextXY(int x, int y, std::string_view text) {
  Record(CanvasOp::Kind::Text, x, y, x, y, text);
  for (const char c : text) {
    const auto& glyph = FontGlyph(static_cast<unsigned char>(c));
    for (int row = 0; row < FontCellSize; ++row) {
      for (int column = 0; column < FontCellSize; ++column) {
        if ((glyph[static_cast<std::size_t>(row)] >> (7 - column)) & 1) SetPixel(x + column, y + row, color_);
      }
    }
    x += FontCellSize;
  }
}

Rgb PixelImage::ColorOf(int color) const {
  if (palette.empty()) return PaletteColor(color & 15);
  return color >= 0 && static_cast<std::size_t>(color) < palette.size() ? palette[static_cast<std::size_t>(color)]
                                                                        : Rgb{};
}

namespace {

// A picture of any size being drawn, with the canvas's shapes scaled.
class ScaledRaster {
 public:
  ScaledRaster(int width, int height)
      : sx_(width / static_cast<double>(CanvasWidth)), sy_(height / static_cast<double>(CanvasHeight)) {
    image_.width = width;
    image_.height = height;
    image_.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), ColorBlack);
    const double s = std::min(sx_, sy_);
    thin_ = std::max(1, static_cast<int>(std::lround(s)));
    thick_ = std::max(ThickWidth, static_cast<int>(std::lround(ThickWidth * s)));
    scale_ = s;
    textSize_ = std::max(MinPictureTextSize, static_cast<int>(std::floor(9 * s)));
  }

  void Draw(const CanvasOp& op) {
    switch (op.kind) {
      case CanvasOp::Kind::Line:
        Line(op);
        break;
      case CanvasOp::Kind::Bar:
        bars_.push_back(Block(op.x1, op.y1, op.x2, op.y2, op.fillColor));
        break;
      case CanvasOp::Kind::PieSlice:
        Disc(op);
        break;
      case CanvasOp::Kind::Circle:
        Ring(op.x1, op.y1, op.x2, op.color);
        break;
      case CanvasOp::Kind::Text:
        Text(op);
        break;
      case CanvasOp::Kind::Pixel:
        Block(op.x1, op.y1, op.x1, op.y1, op.color);
        break;
    }
  }

  PixelImage Take() { return std::move(image_); }

 private:
  // A canvas pixel's centre, scaled.
  int X(int x) const { return static_cast<int>(std::floor((x + 0.5) * sx_)); }
  int Y(int y) const { return static_cast<int>(std::floor(Row(y + 0.5))); }

 public:
  // Texts above every shape (the piece list) whose lines, at the picture
  // font's size, need more rows than the scaled canvas gives them get
  // those rows; the canvas below the first shape is then scaled into the
  // rest of the picture's height, so the lines stay clear of the shapes.
  void MakeRoomForTextAbove(const std::vector<CanvasOp>& ops) {
    int firstShapeRow = CanvasHeight;
    for (const CanvasOp& op : ops) {
      switch (op.kind) {
        case CanvasOp::Kind::Text:
          break;
        case CanvasOp::Kind::PieSlice:
        case CanvasOp::Kind::Circle:
          firstShapeRow = std::min(firstShapeRow, op.y1 - op.x2);
          break;
        default:
          firstShapeRow = std::min({firstShapeRow, op.y1, op.y2});
      }
    }
    if (firstShapeRow <= 0 || firstShapeRow >= CanvasHeight) return;
    int needed = 0;
    std::optional<PlacedText> last;
    for (const CanvasOp& op : ops) {
      if (op.kind != CanvasOp::Kind::Text || op.y1 < 0 || op.y1 >= firstShapeRow) continue;
      const TextMask mask = RenderTextMask(op.text, textSize_);
      if (mask.height == 0) continue;
      int top = static_cast<int>(std::floor(op.y1 * sy_));
      if (last && op.x1 == last->canvasX && op.y1 > last->canvasY) top = std::max(top, last->bottom + 2);
      last = PlacedText{op.x1, op.y1, top + mask.height - 1};
      needed = std::max(needed, last->bottom + 3);
    }
    // Never more than half the picture.
    needed = std::min(needed, image_.height / 2);
    if (needed <= firstShapeRow * sy_) return;
    bandRow_ = firstShapeRow;
    bandHeight_ = needed;
  }

 private:
  // A canvas row's place in the picture, continuous.
  double Row(double y) const {
    if (bandRow_ == 0 || y < bandRow_) return y * sy_;
    return bandHeight_ + (y - bandRow_) * (image_.height - bandHeight_) / (CanvasHeight - bandRow_);
  }

  void Set(int x, int y, int color) {
    if (x < 0 || x >= image_.width || y < 0 || y >= image_.height) return;
    image_.pixels[static_cast<std::size_t>(y * image_.width + x)] = static_cast<std::uint8_t>(color & 15);
  }

  // Corners of a block of pixels, both included.
  struct PixelBlock {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool Holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  };

  // The pixels the canvas pixels x1..x2, y1..y2 cover, at least one.
  PixelBlock Block(int x1, int y1, int x2, int y2, int color) {
    const int left = std::max(0, static_cast<int>(std::floor(x1 * sx_)));
    const int top = std::max(0, static_cast<int>(std::floor(Row(y1))));
    const int right = std::min(image_.width - 1, std::max(left, static_cast<int>(std::ceil((x2 + 1) * sx_)) - 1));
    const int bottom = std::min(image_.height - 1, std::max(top, static_cast<int>(std::ceil(Row(y2 + 1))) - 1));
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) Set(x, y, color);
    }
    return {left, top, right, bottom};
  }

  // Lines as wide as their thickness scaled (never thinner than on the
  // canvas): that many lines side by side across the main direction.
  void Line(const CanvasOp& op) {
    const int x1 = X(op.x1), y1 = Y(op.y1), x2 = X(op.x2), y2 = Y(op.y2);
    const int width = op.thickness == ThickWidth ? thick_ : thin_;
    const bool moreHorizontal = std::abs(x2 - x1) > std::abs(y2 - y1);
    for (int k = -(width - 1) / 2; k <= width / 2; ++k) {
      const int ox = moreHorizontal ? 0 : k;
      const int oy = moreHorizontal ? k : 0;
      LinePixels(x1 + ox, y1 + oy, x2 + ox, y2 + oy, [&](int x, int y) { Set(x, y, op.color); });
    }
  }

  int Radius(int radius) const { return std::max(radius, static_cast<int>(std::lround(radius * scale_))); }

  // The rim of a circle thin_ pixels wide: the disc of the radius less the
  // disc inside it.
  void Ring(int cx, int cy, int radius, int color) {
    if (radius < 0) return;
    const int x = X(cx), y = Y(cy), r = Radius(radius);
    if (thin_ == 1) {
      CirclePixels(x, y, r, [&](int px, int py) { Set(px, py, color); });
      return;
    }
    const std::vector<int> outer = DiscHalfWidths(r);
    const int innerRadius = r - thin_;
    const std::vector<int> inner = innerRadius >= 0 ? DiscHalfWidths(innerRadius) : std::vector<int>{};
    for (int dy = -r; dy <= r; ++dy) {
      const int w = outer[static_cast<std::size_t>(dy + r)];
      const int hole = std::abs(dy) <= innerRadius ? inner[static_cast<std::size_t>(dy + innerRadius)] : -1;
      for (int dx = hole + 1; dx <= w; ++dx) {
        Set(x + dx, y + dy, color);
        Set(x - dx, y + dy, color);
      }
    }
  }

  void Disc(const CanvasOp& op) {
    const int x = X(op.x1), y = Y(op.y1), r = Radius(op.x2);
    const std::vector<int> halfWidth = DiscHalfWidths(r);
    for (int dy = -r; dy <= r; ++dy) {
      const int w = halfWidth[static_cast<std::size_t>(dy + r)];
      for (int dx = -w; dx <= w; ++dx) Set(x + dx, y + dy, op.fillColor);
    }
    Ring(op.x1, op.y1, op.x2, op.color);
  }

  // A text's ink starts at its point scaled, or, where the font is wider
  // than the canvas's text scaled, ends where that text ends (so that a
  // label left of an axis stays clear of it). A text that starts inside a
  // bar drawn before it and would leave it is centred in it (a key on its
  // key box). A text that starts at the left edge of the one written just
  // before it, below it, stands under it even where scaled rows would run
  // into each other (the lines of a list). Every text is then moved in as
  // far as needed to stay whole.
  void Text(const CanvasOp& op) {
    const TextMask mask = RenderTextMask(op.text, textSize_);
    if (mask.height == 0) return;
    const double x = std::clamp(op.x1, -MaxCoordinate, MaxCoordinate);
    const double y = std::clamp(op.y1, -MaxCoordinate, MaxCoordinate);
    const int anchorX = static_cast<int>(std::floor(x * sx_));
    const int anchorY = static_cast<int>(std::floor(Row(y)));
    const double canvasWidth = static_cast<double>(FontCellSize) * static_cast<double>(op.text.size());
    int left = std::min(anchorX, static_cast<int>(std::floor((x + canvasWidth) * sx_)) - mask.width);
    int top = anchorY;
    for (auto bar = bars_.rbegin(); bar != bars_.rend(); ++bar) {
      if (!bar->Holds(anchorX, anchorY)) continue;
      if (left < bar->left || left + mask.width - 1 > bar->right) {
        left = bar->left + (bar->right - bar->left + 1 - mask.width) / 2;
      }
      top = std::max(bar->top, std::min(top, bar->bottom - mask.height + 1));
      break;
    }
    if (lastText_ && op.x1 == lastText_->canvasX && op.y1 > lastText_->canvasY) {
      top = std::max(top, lastText_->bottom + 2);
    }
    left = std::max(0, std::min(left, image_.width - mask.width));
    top = std::max(0, std::min(top, image_.height - mask.height));
    for (int row = 0; row < mask.height; ++row) {
      for (int column = 0; column < mask.width; ++column) {
        if (mask.At(column, row)) Set(left + column, top + row, op.color);
      }
    }
    lastText_ = PlacedText{op.x1, op.y1, top + mask.height - 1};
  }

  struct PlacedText {
    int canvasX = 0;
    int canvasY = 0;
    int bottom = 0;  // the last row of its ink in the picture
  };

  double sx_, sy_;
  double scale_ = 1;
  int thin_ = NormWidth;
  int thick_ = ThickWidth;
  int textSize_ = MinPictureTextSize;
  std::optional<PlacedText> lastText_;
  std::vector<PixelBlock> bars_;  // in the order drawn
  int bandRow_ = 0;               // the first canvas row of a shape, where the text above got more room
  int bandHeight_ = 0;            // the picture rows the text above it takes
  PixelImage image_;
};

}  // namespace

PixelImage RenderCanvas(const Canvas& canvas, int width, int height) {
  ScaledRaster raster(std::clamp(width, 1, 4 * CanvasWidth), std::clamp(height, 1, 4 * CanvasHeight));
  raster.MakeRoomForTextAbove(canvas.Ops());
  for (const CanvasOp& op : canvas.Ops()) raster.Draw(op);
  return raster.Take();
}

}  // namespace mirvo

#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace mirvo {

// The font of the pictures' text when they are drawn at the size they are
// shown: DejaVu Sans Mono as fontconfig finds it, hinted and without
// anti-aliasing, so that each pixel is ink or not and a glyph keeps its
// shape in the 16 colours of the palette.
inline constexpr const char* PictureFontFamily = "DejaVu Sans Mono";

// The ink of one line of text at a font size in pixels: width x height
// cells, row by row, from the top of the tallest glyph's ink to the bottom
// of the lowest; column 0 is where the pen starts (or the ink, where a
// glyph reaches left of the pen). Bytes outside printable ASCII are
// blanks, like the canvas's own font. A text without ink gives a mask of
// no rows.
struct TextMask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> ink;  // 1 where the text sets the pixel

  bool At(int x, int y) const { return ink[static_cast<std::size_t>(y * width + x)] != 0; }
};

TextMask RenderTextMask(std::string_view text, int pixelSize);

}  // namespace mirvo

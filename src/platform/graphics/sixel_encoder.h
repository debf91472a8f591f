#pragma once

#include <string>

#include "platform/graphics/canvas.h"

namespace mirvo {

// The picture as one sixel sequence (DCS ... ST) at the cursor. Colour
// register n holds palette colour n; only the colours the picture uses are
// defined, each in percent of full intensity. The raster attributes give a
// 1:1 pixel aspect and the exact size, every pixel is painted (black too),
// and no graphics new-line follows the last band, so a picture that ends
// above the last text row does not scroll the screen.
std::string EncodeSixel(const PixelImage& image);

}  // namespace mirvo

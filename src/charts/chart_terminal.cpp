#include "charts/chart_terminal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/graphics/kitty_encoder.h"
#include "platform/graphics/sixel_encoder.h"

namespace mirvo {

TerminalPictureLimits PictureLimitsOf(const TerminalSize& size, PixelArea largestGraphic) {
  TerminalPictureLimits limits;
  if (size.width > 0 && size.height > 0) {
    limits.terminalWidth = size.width;
    limits.terminalHeight = size.height;
  }
  if (largestGraphic.width > 0 && largestGraphic.height > 0) {
    limits.maxWidth = largestGraphic.width;
    limits.maxHeight = largestGraphic.height;
  }
  limits.rows = std::max(0, size.rows);
  return limits;
}

PixelArea TerminalPictureSize(const ChartSize& proportions, const TerminalPictureLimits& limits) {
  const double aspect = proportions.width > 0 && proportions.height > 0 ? proportions.height / proportions.width : 0.75;
  double width = limits.terminalWidth > 0 ? limits.terminalWidth : FallbackPictureWidth;
  double maxHeight = std::max(1, limits.maxHeight);
  // Two text rows stay free for the prompt below.
  if (limits.terminalHeight > 0) {
    // Two rows of whole pixels each.
    const int cell = limits.rows > 2 ? limits.terminalHeight / limits.rows : 32;
    const double free = 2.0 * cell;
    maxHeight = std::min(maxHeight, limits.terminalHeight - free);
  }
  width = std::min(width, static_cast<double>(std::max(1, limits.maxWidth)));
  if (width * aspect > maxHeight) width = maxHeight / aspect;
  const int w = std::max(1, static_cast<int>(std::floor(width)));
  const int h =
      std::clamp(static_cast<int>(std::lround(w * aspect)), 1, std::max(1, static_cast<int>(std::floor(maxHeight))));
  return {w, h};
}

ChartSize TerminalLayoutSize(std::size_t panels, std::size_t columns, const TerminalPictureLimits& limits) {
  const PixelArea picture = TerminalPictureSize(DefaultChartSize(panels, columns), limits);
  return {static_cast<double>(picture.width), static_cast<double>(picture.height), columns};
}

PixelImage QuantiseImage(const RgbaImage& image, int colours) {
  colours = std::clamp(colours, 1, 256);
  constexpr int Levels = 32;
  constexpr std::size_t Bins = Levels * Levels * Levels;
  const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);

  std::vector<std::uint32_t> binOf(count);
  std::vector<std::uint64_t> hits(Bins, 0);
  std::vector<std::array<std::uint64_t, 3>> sums(Bins, {0, 0, 0});
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &image.pixels[i * 4];
    const unsigned a = p[3];
    std::array<std::uint8_t, 3> rgb{};
    for (std::size_t c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>((p[c] * a + 255 * (255 - a) + 127) / 255);
    const std::uint32_t bin =
        static_cast<std::uint32_t>((rgb[0] >> 3) * Levels * Levels + (rgb[1] >> 3) * Levels + (rgb[2] >> 3));
    binOf[i] = bin;
    ++hits[bin];
    for (std::size_t c = 0; c < 3; ++c) sums[bin][c] += rgb[c];
  }

  std::vector<std::uint32_t> occupied;
  for (std::uint32_t b = 0; b < Bins; ++b) {
    if (hits[b] > 0) occupied.push_back(b);
  }
  std::vector<std::uint32_t> chosen = occupied;
  std::stable_sort(chosen.begin(), chosen.end(), [&](std::uint32_t a, std::uint32_t b) { return hits[a] > hits[b]; });
  if (chosen.size() > static_cast<std::size_t>(colours)) chosen.resize(static_cast<std::size_t>(colours));

  PixelImage out;
  out.width = image.width;
  out.height = image.height;
  for (const std::uint32_t b : chosen) {
    const auto mean = [&](std::size_t c) { return static_cast<std::uint8_t>((sums[b][c] + hits[b] / 2) / hits[b]); };
    out.palette.push_back({mean(0), mean(1), mean(2)});
  }
  if (out.palette.empty()) out.palette.push_back({255, 255, 255});

  // Each occupied bin maps to its nearest palette colour, found once.
  std::vector<std::uint8_t> nearest(Bins, 0);
  for (const std::uint32_t b : occupied) {
    const int r = static_cast<int>(sums[b][0] / hits[b]);
    const int g = static_cast<int>(sums[b][1] / hits[b]);
    const int bl = static_cast<int>(sums[b][2] / hits[b]);
    int best = 0;
    long bestDistance = -1;
    for (std::size_t k = 0; k < out.palette.size(); ++k) {
      const Rgb& c = out.palette[k];
      const long d = static_cast<long>((r - c.r) * (r - c.r) + (g - c.g) * (g - c.g) + (bl - c.b) * (bl - c.b));
      if (bestDistance < 0 || d < bestDistance) {
        bestDistance = d;
        best = static_cast<int>(k);
      }
    }
    nearest[b] = static_cast<std::uint8_t>(best);
  }
  out.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) out.pixels[i] = nearest[binOf[i]];
  return out;
}

std::string EncodeTerminalPicture(const RgbaImage& image, GraphicsMode mode) {
  if (mode == GraphicsMode::None || image.width <= 0 || image.height <= 0) return {};
  const PixelImage pixels = QuantiseImage(image);
  const std::string picture = mode == GraphicsMode::Sixel
                                  ? EncodeSixel(pixels)
                                  : EncodeKitty(pixels, KittyFormat::Rgb24, KittyReplies::None, 0);
  return picture + "\r";
}

}  // namespace mirvo

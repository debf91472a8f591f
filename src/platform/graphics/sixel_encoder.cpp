#include "platform/graphics/sixel_encoder.h"

#include <array>
#include <cstdint>

#include "platform/text_output.h"

namespace mirvo {
namespace {

constexpr int BandHeight = 6;    // a sixel character covers six rows
constexpr char SixelBase = '?';  // character for a sixel with no bit set
constexpr int RunThreshold = 4;  // from four equal characters on, "!count" is shorter

int Percent(std::uint8_t channel) { return (channel * 100 + 127) / 255; }

void AppendRun(std::string& out, char c, int count) {
  if (count >= RunThreshold) {
    out += '!';
    out += FormatInt(count);
    out += c;
  } else {
    out.append(static_cast<std::size_t>(count), c);
  }
}

}  // namespace

std::string EncodeSixel(const PixelImage& image) {
  std::string out = "\x1bP9;1;0q\"1;1;";
  out += FormatInt(image.width);
  out += ';';
  out += FormatInt(image.height);

  const int colors = image.ColorCount();
  std::array<bool, 256> used{};
  for (const std::uint8_t c : image.pixels) used[c] = c < colors;
  for (int c = 0; c < colors; ++c) {
    if (!used[static_cast<std::size_t>(c)]) continue;
    const Rgb rgb = image.ColorOf(c);
    out += '#';
    out += FormatInt(c);
    out += ";2;";
    out += FormatInt(Percent(rgb.r));
    out += ';';
    out += FormatInt(Percent(rgb.g));
    out += ';';
    out += FormatInt(Percent(rgb.b));
  }

  std::string row;
  for (int top = 0; top < image.height; top += BandHeight) {
    if (top > 0) out += '-';
    const int rows = image.height - top < BandHeight ? image.height - top : BandHeight;
    // With up to 256 colours most are absent from any one band; finding
    // those present first saves a pass over the band for each of the rest.
    std::array<bool, 256> inBand{};
    for (int r = 0; r < rows; ++r) {
      for (int x = 0; x < image.width; ++x) inBand[static_cast<std::size_t>(image.At(x, top + r))] = true;
    }
    bool firstColor = true;
    for (int c = 0; c < colors; ++c) {
      if (!used[static_cast<std::size_t>(c)] || !inBand[static_cast<std::size_t>(c)]) continue;
      row.clear();
      bool any = false;
      for (int x = 0; x < image.width; ++x) {
        int bits = 0;
        for (int r = 0; r < rows; ++r) {
          if (image.At(x, top + r) == c) bits |= 1 << r;
        }
        any = any || bits != 0;
        row += static_cast<char>(SixelBase + bits);
      }
      if (!any) continue;
      // Sixels after the colour's last pixel leave the band as it is.
      row.erase(row.find_last_not_of(SixelBase) + 1);
      if (!firstColor) out += '$';
      firstColor = false;
      out += '#';
      out += FormatInt(c);
      for (std::size_t i = 0; i < row.size();) {
        std::size_t j = i;
        while (j < row.size() && row[j] == row[i]) ++j;
        AppendRun(out, row[i], static_cast<int>(j - i));
        i = j;
      }
    }
  }
  out += "\x1b\\";
  return out;
}

}  // namespace mirvo

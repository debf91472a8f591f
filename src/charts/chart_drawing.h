#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/chart_layout.h"

namespace mirvo {

// The family of every text. fontconfig finds it (Debian: fonts-dejavu-core)
// and stands in its nearest match where it is missing.
inline constexpr const char* ChartFontFamily = "DejaVu Sans";

enum class ChartFormat { Png, Svg, Pdf };

// The format a file name asks for by its extension, in any letter case.
std::optional<ChartFormat> ChartFormatOf(std::string_view fileName);

// Text widths in ChartFontFamily as cairo lays them out.
class FontMeasure : public TextMeasure {
 public:
  FontMeasure();
  ~FontMeasure() override;
  FontMeasure(const FontMeasure&) = delete;
  FontMeasure& operator=(const FontMeasure&) = delete;
  double Width(std::string_view text, double size, bool bold) const override;

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// A picture file in memory, or why it could not be made.
struct ChartFile {
  std::string bytes;
  std::string error;
};

// One drawing code for all three formats: the layout drawn on a cairo PNG
// (at `pngScale` pixels per unit), SVG or PDF surface. SVG and PDF hold
// their text as glyph outlines and a font, so the SVG also carries the
// title and every label as plain text in its <title> and <desc>, for
// search and screen readers; the PDF's text can be extracted as it is.
ChartFile RenderChart(const DensityChartLayout& layout, ChartFormat format, double pngScale = 2);
ChartFile RenderChart(const SurfaceChartLayout& layout, ChartFormat format, double pngScale = 2);

// A picture as 8-bit red, green, blue and alpha per pixel, not
// premultiplied, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// The layout drawn in memory, `scale` pixels per unit of the layout's size.
RgbaImage RasteriseChart(const DensityChartLayout& layout, double scale = 1);
RgbaImage RasteriseChart(const SurfaceChartLayout& layout, double scale = 1);

}  // namespace mirvo

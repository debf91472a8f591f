#pragma once

#include <string>

#include "platform/files/file_service.h"
#include "platform/graphics/graphics_detect.h"
#include "charts/chart_layout.h"
#include "charts/chart_records.h"
#include "charts/chart_terminal.h"

namespace mirvo {

// Where a picture goes as a file: the name's extension (.png, .svg, .pdf)
// decides the format; the size in points (zero: from the panel count); a
// PNG has pngScale pixels per point.
struct ChartOutput {
  std::string path;
  ChartSize size;
  double pngScale = 2;
};

// What became of a picture: written, or the one-line reason why not.
struct ChartResult {
  bool ok = false;
  std::string message;
};

// Lays the chart out, draws it and writes the file beside its final name
// first and then renames it into place, so that a failure leaves an older
// picture of that name as it was.
ChartResult DrawDensityChart(const DensityChart& chart, const ChartOutput& output, FileService& files);
ChartResult DrawSurfaceChart(const SurfaceChart& chart, const ChartOutput& output, FileService& files);

// The smallest plot of a panel a terminal picture is drawn with.
inline constexpr PixelArea MinTerminalPlot{60, 40};

// A picture for the terminal, drawn pixel for pixel at TerminalLayoutSize:
// the escape sequence to write, or the reason there is none (also when a
// panel's plot would come out smaller than MinTerminalPlot); its size in
// pixels.
struct TerminalChart {
  std::string bytes;
  std::string error;
  PixelArea size;
};

TerminalChart DensityChartForTerminal(const DensityChart& chart, GraphicsMode mode,
                                      const TerminalPictureLimits& limits);
TerminalChart SurfaceChartForTerminal(const SurfaceChart& chart, GraphicsMode mode,
                                      const TerminalPictureLimits& limits);

}  // namespace mirvo

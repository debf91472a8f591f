/*
 * Turns a chart into picture bytes, which go either to a file or back to the caller as a terminal
 * sequence. The public functions differ only in the layout function they pass to one of two shared
 * templates. Both templates lay the chart out first, since drawing needs finished positions, and a
 * layout error ends the work there. On the file path nothing touches the disk until the whole
 * picture is in memory.
 */
#include "charts/chart_output.h"

#include "charts/chart_drawing.h"

namespace mirvo {
namespace {

// ".NAME.tmp" in the same directory as the picture, so that the rename
// stays on one file system.
std::string TemporaryName(const std::string& path) {
  // For "out/a.png" the slash is at 3, so the name starts at 4 and the result is "out/.a.png.tmp";
  // a bare "a.png" starts at 0 and gives ".a.png.tmp".
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + "." + path.substr(start) + ".tmp";
}

ChartResult WritePicture(FileService& files, const std::string& path, const std::string& bytes) {
  const std::string temporary = TemporaryName(path);
  std::string reason;
  auto file = files.CreateForWriting(temporary, &reason);
  if (file == nullptr) return {false, "cannot create \"" + path + "\": " + reason};
  // The chain stops at the first step that fails, so a later success cannot hide it. The error
  // text is copied before reset() destroys the file object that supplies it.
  if (!file->Write(bytes) || !file->Flush() || !file->Sync() || !file->Close()) {
    const std::string error = file->Error();
    file.reset();
    files.Remove(temporary);
    return {false, "cannot write \"" + path + "\": " + error};
  }
  file.reset();
  if (!files.Rename(temporary, path, &reason)) {
    files.Remove(temporary);
    return {false, "cannot rename \"" + temporary + "\" to \"" + path + "\": " + reason};
  }
  return {true, "wrote \"" + path + "\""};
}

template <typename Chart, typename LayoutFunction>
ChartResult DrawChartFile(const Chart& chart, const ChartOutput& output, FileService& files, LayoutFunction layoutOf) {
  const std::optional<ChartFormat> format = ChartFormatOf(output.path);
  if (!format) return {false, "\"" + output.path + "\": the picture's name must end in .png, .svg or .pdf"};
  // Written as a negated range so that NaN, which fails every comparison, is refused too. Other
  // formats skip this check.
  if (*format == ChartFormat::Png && !(output.pngScale > 0 && output.pngScale <= 8)) {
    return {false, "the PNG scale must lie above 0 and at most 8"};
  }
  const FontMeasure measure;
  const auto layout = layoutOf(chart, output.size, measure);
  if (!layout.error.empty()) return {false, "cannot draw the picture: " + layout.error};
  const ChartFile file = RenderChart(layout, *format, output.pngScale);
  if (!file.error.empty()) return {false, "cannot draw the picture: " + file.error};
  return WritePicture(files, output.path, file.bytes);
}

template <typename Chart, typename LayoutFunction>
TerminalChart ChartForTerminal(const Chart& chart, GraphicsMode mode, const TerminalPictureLimits& limits,
                               LayoutFunction layoutOf) {
  TerminalChart out;
  if (mode == GraphicsMode::None) {
    out.error = "the terminal shows no pixel graphics";
    return out;
  }
  // Two sizes are in play: out.size is in pixels, layoutSize in layout units. On a layout error
  // out.size is already set, so callers must go by the error.
  out.size = TerminalPictureSize(DefaultChartSize(chart.panels.size()), limits);
  const ChartSize layoutSize = TerminalLayoutSize(out.size, chart.panels.size());
  const FontMeasure measure;
  const auto layout = layoutOf(chart, layoutSize, measure);
  if (!layout.error.empty()) {
    out.error = "cannot draw the picture: " + layout.error;
    return out;
  }
  // The scale maps layout units to pixels: 460 pixels over a layout width of 690 draws at two
  // thirds.
  out.bytes = EncodeTerminalPicture(RasteriseChart(layout, out.size.width / layoutSize.width), mode);
  return out;
}

}  // namespace

ChartResult DrawDensityChart(const DensityChart& chart, const ChartOutput& output, FileService& files) {
  return DrawChartFile(chart, output, files, LayoutDensityChart);
}

ChartResult DrawSurfaceChart(const SurfaceChart& chart, const ChartOutput& output, FileService& files) {
  return DrawChartFile(chart, output, files, LayoutSurfaceChart);
}

TerminalChart DensityChartForTerminal(const DensityChart& chart, GraphicsMode mode,
                                      const TerminalPictureLimits& limits) {
  return ChartForTerminal(chart, mode, limits, LayoutDensityChart);
}

TerminalChart SurfaceChartForTerminal(const SurfaceChart& chart, GraphicsMode mode,
                                      const TerminalPictureLimits& limits) {
  return ChartForTerminal(chart, mode, limits, LayoutSurfaceChart);
}

}  // namespace mirvo

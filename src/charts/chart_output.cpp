#include "charts/chart_output.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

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

// How much room the smallest plot of a layout has, against MinTerminalPlot:
// below 1 it is too small.
template <typename Layout>
double PlotRoom(const Layout& layout) {
  double room = std::numeric_limits<double>::infinity();
  for (const auto& panel : layout.panels) {
    room = std::min(
        {room, panel.frame.plot.width / MinTerminalPlot.width, panel.frame.plot.height / MinTerminalPlot.height});
  }
  return room;
}

template <typename Chart, typename LayoutFunction>
TerminalChart ChartForTerminal(const Chart& chart, GraphicsMode mode, const TerminalPictureLimits& limits,
                               LayoutFunction layoutOf) {
  TerminalChart out;
  if (mode == GraphicsMode::None) {
    out.error = "the terminal shows no pixel graphics";
    return out;
  }
  // As many panels to a row as leave the smallest plot the most room (the
  // more the better where it is the same); where the terminal's height is
  // not known, no taller picture than the panels side by side.
  const std::size_t panels = chart.panels.size();
  const std::size_t most = limits.terminalHeight > 0 ? std::min<std::size_t>(std::max<std::size_t>(panels, 1), 3) : 0;
  const FontMeasure measure;
  std::optional<decltype(layoutOf(chart, ChartSize{}, measure))> best;
  double bestRoom = -1;
  std::vector<std::size_t> choices;
  for (std::size_t columns = most; columns >= 1; --columns) choices.push_back(columns);
  if (choices.empty()) choices.push_back(0);
  for (const std::size_t columns : choices) {
    const ChartSize size = TerminalLayoutSize(panels, columns, limits);
    auto layout = layoutOf(chart, size, measure);
    if (!layout.error.empty()) {
      out.error = "cannot draw the picture: " + layout.error;
      return out;
    }
    const double room = PlotRoom(layout);
    if (room > bestRoom) {
      bestRoom = room;
      best = std::move(layout);
    }
  }
  out.size = {static_cast<int>(best->size.width), static_cast<int>(best->size.height)};
  // Text is never drawn smaller than it can be read; where that leaves the
  // plots no room, the terminal is too small for them.
  if (bestRoom < 1) {
    out.error = "the terminal's " + std::to_string(out.size.width) + " x " + std::to_string(out.size.height) +
                " pixels are too few for " + std::to_string(panels) + (panels == 1 ? " panel" : " panels") +
                " with text that can be read; enlarge it, ask for fewer with --dims, or write a file with --out";
    return out;
  }
  out.bytes = EncodeTerminalPicture(RasteriseChart(*best, 1.0), mode);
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

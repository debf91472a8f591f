#include "charts/chart_drawing.h"

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "charts/chart_fixtures.h"
#include "charts/chart_test_support.h"
#include "support/drawing_caches.h"
#include "support/golden_file.h"

namespace mirvo {
namespace {

using testing::HaveCommand;
using testing::RunCommand;
using testing::XmlFault;

// A density with an observed statistic, laid out with the real font.
DensityChartLayout SampleDensity(const TextMeasure& measure) {
  DensityChart chart;
  chart.title = "Broken linear trend, unrestricted constant, N = 20000";
  chart.panels.push_back(testing::TracePanel(2, 100, 12, 24, 20000, true, 21.3));
  return LayoutDensityChart(chart, {}, measure);
}

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST(ChartFormatOf, TheExtensionDecidesInAnyCase) {
  const std::pair<const char*, std::optional<ChartFormat>> cases[] = {
      {"trace.png", ChartFormat::Png}, {"docs/trace.SVG", ChartFormat::Svg},
      {"a.b.Pdf", ChartFormat::Pdf},   {"trace.jpeg", std::nullopt},
      {"png", std::nullopt},           {"trace.", std::nullopt},
      {"trace.png.txt", std::nullopt}};
  for (const auto& [name, format] : cases) EXPECT_EQ(ChartFormatOf(name), format) << name;
}

TEST(FontMeasure, WidthsGrowWithTextSizeAndWeight) {
  const FontMeasure measure;
  const double ten = measure.Width("0.0833", 10, false);
  EXPECT_GT(ten, 20);  // six characters of a proportional font at 10 points
  EXPECT_LT(ten, 50);
  // Unhinted: widths scale with the size, so a layout holds at any scale.
  EXPECT_NEAR(measure.Width("0.0833", 20, false), 2 * ten, 1e-6 * ten);
  EXPECT_GT(measure.Width("trace statistic", 10, true), measure.Width("trace statistic", 10, false));
  EXPECT_EQ(measure.Width("", 10, false), 0);
}

TEST(RenderChart, PngHasItsSignatureAndTheScaledSize) {
  const FontMeasure measure;
  const DensityChartLayout layout = SampleDensity(measure);
  ASSERT_EQ(layout.error, "");
  for (const double scale : {1.0, 2.0, 1.5}) {
    const ChartFile file = RenderChart(layout, ChartFormat::Png, scale);
    ASSERT_EQ(file.error, "");
    ASSERT_GT(file.bytes.size(), 33u);
    EXPECT_EQ(file.bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(file.bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(BigEndian32(file.bytes, 16), static_cast<std::uint32_t>(std::ceil(layout.size.width * scale)));
    EXPECT_EQ(BigEndian32(file.bytes, 20), static_cast<std::uint32_t>(std::ceil(layout.size.height * scale)));
  }
}

TEST(RenderChart, SvgIsWellFormedAndHoldsItsLabelsAsText) {
  const FontMeasure measure;
  const DensityChartLayout layout = SampleDensity(measure);
  const ChartFile file = RenderChart(layout, ChartFormat::Svg);
  ASSERT_EQ(file.error, "");
  EXPECT_EQ(XmlFault(file.bytes), "");
  const std::size_t desc = file.bytes.find("<desc>");
  ASSERT_NE(desc, std::string::npos);
  const std::string text = file.bytes.substr(desc, file.bytes.find("</desc>") - desc);
  for (const std::string& label : {std::string("trace statistic"), std::string("density"),
                                   std::string("p-r = 2, T = 100"), layout.panels[0].frame.x.labels[1].text,
                                   layout.panels[0].criticals[1].label.text, std::string("observed 21.30, p = ")}) {
    EXPECT_NE(text.find(label), std::string::npos) << label;
  }
  EXPECT_NE(file.bytes.find("<title>Broken linear trend, unrestricted constant, N = 20000</title>"), std::string::npos);
}

TEST(XmlFault, FindsTheFaultsThatBreakAParser) {
  const std::pair<const char*, const char*> cases[] = {
      {"<?xml version=\"1.0\"?>\n<svg a=\"1 > 0\"><g/><!-- <x> --><t>a &amp; b</t></svg>\n", ""},
      {"<svg><g></svg>", "</svg> closes <g> at byte 8"},
      {"<svg><g>", "<g> is never closed"},
      {"<svg a=1/>", "unquoted attribute value at byte 6"},
      {"<svg>a & b</svg>", "bare '&' at byte 7"},
      {"<svg/><svg/>", "a second root element <svg> at byte 6"},
      {"", "no root element"}};
  for (const auto& [xml, fault] : cases) EXPECT_EQ(XmlFault(xml), fault) << xml;
}

TEST(RenderChart, SvgEscapesTextInItsDescription) {
  const FontMeasure measure;
  DensityChart chart;
  chart.title = "Shift & trend <T/2>";
  chart.panels.push_back(testing::TracePanel(1, 50, 4, 8, 2000, false));
  const ChartFile file = RenderChart(LayoutDensityChart(chart, {}, measure), ChartFormat::Svg);
  ASSERT_EQ(file.error, "");
  EXPECT_EQ(XmlFault(file.bytes), "");
  EXPECT_NE(file.bytes.find("<title>Shift &amp; trend &lt;T/2&gt;</title>"), std::string::npos);
}

TEST(RenderChart, PdfRendersAndItsTextCanBeExtracted) {
  if (!HaveCommand("pdftoppm") || !HaveCommand("pdftotext") || !HaveCommand("pdffonts")) {
    GTEST_SKIP() << "poppler-utils (pdftoppm, pdftotext, pdffonts) not installed";
  }
  const FontMeasure measure;
  const SurfaceChart surface = testing::SyntheticSurface(2);
  const SurfaceChartLayout surfaceLayout = LayoutSurfaceChart(surface, {}, measure);
  const DensityChartLayout densityLayout = SampleDensity(measure);
  const testing::TempDir dir;
  const std::pair<std::string, ChartFile> files[] = {{"density", RenderChart(densityLayout, ChartFormat::Pdf)},
                                                     {"surface", RenderChart(surfaceLayout, ChartFormat::Pdf)}};
  for (const auto& [name, file] : files) {
    ASSERT_EQ(file.error, "") << name;
    EXPECT_EQ(file.bytes.substr(0, 5), "%PDF-") << name;
    const std::string path = dir.File(name + ".pdf");
    ASSERT_TRUE(testing::WriteFileBytes(path, file.bytes));
    ASSERT_TRUE(RunCommand("pdftoppm -r 30 -png '" + path + "' '" + dir.File(name) + "'").ok) << name;
    const std::string page = testing::ReadFileBytes(dir.File(name + "-1.png"));
    EXPECT_EQ(page.substr(0, 4), "\x89PNG") << name << ": pdftoppm made no picture";
    // fontconfig found the family asked for, not a stand-in.
    EXPECT_NE(RunCommand("pdffonts '" + path + "'").output.find("DejaVuSans"), std::string::npos) << name;
  }
  const std::string densityText = RunCommand("pdftotext '" + dir.File("density.pdf") + "' -").output;
  for (const std::string& label : {std::string("trace statistic"), std::string("density"),
                                   densityLayout.panels[0].criticals[1].label.text, std::string("kernel density")}) {
    EXPECT_NE(densityText.find(label), std::string::npos) << label << " in:\n" << densityText;
  }
  const std::string surfaceText = RunCommand("pdftotext '" + dir.File("surface.pdf") + "' -").output;
  for (const std::string& label : {std::string("1/T"), std::string("quantile"), std::string("95% quantile"),
                                   FormatFixed(surface.panels[1].curves[1].coefficients[0], 2)}) {
    EXPECT_NE(surfaceText.find(label), std::string::npos) << label << " in:\n" << surfaceText;
  }
}

TEST(RenderChart, ALayoutErrorIsPassedOn) {
  const ChartFile file = RenderChart(LayoutDensityChart(DensityChart{}, {}, FontMeasure()), ChartFormat::Png);
  EXPECT_EQ(file.error, "there is no distribution to draw");
  EXPECT_TRUE(file.bytes.empty());
}

TEST(RasteriseChart, OpaqueUnpremultipliedPixelsOfTheLayoutsSize) {
  const FontMeasure measure;
  DensityChart chart;
  chart.panels.push_back(testing::TracePanel(2, 100, 12, 24, 20000, true, 21.3));
  const DensityChartLayout layout = LayoutDensityChart(chart, {640, 400}, measure);
  const RgbaImage image = RasteriseChart(layout);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 400);
  ASSERT_EQ(image.pixels.size(), 640u * 400u * 4u);
  const auto pixel = [&](double x, double y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 4;
    return std::array<int, 4>{image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
  };
  EXPECT_EQ(pixel(1, 1), (std::array<int, 4>{255, 255, 255, 255})) << "white background";
  // Inside a histogram bar, sky blue at 45 % on white.
  const Rect& bar = layout.panels[0].bars[layout.panels[0].bars.size() / 3];
  const std::array<int, 4> inBar = pixel(bar.x + bar.width / 2, bar.Bottom() - 3);
  EXPECT_EQ(inBar[3], 255);
  EXPECT_NEAR(inBar[0], 255 * (1 - 0.45 * (1 - palette::SkyBlue.r)), 3.5);
  EXPECT_NEAR(inBar[2], 255 * (1 - 0.45 * (1 - palette::SkyBlue.b)), 3.5);
}

}  // namespace
}  // namespace mirvo

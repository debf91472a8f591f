/*
 * Checks the functions that draw a chart into a file: the bytes and message after success, and
 * what the file store holds after a failure. A test builds a small chart, hands it with a path and
 * options to a draw function over a MemoryFiles store, then reads the result and the store.
 * Failures of create, write and rename are staged on the store before the call, so they need no
 * real disk.
 */
#include "charts/chart_output.h"

#include <gtest/gtest.h>

#include "platform/files/memory_files.h"
#include "charts/chart_fixtures.h"

namespace mirvo {
namespace {

// The test of undrawable input leans on this panel: its first two arguments return in the message
// there as p-r = 1, T = 50, and it must have at least six quantiles.
DensityChart OnePanel() {
  DensityChart chart;
  chart.title = "No deterministic terms, N = 2000";
  chart.panels.push_back(testing::TracePanel(1, 50, 4, 8, 2000, false, 3.84));
  return chart;
}

struct OutputCase {
  std::string path;
  std::string start;  // how the file begins
};

TEST(DrawDensityChart, WritesEachFormatUnderItsNameAndNothingElse) {
  // The upper-case PDF shows that the case of the extension does not matter, and its directory
  // that the path stays whole in the message and in the store.
  const OutputCase cases[] = {
      {"trace.png", std::string("\x89PNG\r\n\x1a\n", 8)}, {"trace.svg", "<?xml"}, {"docs/trace.PDF", "%PDF-"}};
  for (const OutputCase& c : cases) {
    MemoryFiles files;
    const ChartResult result = DrawDensityChart(OnePanel(), {c.path, {}, 1}, files);
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "wrote \"" + c.path + "\"");
    EXPECT_EQ(files.Names(), std::vector<std::string>{c.path}) << "the temporary file is gone";
    EXPECT_EQ(files.Contents(c.path).substr(0, c.start.size()), c.start) << c.path;
  }
}

TEST(DrawSurfaceChart, WritesTheSurface) {
  MemoryFiles files;
  const ChartResult result = DrawSurfaceChart(testing::SyntheticSurface(2), {"surface.svg", {}, 2}, files);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_NE(files.Contents("surface.svg").find("<desc>"), std::string::npos);
}

struct FailureCase {
  const char* what;
  std::string path;
  double pngScale;
  void (*prepare)(MemoryFiles&);
  std::string message;
};

TEST(DrawDensityChart, FailuresSayWhyAndKeepTheOldPicture) {
  const FailureCase cases[] = {
      {"unknown extension", "trace.jpg", 2, [](MemoryFiles&) {},
       "\"trace.jpg\": the picture's name must end in .png, .svg or .pdf"},
      {"no extension", "trace", 2, [](MemoryFiles&) {}, "\"trace\": the picture's name must end in .png, .svg or .pdf"},
      {"PNG scale", "trace.png", 0, [](MemoryFiles&) {}, "the PNG scale must lie above 0 and at most 8"},
      {"cannot create", "trace.png", 1, [](MemoryFiles& f) { f.FailCreate(".trace.png.tmp"); },
       "cannot create \"trace.png\": Permission denied"},
      {"disk full", "trace.png", 1, [](MemoryFiles& f) { f.FailWritesAfter(".trace.png.tmp", 100); },
       "cannot write \"trace.png\": No space left on device"},
      {"cannot rename", "trace.png", 1, [](MemoryFiles& f) { f.FailRename("trace.png"); },
       "cannot rename \".trace.png.tmp\" to \"trace.png\": Permission denied"},
  };
  for (const FailureCase& c : cases) {
    MemoryFiles files;
    // The old picture is there in the cases with other names too, so the list of names below also
    // proves that no "trace.jpg" or "trace" was created.
    files.Put("trace.png", "the old picture");
    c.prepare(files);
    const ChartResult result = DrawDensityChart(OnePanel(), {c.path, {}, c.pngScale}, files);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_EQ(result.message, c.message) << c.what;
    EXPECT_EQ(files.Names(), std::vector<std::string>{"trace.png"}) << c.what << ": no temporary file left";
    EXPECT_EQ(files.Contents("trace.png"), "the old picture") << c.what;
  }
}

TEST(DrawDensityChart, InputThatCannotBeDrawnIsReported) {
  MemoryFiles files;
  DensityChart chart = OnePanel();
  chart.panels[0].quantiles[5].value = -1;  // below the quantile before
  const ChartResult result = DrawDensityChart(chart, {"trace.png", {}, 2}, files);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "cannot draw the picture: p-r = 1, T = 50: the quantiles do not rise with their probabilities");
  // The store was empty before the call, so this rules out a half-made picture as well as a
  // temporary file.
  EXPECT_TRUE(files.Names().empty());
}

}  // namespace
}  // namespace mirvo

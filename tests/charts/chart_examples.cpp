// Writes example pictures of synthetic trace distributions into the
// directory given as the one argument: a density with its critical values,
// Gamma overlay and an observed statistic, three panels side by side, the
// same rebuilt from fine quantiles only, and a response-surface view; each
// as PNG, SVG and PDF.

#include <cstdio>
#include <string>

#include "charts/chart_fixtures.h"
#include "charts/chart_output.h"
#include "platform/files/posix_files.h"

int main(int argc, char** argv) {
  using namespace mirvo;
  if (argc != 2) {
    std::fprintf(stderr, "usage: mirvo_chart_examples DIRECTORY\n");
    return 2;
  }
  PosixFiles files(argv[1]);
  const std::string design = "Unrestricted constant, no conditional variables, N = 100000";

  DensityChart one;
  one.title = design;
  one.panels.push_back(testing::TracePanel(2, 100, 12, 24, 100000, true, 21.3));

  DensityChart three;
  three.title = design;
  three.panels.push_back(testing::TracePanel(1, 100, 4.1, 7.9, 100000, true, 3.1));
  three.panels.push_back(testing::TracePanel(2, 100, 12, 24, 100000, true, 21.3));
  three.panels.push_back(testing::TracePanel(3, 100, 24.3, 47, 100000, true, 40.2));

  DensityChart quantiles;
  quantiles.title = design + ", values not kept";
  quantiles.panels.push_back(testing::TracePanel(2, 100, 12, 24, 100000, false, 15.0));

  const SurfaceChart surface = testing::SyntheticSurface(3);

  int failures = 0;
  const auto report = [&](const ChartResult& r) {
    std::printf("%s\n", r.message.c_str());
    failures += r.ok ? 0 : 1;
  };
  for (const std::string extension : {".png", ".svg", ".pdf"}) {
    report(DrawDensityChart(one, {"density" + extension, {}, 2}, files));
    report(DrawDensityChart(three, {"density-panels" + extension, {}, 2}, files));
    report(DrawDensityChart(quantiles, {"density-quantiles" + extension, {}, 2}, files));
    report(DrawSurfaceChart(surface, {"surface" + extension, {}, 2}, files));
  }
  return failures == 0 ? 0 : 1;
}

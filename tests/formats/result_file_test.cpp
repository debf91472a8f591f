#include "formats/result_file.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/memory_files.h"
#include "platform/files/text_files.h"
#include "summary/moments_quantiles.h"
#include "support/captured_text.h"
#include "support/golden_file.h"
#include "support/test_platform.h"

namespace mirvo {
namespace {

using testing::MatchesGolden;

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(end, start);
    if (at == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, at - start));
    start = at + end.size();
  }
}

DateTime At(int hour, int minute, int second) {
  DateTime t;
  t.year = 1997;
  t.month = 4;
  t.day = 18;
  t.hour = static_cast<std::uint16_t>(hour);
  t.minute = static_cast<std::uint16_t>(minute);
  t.second = static_cast<std::uint16_t>(second);
  t.hundredths = 77;
  return t;
}

// A summary whose numbers each test one rule of the layout.
SimModel ReportedModel() {
  SimModel m;
  m.N = 10000;
  m.T = 400;
  m.NonStat = 12;
  m.UnResCount = 1;
  m.ResCount = 0;
  m.QuantileProbs = StandardQuantileProbs;
  m.QuantileLast = StandardQuantileLast;
  m.JobStart = At(14, 29, 58);
  m.Summary.mean = 1.5f;
  // 2 x sqrt(variance / N) = 0.0123 for this variance.
  m.Summary.variance = 0.378225f;
  for (int i = 0; i < QuantileCount; ++i)
    m.Summary.quantiles[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(i) + 0.125f;
  m.Summary.quantiles[0] = 0.25f;
  m.Summary.quantiles[5] = MissingQuantile;
  m.Summary.quantiles[6] = -0.001f;  // a negative value from the simulation prints as missing too
  // The single nearest to 12.3455 lies below it: 12.345, where a rounding
  // of the decimal text would give 12.346.
  m.Summary.quantiles[10] = 12.3455f;
  m.Summary.quantiles[24] = 1234567.5f;  // wider than its field
  return m;
}

TEST(WriteReport, FileFormHas38LinesAndNoLineEndAfterTheLast) {
  RecordingOutput out;
  WriteReport(out, ReportForm::File, ReportedModel(), "SIM", At(14, 30, 5));
  const auto lines = Lines(out.Text(), "\n");
  ASSERT_EQ(lines.size(), 38u);
  EXPECT_EQ(lines[0], "  * * * Result of Simulation performed by Mirvo * * *");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "14:30: 5  (1997. 4.18)   started at   14:29:58  (1997. 4.18)");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Input Data :");
  EXPECT_EQ(lines[5], "N = 10000,  T= 400,");
  EXPECT_EQ(lines[6], "# NonStat     = 12");
  EXPECT_EQ(lines[7], "# UnRes drift =  1,  # Res drift   =  0.");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], "This is the file \"SIM.OUT\"");
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], "    Mean =    1.500    2*sdv(Mean) =    0.012");
  EXPECT_EQ(lines[12], "Variance =    0.378");
  EXPECT_EQ(lines[13], "   0.0 % =    0.250");
  EXPECT_EQ(lines[14], "   5.0 % =    0.625");
  EXPECT_EQ(lines[18], "  25.0 % =     *   ");
  EXPECT_EQ(lines[19], "  30.0 % =     *   ");
  EXPECT_EQ(lines[23], "  50.0 % =   12.345");
  EXPECT_EQ(lines[37], " 100.0 % = 1234567.500");
  const char* percents[] = {"0.0",  "5.0",  "10.0", "15.0", "20.0", "25.0", "30.0", "35.0", "40.0",
                            "45.0", "50.0", "55.0", "60.0", "65.0", "70.0", "75.0", "80.0", "85.0",
                            "90.0", "92.5", "95.0", "97.5", "99.0", "99.9", "100.0"};
  for (int i = 0; i < QuantileCount; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(13 + i)];
    EXPECT_EQ(line.substr(0, 6), std::string(5 - std::string(percents[i]).size() + 1, ' ') + percents[i])
        << "entry " << i;
  }
}

TEST(WriteReport, ScreenFormShowsFourQuantilesAndEndsWithSevenLineEnds) {
  RecordingOutput out;
  WriteReport(out, ReportForm::Screen, ReportedModel(), "SIM", At(9, 5, 3));
  const std::vector<std::string> expected = {
      "",
      "",
      "  * * * Result of Simulation performed by Mirvo * * *",
      "",
      " 9: 5: 3  (1997. 4.18)   started at   14:29:58  (1997. 4.18)",
      "Input Data :",
      "N = 10000,  T= 400,",
      "# NonStat     = 12",
      "# UnRes drift =  1,  # Res drift   =  0.",
      "The data are stored in the file",
      "                      \"SIM.OUT\"",
      "",
      "    Mean =    1.500   (    0.012 )",
      "Variance =    0.378",
      "   0.0 % =    0.250",
      "  50.0 % =   12.345",
      "  95.0 % =   10.125",
      " 100.0 % = 1234567.500",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
  };
  EXPECT_EQ(Lines(out.Text(), "\n"), expected);
}

TEST(WriteReport, MissingQuantilesShowAsStarsOnTheScreenToo) {
  SimModel m = ReportedModel();
  m.N = 15000;
  m.Summary.quantiles.fill(MissingQuantile);
  RecordingOutput out;
  WriteReport(out, ReportForm::Screen, m, "SIM", At(9, 5, 3));
  const auto lines = Lines(out.Text(), "\n");
  for (std::size_t k : {14u, 15u, 16u, 17u}) EXPECT_EQ(lines[k].substr(8), " =     *   ") << lines[k];
}

TEST(TwiceStandardErrorOfMean, IsZeroWhereTheRootHasNoValue) {
  struct Case {
    float variance;
    std::int32_t N;
    double expected;
  };
  const Case cases[] = {
      {4.0f, 100, 0.4},
      {0.378225f, 10000, 2.0 * std::sqrt(static_cast<double>(0.378225f) / 10000)},
      {-1.9073486e-06f, 1, 0.0},
      {0.0f, 1, 0.0},
      {2.0f, 0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TwiceStandardErrorOfMean(c.variance, c.N), c.expected) << c.variance << " / " << c.N;
  }
}

TEST(WriteReport, ANegativeVarianceFromRoundingPrintsAsItIs) {
  SimModel m = ReportedModel();
  m.N = 1;
  m.Summary.variance = -1.9073486e-06f;
  RecordingOutput out;
  WriteReport(out, ReportForm::File, m, "SIM", At(14, 30, 5));
  const auto lines = Lines(out.Text(), "\n");
  EXPECT_EQ(lines[11], "    Mean =    1.500    2*sdv(Mean) =    0.000");
  EXPECT_EQ(lines[12], "Variance =   -0.000");
}

TEST(WriteResults, WritesTheFileWithCrLfThenTheScreenForm) {
  testing::TestPlatform t;
  RecordingOutput screen;
  WriteResults(t.files, t.clock, ReportedModel(), "SIM", screen);
  const std::string& file = t.files.Contents("SIM.OUT");
  EXPECT_TRUE(MatchesGolden("files/REPORT.OUT", file));
  EXPECT_EQ(Lines(file, "\r\n").size(), 38u);
  EXPECT_NE(file.back(), '\n');
  // The clock is read once per form: the file shows 14:29:58, the screen
  // one second later.
  EXPECT_EQ(Lines(file, "\r\n")[2].substr(0, 8), "14:29:58");
  EXPECT_EQ(Lines(screen.Text(), "\n")[4].substr(0, 8), "14:29:59");
}

TEST(WriteResults, AResultFileThatCannotBeWrittenEndsTheProgramAndKeepsTheOlderOne) {
  testing::TestPlatform t;
  t.files.Put("SIM.OUT", "the older result");
  t.files.FailWritesAfter(TemporaryNameOf("SIM.OUT"), 100);
  RecordingOutput screen;
  const Error exit = testing::ErrorOf([&] { WriteResults(t.files, t.clock, ReportedModel(), "SIM", screen); });
  EXPECT_EQ(exit.Number(), FileWriteError);
  EXPECT_EQ(exit.Text(), "RUN TIME ERROR 101: cannot write the file \"SIM.OUT\": No space left on device");
  EXPECT_EQ(screen.Text(), "");
  EXPECT_EQ(t.files.Contents("SIM.OUT"), "the older result");
  EXPECT_EQ(t.files.Names(), std::vector<std::string>{"SIM.OUT"});
}

TEST(WriteResults, OverwritesAnOlderResultFileWhole) {
  testing::TestPlatform t;
  t.files.Put("SIM.OUT", std::string(5000, 'x'));
  RecordingOutput screen;
  WriteResults(t.files, t.clock, ReportedModel(), "SIM", screen);
  EXPECT_TRUE(MatchesGolden("files/REPORT.OUT", t.files.Contents("SIM.OUT")));
  EXPECT_EQ(t.files.Names(), std::vector<std::string>{"SIM.OUT"});
}

}  // namespace
}  // namespace mirvo

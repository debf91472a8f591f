#include "formats/result_file.h"

#include <array>
#include <cmath>

#include "platform/files/text_files.h"
#include "platform/number_text.h"

namespace mirvo {
namespace {

constexpr const char* TitleLine = "  * * * Result of Simulation performed by Mirvo * * *";
constexpr const char* MissingQuantileText = "    *   ";
// The quantile entries the screen shows: 0.0 %, 50.0 %, 95.0 % and 100.0 %.
constexpr std::array<int, 4> ScreenQuantiles = {0, 10, 20, 24};

void WriteClock(TextOutput& out, const DateTime& t) {
  out.WriteInt(t.hour, 2);
  out.WriteChar(':');
  out.WriteInt(t.minute, 2);
  out.WriteChar(':');
  out.WriteInt(t.second, 2);
  out.WriteText("  (");
  out.WriteInt(t.year, 4);
  out.WriteChar('.');
  out.WriteInt(t.month, 2);
  out.WriteChar('.');
  out.WriteInt(t.day, 2);
  out.WriteChar(')');
}

void WriteDateLine(TextOutput& out, const DateTime& now, const DateTime& start) {
  WriteClock(out, now);
  out.WriteText("   started at   ");
  WriteClock(out, start);
}

void WriteQuantileLine(TextOutput& out, const SimModel& model, int i) {
  const auto k = static_cast<std::size_t>(i);
  out.WriteChar(' ');
  out.WriteReal(100.0 * static_cast<double>(model.QuantileProbs[k]), 5, 1);
  out.WriteText(" % = ");
  const float q = model.Summary.quantiles[k];
  if (q >= 0) {
    out.WriteReal(q, 8, 3);
  } else {
    out.WriteText(MissingQuantileText);
  }
}

}  // namespace

std::string ResultFileName(const std::string& name) { return name + ".OUT"; }

double TwiceStandardErrorOfMean(float variance, std::int32_t N) {
  if (N <= 0 || !(variance > 0)) return 0.0;
  return 2.0 * std::sqrt(static_cast<double>(variance) / N);
}

void WriteReport(TextOutput& out, ReportForm form, const SimModel& model, const std::string& name,
                 const DateTime& now) {
  const bool file = form == ReportForm::File;
  const Summary& summary = model.Summary;
  const double sdv2 = TwiceStandardErrorOfMean(summary.variance, model.N);

  if (!file) {
    out.WriteLineEnd();
    out.WriteLineEnd();
  }
  out.WriteText(TitleLine);
  out.WriteLineEnd();
  out.WriteLineEnd();
  WriteDateLine(out, now, model.JobStart);
  out.WriteLineEnd();
  if (file) out.WriteLineEnd();

  out.WriteText("Input Data :");
  out.WriteLineEnd();
  out.WriteText("N = ");
  out.WriteInt(model.N);
  out.WriteText(",  T= ");
  out.WriteInt(model.T);
  out.WriteChar(',');
  out.WriteLineEnd();
  out.WriteText("# NonStat     = ");
  out.WriteInt(model.NonStat, 2);
  out.WriteLineEnd();
  out.WriteText("# UnRes drift = ");
  out.WriteInt(model.UnResCount, 2);
  out.WriteText(",  # Res drift   = ");
  out.WriteInt(model.ResCount, 2);
  out.WriteChar('.');
  out.WriteLineEnd();

  std::string quoted(1, '"');
  quoted += ResultFileName(name);
  quoted += '"';
  if (file) {
    out.WriteLineEnd();
    out.WriteText("This is the file " + quoted);
    out.WriteLineEnd();
  } else {
    out.WriteText("The data are stored in the file");
    out.WriteLineEnd();
    out.WriteText(std::string(22, ' ') + quoted);
    out.WriteLineEnd();
  }
  out.WriteLineEnd();

  out.WriteText("    Mean = ");
  out.WriteReal(summary.mean, 8, 3);
  if (file) {
    out.WriteText("    2*sdv(Mean) = ");
    out.WriteReal(sdv2, 8, 3);
  } else {
    out.WriteText("   ( ");
    out.WriteReal(sdv2, 8, 3);
    out.WriteText(" )");
  }
  out.WriteLineEnd();
  out.WriteText("Variance = ");
  out.WriteReal(summary.variance, 8, 3);
  out.WriteLineEnd();

  if (file) {
    // The file ends right after the last quantile line.
    for (int i = 0; i < QuantileCount; ++i) {
      WriteQuantileLine(out, model, i);
      if (i + 1 < QuantileCount) out.WriteLineEnd();
    }
  } else {
    for (int i : ScreenQuantiles) {
      WriteQuantileLine(out, model, i);
      out.WriteLineEnd();
    }
    for (int k = 0; k < 6; ++k) out.WriteLineEnd();
  }
}

void WriteResults(FileService& files, Clock& clock, const SimModel& model, const std::string& name,
                  TextOutput& screen) {
  {
    // Through a temporary file: a full disk leaves an older result whole.
    TextWriter out(files, ResultFileName(name), WriteMode::Replace);
    WriteReport(out, ReportForm::File, model, name, clock.Now());
    out.Close();
  }
  WriteReport(screen, ReportForm::Screen, model, name, clock.Now());
}

std::optional<double> ResultFileMean(std::string_view text) {
  const std::size_t at = text.find("Mean =");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t from = at + 6;
  while (from < text.size() && text[from] == ' ') ++from;
  std::size_t to = from;
  while (to < text.size() && text[to] != ' ' && text[to] != '\r' && text[to] != '\n') ++to;
  double mean = 0;
  if (!ParseReal(text.substr(from, to - from), mean)) return std::nullopt;
  return mean;
}

}  // namespace mirvo

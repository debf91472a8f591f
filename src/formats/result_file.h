#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files/clock.h"
#include "platform/files/file_service.h"
#include "platform/text_output.h"
#include "engine/sim_model.h"

namespace mirvo {

enum class ReportForm { File, Screen };

// name + ".OUT"
std::string ResultFileName(const std::string& name);

// Writes one form of the report of the job `name` to `out`: the 38 lines of
// the result file (the last without a line end) or the shorter screen form.
// `now` is the time shown first on the date line; the model gives the job's
// counts as the simulation left them, its summary and JobStart.
void WriteReport(TextOutput& out, ReportForm form, const SimModel& model, const std::string& name, const DateTime& now);

// The file form to name + ".OUT" (created or overwritten, closed), then the
// screen form to `screen`; each form reads the clock once for its date line.
// The file form goes to a temporary file that replaces an older result file
// only once it is complete; a result file that cannot be created or written
// ends the program and leaves the older file as it was.
void WriteResults(FileService& files, Clock& clock, const SimModel& model, const std::string& name, TextOutput& screen);

// The mean a result file's text gives on its line "Mean = ...", when the
// line is there and its number reads.
std::optional<double> ResultFileMean(std::string_view text);

// 2 x the square root of variance / N, at double precision; 0 when there is
// nothing to divide by or the variance came out below zero from rounding.
double TwiceStandardErrorOfMean(float variance, std::int32_t N);

}  // namespace mirvo

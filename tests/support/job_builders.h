#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "model/job_model.h"

namespace mirvo {

// A drift function of the given line pieces, numbered from 1; the pieces
// after them are left unset.
DriftFunction Drift(std::initializer_list<LinePiece> pieces);

// The job file that WriteJobFile makes of `job` (the file does not hold the
// job's name).
std::string JobFileOf(const JobSpec& job);
// The same for the default job with n repetitions of t steps and p-r nonStat.
std::string JobFileOf(std::int32_t n, std::int32_t t, std::int32_t nonStat = 1);

// `file` with its line `line` (1-based) replaced by `text`.
std::string WithLine(std::string file, int line, const std::string& text);
// The default job's file (the golden SIM.IN) with one line replaced.
std::string DefaultFileWithLine(int line, const std::string& text);

}  // namespace mirvo

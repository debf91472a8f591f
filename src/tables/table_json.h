#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "tables/table_data.h"

namespace mirvo {

// PREFIX.table.json, for `mirvo pvalue`, plots and scripts. Its fields:
//
//   format            "mirvo-table"; format_version 1; program_version
//   design            name, job_file (the job file's text), fixed_start, N,
//                     conditional_variables, unrestricted and restricted:
//                     lists of {pieces: [[x1, y1, x2, y2], ...] in
//                     hundredths, words}, and words for the whole design
//   grid              dims (p-r) and T, the lists the sweep ran
//   probabilities     the 221 fine probabilities; standard_probabilities
//                     the result file's 25 (as the nearest singles)
//   order_statistic_z the z of the quantiles' standard errors
//   cells             one per (dims, T), p-r by p-r: dims, T, N, status
//                     ("done" or "skipped"), reason (skipped only); for a
//                     done cell mean, variance, mean_se, variance_se,
//                     quantiles (the result file's 25), fine: {value, se,
//                     thin} (221 each, at probabilities), values_file (the
//                     kept value file, or null), seed (the generator's
//                     state at the cell's start; absent in older tables)
//   surfaces          one per p-r with at least 4 done cells: dims, mean,
//                     variance, quantiles (221, at probabilities), each a
//                     fit {coef: [t0, t1, t2(, t3)] of q(T) = sum t_j / T^j,
//                     cov (row by row), rss, dof, fit_p, thin (fitted
//                     from a thin quantile of some cell: no standard error)}
//   statistic         "trace" or "maxeig": the statistic of cells and
//                     surfaces
//   maxeig            in a table of both statistics (statistic "trace"):
//                     {cells, surfaces} of the maximum-eigenvalue statistic,
//                     in the same form
//
// Singles are written as the shortest decimal that reads back as the same
// single. A file of format version 1 has no statistic: it is the trace's.
inline constexpr int TableFormatVersion = 2;

// A table file that does not parse or does not hold what a table must: a
// Damaged Error, named so that a reader of tables can tell it apart.
struct TableFileError : Error {
  explicit TableFileError(std::string message) : Error(ErrorKind::Damaged, std::move(message)) {}
};

std::string TableJsonText(const Table& table);
// Parses and checks everything that pvalue, plots and the writers rely on;
// throws TableFileError saying what is wrong.
// A file whose checksum does not match its content is damaged; a file
// without one (of an older program) is read by its content alone. A caller
// that checked the checksum of the whole file already and reads a part of
// its text gives `sealChecked`.
Table TableFromJsonText(const std::string& text, bool sealChecked = false);

// A cell's own file in PREFIX.cells/: the cell and the key of the job it
// ran, so that a cell of another design, N or program version is not taken;
// with maxEig, the same cell's maximum-eigenvalue figures under "maxeig".
std::string CellJsonText(const TableCell& cell, const std::string& key, const TableCell* maxEig = nullptr);
// The cell if the text is a whole, consistent cell file of `key`; false for
// anything else (a damaged or foreign file is computed again). `maxEig`
// gets the maximum-eigenvalue figures where the file has them (a cell file
// of trace alone, as older versions wrote, leaves it empty).
bool CellFromJsonText(const std::string& text, const std::string& key, TableCell& cell);
bool CellFromJsonText(const std::string& text, const std::string& key, TableCell& cell,
                      std::optional<TableCell>& maxEig);

// The key of a cell: a hash of the program version, the job file's text,
// p-r, T, N and, for a start from the clock, the seed, in hexadecimal.
std::string CellKey(const std::string& programVersion, const TableDesign& design, int dims, int T, std::int32_t N,
                    std::uint32_t seed = 0);

// A single as the JSON number that reads back as the same single.
double JsonSingle(float value);

}  // namespace mirvo

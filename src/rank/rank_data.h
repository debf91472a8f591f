#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

namespace mirvo {

// The most series a rank test takes: the simulation's walks are at most 17.
inline constexpr int MaxRankSeries = 17;

// The series of a data file: one column each, observations 1..n as rows,
// and the time index where the file has one.
struct RankData {
  std::vector<std::string> names;
  std::vector<std::string> timeIndex;  // one label per row, or empty
  std::string timeName;                // the time index column's name
  Eigen::MatrixXd values;              // n x p
};

// Reads a CSV text with a header row. A first column that is named date,
// time, obs or period (any case), or whose first value is not a number, is
// the time index; the other columns are the series, or only those named in
// `columns`, in that order. A missing, empty, NA or non-numeric cell, a
// constant series, a repeated or unknown column, fewer than two rows, no
// series, or more than MaxRankSeries: Error::Refused naming the row
// (the file's line) and column, or the reason.
RankData ReadRankData(const std::string& text, const std::vector<std::string>& columns);

// The 1-based row whose time index reads `label`, or 0.
int RowOfTimeIndex(const RankData& data, const std::string& label);

// Splits "a,b,c" at commas outside parentheses, trimming blanks; empty
// text gives no item.
std::vector<std::string> SplitList(const std::string& text);

}  // namespace mirvo

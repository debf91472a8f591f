#pragma once

#include <string>

#include "tables/table_data.h"

namespace mirvo {

// PREFIX.table.csv: one row per figure, header "dims,T,what,prob,value,se,n";
// `what` is mean, variance or quantile (prob empty for the first two), T is
// "inf" for the surfaces' asymptotic rows; singles in the shortest decimal
// that reads back as the same single; se empty where the probability is
// too far out for N (the order-statistic interval leaves the sample).
std::string TableCsvText(const Table& table);

// PREFIX.table.md: the design in words and, for each sample length and the
// asymptotic surface, p-r by mean, variance and the 50 to 99 % quantiles
// with their standard errors.
std::string TableMarkdownText(const Table& table);

// A double in the C locale with `digits` significant digits.
std::string FormatSignificant(double value, int digits);
// The shortest decimal of a single that reads back as it.
std::string FormatSingle(float value);

}  // namespace mirvo

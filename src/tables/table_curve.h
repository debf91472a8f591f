#pragma once

#include <string>

#include "tables/p_value.h"
#include "tables/table_data.h"

namespace mirvo {

// The distribution that p-values at p-r `dims` and sample length T are read
// from: at a T of the grid the cell's fine quantiles ("cell"), at another T
// or at infinity the response surfaces' quantiles there ("surface"). False,
// with the reason in `problem`, when the cell was skipped or the table has
// no surface for that p-r.
bool CurveAt(const Table& table, int dims, double T, QuantileCurve& curve, std::string& source, std::string& problem);

// The T that p-values are read at when none is given: infinity, or the one
// sample length of a table that has no surface for `dims`.
double DefaultCurveT(const Table& table, int dims);

}  // namespace mirvo

#pragma once

#include <string>

#include "tables/p_value.h"
#include "tables/table_data.h"

namespace mirvo {

// The quantiles of a p-r's surfaces at T (infinity for the asymptotic ones)
// with their standard errors and thin flags, made non-decreasing in the
// probability by PoolAdjacentViolators, and the mean and variance there.
// Every figure a table writes or reads off its surfaces comes from here.
QuantileCurve SurfaceCurveAt(const DimsSurfaces& surfaces, double T);

// The distribution that p-values at p-r `dims` and sample length T are read
// from: the response surfaces' quantiles at T ("surface"), at a T of the
// grid as well, so that p is continuous in T; the cell's fine quantiles
// ("cell") with `cell`, or where the table has no surface for that p-r.
// False, with the reason in `problem`, when the cell was skipped, the table
// has no surface for that p-r and T is not one of its sample lengths, or
// the surfaces at T give no distribution (a T far outside the grid). The
// probabilities are those the picked order statistics estimate without
// bias, rank / (N + 1).
bool CurveAt(const Table& table, int dims, double T, QuantileCurve& curve, std::string& source, std::string& problem,
             bool cell = false);

// The T that p-values are read at when none is given: infinity, or the one
// sample length of a table that has no surface for `dims`.
double DefaultCurveT(const Table& table, int dims);

// A finite T below the table's smallest or above its largest sample length,
// where the surfaces are extrapolated: the warning to print, else empty.
std::string ExtrapolatedTWarning(const Table& table, double T);

// The method of a p-value as commands and scripts name it: the source and
// the PValue's method ("surface-fit", "cell-tail"), with "+extrapolated-T"
// where the surfaces are read outside the sample lengths.
std::string PValueMethod(const std::string& source, const PValue& result, bool extrapolatedT);

}  // namespace mirvo

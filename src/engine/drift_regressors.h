#pragma once

#include <array>
#include <cstdint>

#include "model/job_model.h"
#include "engine/series.h"
#include "engine/sim_model.h"

namespace mirvo {

// Evaluates the first `count` definitions (0..3) into the series of x at the
// indices 0..T (T 1..800), packing the kept functions to the front in job
// order, and lowers count to the number kept. A definition with no slot in
// use is dropped untouched; one that sums to (practically) zero is dropped
// and its series reused. Whatever a definition holds, nothing outside 0..T
// is written and every index 1..T of a kept function has a value.
// Throws std::out_of_range if count or T exceed the fixed sizes or a needed
// series has not been obtained.
void BuildDriftRegressors(SeriesSet& x, int T, std::uint8_t& count,
                          const std::array<CompactDrift, DriftGroupSize>& defs);

// The zero test: 0.110669 plus the sum of |x_k(t)| over t = 1..T-1 must
// exceed 0.5.
bool IsNonZeroSeries(const SeriesSet& x, int k, int T);

}  // namespace mirvo

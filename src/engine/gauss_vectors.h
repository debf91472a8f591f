#pragma once

#include "engine/random_numbers.h"

namespace mirvo {

// Which code draws Gauss pairs. Scalar runs GaussPair one pair at a time;
// the vector paths draw eight pairs side by side, Baseline with the x86-64
// baseline's two-lane registers and Avx2 with four lanes. Every path stores
// the very values of GaussPair: the vector code computes the logarithm,
// sine and cosine itself to about one unit in the last place, and wherever
// a rounding to single precision (the radius, the stored values) falls so
// close to a tie that the C library's result could round the other way, it
// draws that block again with GaussPair.
enum class GaussPath { Scalar, Baseline, Avx2 };

// The fastest path of this processor, chosen when the program runs; every
// path can be asked for by name, so tests run each against Scalar.
GaussPath BestGaussPath();

// Draws `pairs` Gauss pairs from the generator into out[0..2 pairs - 1]: the
// first value of pair j at out[2j], the second at out[2j + 1], and leaves the
// generator 2 x pairs steps on, as that many GaussPair calls would.
void FillGaussPairs(RandomGenerator& gen, float* out, int pairs, GaussPath path);
void FillGaussPairs(RandomGenerator& gen, float* out, int pairs);

}  // namespace mirvo

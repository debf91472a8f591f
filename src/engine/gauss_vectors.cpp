#include "engine/gauss_vectors.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

// The vector helpers below take and give vectors wider than the baseline's
// registers; they are always inlined, so no call crosses an ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace mirvo {

namespace {

// Eight pairs at a time, sixteen generator steps.
constexpr int BlockPairs = 8;

using Double8 = double __attribute__((vector_size(8 * BlockPairs)));
using Int64x8 = std::int64_t __attribute__((vector_size(8 * BlockPairs)));
using Uint64x8 = std::uint64_t __attribute__((vector_size(8 * BlockPairs)));
using Int32x8 = std::int32_t __attribute__((vector_size(4 * BlockPairs)));
using Uint32x8 = std::uint32_t __attribute__((vector_size(4 * BlockPairs)));
using Float8 = float __attribute__((vector_size(4 * BlockPairs)));

// The step applied k times is again affine: state -> Mult[k] state + Add[k]
// (mod 2^32). Pair j of a block takes its first uniform from step 2j + 1 and
// its second from step 2j + 2 after the block's starting state.
struct StepPowers {
  std::uint32_t mult[2 * BlockPairs + 1];
  std::uint32_t add[2 * BlockPairs + 1];
};

constexpr StepPowers MakeStepPowers() {
  StepPowers p{};
  p.mult[0] = 1;
  p.add[0] = 0;
  for (int k = 1; k <= 2 * BlockPairs; ++k) {
    p.mult[k] = p.mult[k - 1] * GeneratorMultiplier;
    p.add[k] = p.add[k - 1] * GeneratorMultiplier + GeneratorIncrement;
  }
  return p;
}

constexpr StepPowers Steps = MakeStepPowers();
// Lane j of these: the step powers 2j + 1 (first) and 2j + 2 (second).
template <std::size_t... J>
constexpr Uint32x8 StepMults(int offset, std::index_sequence<J...>) {
  return Uint32x8{Steps.mult[2 * J + static_cast<std::size_t>(offset)]...};
}
template <std::size_t... J>
constexpr Uint32x8 StepAdds(int offset, std::index_sequence<J...>) {
  return Uint32x8{Steps.add[2 * J + static_cast<std::size_t>(offset)]...};
}

constexpr auto Lanes = std::make_index_sequence<BlockPairs>();
constexpr Uint32x8 FirstMult = StepMults(1, Lanes);
constexpr Uint32x8 FirstAdd = StepAdds(1, Lanes);
constexpr Uint32x8 SecondMult = StepMults(2, Lanes);
constexpr Uint32x8 SecondAdd = StepAdds(2, Lanes);

// ln 2 split so that k x Ln2Hi is exact for the exponents met here (|k| < 32):
// Ln2Hi keeps the leading 32 bits of ln 2, Ln2Lo is ln 2 - Ln2Hi.
constexpr double Ln2Hi = 0x1.62e42fee00000p-1;
constexpr double Ln2Lo = 0x1.a39ef35793c76p-33;

// pi / 2 as the double nearest to it, whose last three bits are 0, so that
// k x PiHalfHi is exact for k <= 4; PiHalfLo is the next 53 bits.
constexpr double PiHalfHi = 0x1.921fb54442d18p0;
constexpr double PiHalfLo = 0x1.1a62633145c07p-54;
constexpr double TwoOverPi = 0x1.45f306dc9c883p-1;

// Adding 1.5 x 2^52 rounds a small non-negative double to an integer, which
// then stands in the lowest bits of the sum.
constexpr double RoundingShift = 0x1.8p52;

// The fraction bits of a double below single precision, and the pattern of
// a value half-way between two neighbouring singles.
constexpr std::uint64_t BelowSingleMask = (1u << 29) - 1;
constexpr std::uint64_t SingleTie = 1u << 28;
// Values this close to a tie, in units of the double's last place, are drawn
// again with the C library. The vector code and any C library worth the name
// agree to a few units, so 4096 leaves a wide safety margin; it costs a
// second draw in about one block of 3,000.
constexpr int TieMarginShift = 13;
constexpr std::uint64_t TieMargin = 1u << (TieMarginShift - 1);

template <class To, class From>
[[gnu::always_inline]] inline To BitCast(const From& v) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &v, sizeof to);
  return to;
}

[[gnu::always_inline]] inline Double8 Splat(double x) { return Double8{} + x; }

// ln x for x in [2^-31, 1]: x = 2^k m with m in [sqrt(2)/2, sqrt(2)), f = m - 1
// (exact), s = f / (2 + f), and ln(1 + f) = 2 atanh s = f - s f + s R(s^2),
// written as f - (f^2/2 - s (f^2/2 + R)) so that f enters unrounded.
// R(z) = 2z/3 + 2z^2/5 + ... to the term 2z^10/21, beyond which the series
// adds less than 2^-60 of the result for s^2 <= 0.0295.
[[gnu::always_inline]] inline Double8 LogUnit(const Double8& x) {
  constexpr std::int64_t One = 0x3ff0000000000000;
  constexpr std::int64_t HalfSqrt2 = 0x3fe6a09e667f3bcd;
  // Adding One - HalfSqrt2 carries into the exponent exactly when the
  // mantissa reaches sqrt(2); the exponent field then holds k + 1023.
  const Int64x8 ix = BitCast<Int64x8>(x) + (One - HalfSqrt2);
  const Int64x8 exponentField = BitCast<Int64x8>(BitCast<Uint64x8>(ix) >> 52);
  const Double8 k = BitCast<Double8>(exponentField | 0x4330000000000000) - Splat(0x1p52 + 1023.0);
  const Double8 m = BitCast<Double8>((ix & 0x000fffffffffffff) + HalfSqrt2);
  const Double8 f = m - 1.0;
  const Double8 hfsq = 0.5 * f * f;
  const Double8 s = f / (2.0 + f);
  const Double8 z = s * s;
  // R(z) = z (a1 + a2 z + ... + a10 z^9), a_n = 2 / (2n + 1), by Estrin's
  // scheme: pairs of terms first, then the pairs by powers of z^2, which
  // keeps the chain of dependent operations short.
  const Double8 z2 = z * z;
  const Double8 z4 = z2 * z2;
  const Double8 z8 = z4 * z4;
  const Double8 p01 = (2.0 / 3) + (2.0 / 5) * z;
  const Double8 p23 = (2.0 / 7) + (2.0 / 9) * z;
  const Double8 p45 = (2.0 / 11) + (2.0 / 13) * z;
  const Double8 p67 = (2.0 / 15) + (2.0 / 17) * z;
  const Double8 p89 = (2.0 / 19) + (2.0 / 21) * z;
  const Double8 r = z * (((p01 + p23 * z2) + (p45 + p67 * z2) * z4) + p89 * z8);
  return k * Ln2Hi - ((hfsq - (s * (hfsq + r) + k * Ln2Lo)) - f);
}

// cos and sin of a single-precision angle in [0, 6.2832]: the angle less
// k pi/2 (k = 0..4, the subtraction of k x PiHalfHi exact), then the Taylor
// series to the terms y^16 and y^17 on [-pi/4, pi/4], which leave out less
// than 2^-58 of the result. The smallest cosine or sine of such an angle
// that is not 0 is about 1e-8, far above what the reduction loses.
[[gnu::always_inline]] inline void CosSin(const Double8& theta, Double8& c, Double8& s) {
  const Double8 shifted = theta * TwoOverPi + RoundingShift;
  const Int64x8 quadrant = BitCast<Int64x8>(shifted) & 3;
  const Double8 k = shifted - RoundingShift;
  const Double8 y = (theta - k * PiHalfHi) - k * PiHalfLo;
  const Double8 z = y * y;
  const Double8 z2 = z * z;
  const Double8 z4 = z2 * z2;
  // sin y = y + y z S(z) and cos y = 1 - z/2 + z^2 C(z), the series' terms
  // summed by Estrin's scheme, which keeps the chains of dependent
  // operations short.
  const Double8 s01 = (-1.0 / 6) + (1.0 / 120) * z;
  const Double8 s23 = (-1.0 / 5040) + (1.0 / 362880) * z;
  const Double8 s45 = (-1.0 / 39916800) + (1.0 / 6227020800) * z;
  const Double8 s67 = (-1.0 / 1307674368000) + (1.0 / 355687428096000) * z;
  const Double8 sinY = y + (y * z) * ((s01 + s23 * z2) + (s45 + s67 * z2) * z4);
  const Double8 c01 = (1.0 / 24) + (-1.0 / 720) * z;
  const Double8 c23 = (1.0 / 40320) + (-1.0 / 3628800) * z;
  const Double8 c45 = (1.0 / 479001600) + (-1.0 / 87178291200) * z;
  const Double8 c6 = Splat(1.0 / 20922789888000);
  // 1 - z/2 rounds; ((1 - w) - z/2) is that rounding error, exactly.
  const Double8 hz = 0.5 * z;
  const Double8 w = 1.0 - hz;
  const Double8 cosY = w + (((1.0 - w) - hz) + z2 * ((c01 + c23 * z2) + (c45 + c6 * z2) * z4));
  // Quadrant q: cos = (cos y, -sin y, -cos y, sin y), sin = (sin y, cos y,
  // -sin y, -cos y) for q = 0, 1, 2, 3.
  const Int64x8 swap = -(quadrant & 1);
  const Int64x8 cosBits = BitCast<Int64x8>(cosY);
  const Int64x8 sinBits = BitCast<Int64x8>(sinY);
  const Int64x8 cosSign = ((quadrant + 1) & 2) << 62;
  const Int64x8 sinSign = (quadrant & 2) << 62;
  c = BitCast<Double8>(((sinBits & swap) | (cosBits & ~swap)) ^ cosSign);
  s = BitCast<Double8>(((cosBits & swap) | (sinBits & ~swap)) ^ sinSign);
}

// Per lane, the top bit is set when the double's rounding to single
// precision lies within TieMargin units of its last place of a tie. With v
// the bits below single precision moved by TieMargin - SingleTie, a lane is
// near exactly when 0 <= v < 2 TieMargin, that is when v / (2 TieMargin)
// rounds down to 0 and taking 1 from it wraps round.
[[gnu::always_inline]] inline Uint64x8 NearSingleTie(const Double8& x) {
  const Uint64x8 v = (BitCast<Uint64x8>(x) & BelowSingleMask) + (TieMargin - SingleTie);
  return (v >> TieMarginShift) - 1;
}

// Square roots: four lanes at a time with AVX, two with the baseline. The
// AVX form is not marked always_inline: a caller without AVX may not inline
// it, and FillAvx2 takes it in by flattening.
template <bool Wide>
inline Double8 Sqrt(const Double8& x);

template <>
[[gnu::target("avx2")]] inline Double8 Sqrt<true>(const Double8& x) {
  __m256d part[BlockPairs / 4];
  std::memcpy(part, &x, sizeof part);
  for (__m256d& p : part) p = _mm256_sqrt_pd(p);
  return BitCast<Double8>(part);
}

template <>
[[gnu::always_inline]] inline Double8 Sqrt<false>(const Double8& x) {
  __m128d part[BlockPairs / 2];
  std::memcpy(part, &x, sizeof part);
  for (__m128d& p : part) p = _mm_sqrt_pd(p);
  return BitCast<Double8>(part);
}

// One block of eight pairs from the state `start` into out[0..15]; gives the
// state after the block's sixteen steps.
template <bool Wide>
[[gnu::always_inline]] inline std::uint32_t GaussBlock(std::uint32_t start, float* out) {
  const Uint32x8 state = Uint32x8{} + start;
  const Uint32x8 firstState = state * FirstMult + FirstAdd;
  const Uint32x8 secondState = state * SecondMult + SecondAdd;

  // u = |s| / 2^31 with s the state read as signed; the conversion to double
  // is exact and |-2^31| = 2^31 as a double. A first uniform of 0 (state 0)
  // becomes 2^-31, as in GaussPair.
  constexpr std::int64_t MagnitudeMask = 0x7fffffffffffffff;
  Int32x8 first = BitCast<Int32x8>(firstState);
  first -= first == 0;
  const Double8 u1 =
      BitCast<Double8>(BitCast<Int64x8>(__builtin_convertvector(first, Double8)) & MagnitudeMask) * 0x1p-31;
  const Double8 u2 =
      BitCast<Double8>(BitCast<Int64x8>(__builtin_convertvector(BitCast<Int32x8>(secondState), Double8)) &
                       MagnitudeMask) *
      0x1p-31;

  const Double8 radiusSquared = 0.0 - 2.0 * LogUnit(u1);
  const Double8 radiusWide = Sqrt<Wide>(radiusSquared);
  const Double8 radius = __builtin_convertvector(__builtin_convertvector(radiusWide, Float8), Double8);
  const Double8 theta = __builtin_convertvector(__builtin_convertvector(AngleFactor * u2, Float8), Double8);
  Double8 c, s;
  CosSin(theta, c, s);
  const Double8 a = radius * c;
  const Double8 b = radius * s;

  const Uint64x8 near = NearSingleTie(radiusWide) | NearSingleTie(a) | NearSingleTie(b);
  std::uint64_t anyNear = 0;
  for (int j = 0; j < BlockPairs; ++j) anyNear |= near[j];
  anyNear >>= 63;
  if (anyNear != 0) {
    RandomGenerator scalar{start};
    for (int j = 0; j < BlockPairs; ++j) GaussPair(scalar, out[2 * j], out[2 * j + 1]);
  } else {
    const Float8 firsts = __builtin_convertvector(a, Float8);
    const Float8 seconds = __builtin_convertvector(b, Float8);
    const Float8 low = __builtin_shufflevector(firsts, seconds, 0, 8, 1, 9, 2, 10, 3, 11);
    const Float8 high = __builtin_shufflevector(firsts, seconds, 4, 12, 5, 13, 6, 14, 7, 15);
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + BlockPairs, &high, sizeof high);
  }
  return secondState[BlockPairs - 1];
}

template <bool Wide>
[[gnu::always_inline]] inline void FillBody(RandomGenerator& gen, float* out, int pairs) {
  std::uint32_t state = gen.SeedState;
  int j = 0;
  for (; j + BlockPairs <= pairs; j += BlockPairs) state = GaussBlock<Wide>(state, out + 2 * j);
  if (j < pairs) {
    // The last block is drawn whole into a scratch area; only the pairs
    // asked for are kept, and the generator moves on by their steps alone.
    const int rest = pairs - j;
    float scratch[2 * BlockPairs];
    GaussBlock<Wide>(state, scratch);
    std::memcpy(out + 2 * j, scratch, sizeof(float) * 2 * static_cast<std::size_t>(rest));
    state = AdvanceGenerator(state, 2u * static_cast<std::uint64_t>(rest));
  }
  gen.SeedState = state;
}

[[gnu::target("avx2"), gnu::flatten]] void FillAvx2(RandomGenerator& gen, float* out, int pairs) {
  FillBody<true>(gen, out, pairs);
}

void FillBaseline(RandomGenerator& gen, float* out, int pairs) { FillBody<false>(gen, out, pairs); }

void FillScalar(RandomGenerator& gen, float* out, int pairs) {
  for (int j = 0; j < pairs; ++j) GaussPair(gen, out[2 * j], out[2 * j + 1]);
}

// The code of each path, in the order of GaussPath.
constexpr decltype(&FillScalar) FillOfPath[] = {FillScalar, FillBaseline, FillAvx2};
static_assert(std::size(FillOfPath) == static_cast<std::size_t>(GaussPath::Avx2) + 1);

}  // namespace

GaussPath BestGaussPath() { return __builtin_cpu_supports("avx2") ? GaussPath::Avx2 : GaussPath::Baseline; }

void FillGaussPairs(RandomGenerator& gen, float* out, int pairs, GaussPath path) {
  FillOfPath[static_cast<std::size_t>(path)](gen, out, pairs);
}

void FillGaussPairs(RandomGenerator& gen, float* out, int pairs) { FillGaussPairs(gen, out, pairs, BestGaussPath()); }

}  // namespace mirvo

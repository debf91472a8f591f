#include "engine/random_numbers.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "engine/gauss_vectors.h"

namespace mirvo {

namespace {

constexpr double TwoToThe31 = 2147483648.0;

// The smallest positive uniform, 2^-31. It takes the place of a uniform of
// exactly 0 (the state 0, once per period) as the radius' argument, so the
// radius stays finite and the stream stays in step.
constexpr double SmallestUniform = 1.0 / TwoToThe31;

std::uint32_t StepState(std::uint32_t state) { return state * GeneratorMultiplier + GeneratorIncrement; }

}  // namespace

double UniformOfState(std::uint32_t state) {
  // Widened first: the magnitude of -2^31 does not fit in 32 bits.
  const std::int64_t s = static_cast<std::int32_t>(state);
  return static_cast<double>(s < 0 ? -s : s) / TwoToThe31;
}

double NextUniform(RandomGenerator& gen) {
  gen.SeedState = StepState(gen.SeedState);
  return UniformOfState(gen.SeedState);
}

void GaussPair(RandomGenerator& gen, float& a, float& b) {
  double u1 = NextUniform(gen);
  if (u1 == 0.0) u1 = SmallestUniform;
  // 0 - 2 ln u1 rather than -2 ln u1: the same value, except that u1 = 1
  // gives the radius +0 instead of -0.
  const float r = static_cast<float>(std::sqrt(0.0 - 2.0 * std::log(u1)));
  const double u2 = NextUniform(gen);
  const float theta = static_cast<float>(AngleFactor * u2);
  // The float intermediates are widened before the calls, which would
  // otherwise pick the single-precision overloads.
  const double rd = r;
  const double thetad = theta;
  double sine, cosine;
#ifdef __GLIBC__
  // One call for both: glibc's sincos runs the very code of its sin and cos
  // and gives their values (checked for every angle the generator makes).
  ::sincos(thetad, &sine, &cosine);
#else
  cosine = std::cos(thetad);
  sine = std::sin(thetad);
#endif
  a = static_cast<float>(rd * cosine);
  b = static_cast<float>(rd * sine);
}

void DrawInnovations(RandomGenerator& gen, SeriesSet& innov, int count, int T) {
  if (count < 0 || count > SeriesSetCapacity || T < 0 || T > SeriesCapacity) {
    throw std::out_of_range("DrawInnovations: count or T beyond the fixed sizes");
  }
  for (int i = 1; i <= count; ++i) {
    if (!innov.refs[static_cast<std::size_t>(i - 1)]) throw std::out_of_range("DrawInnovations: series not obtained");
    float* x = innov[i].Data();  // x[t - 1] is time index t
    FillGaussPairs(gen, x, T / 2);
    if (T % 2 != 0) {
      // The sine value of the last pair is drawn and dropped; it is not
      // stored at index T + 1 either.
      float last[2];
      FillGaussPairs(gen, last, 1);
      x[T - 1] = last[0];
    }
  }
}

void SeedFromClock(RandomGenerator& gen, const DateTime& now) {
  const std::uint32_t high = (static_cast<std::uint32_t>(now.second & 0xFF) << 8) | (now.hundredths & 0xFF);
  const std::uint32_t low = (static_cast<std::uint32_t>(now.hour & 0xFF) << 8) | (now.minute & 0xFF);
  gen.SeedState = (high << 16) | low;
}

void SeedFromClock(RandomGenerator& gen, Clock& clock) { SeedFromClock(gen, clock.Now()); }

std::uint32_t AdvanceGenerator(std::uint32_t state, std::uint64_t k) {
  // The step is x -> m x + c. Squaring (m, c) gives the step of twice the
  // length, (m^2, (m + 1) c); the set bits of k select which to compose.
  std::uint32_t totalMult = 1, totalAdd = 0;
  std::uint32_t mult = GeneratorMultiplier, add = GeneratorIncrement;
  while (k != 0) {
    if (k & 1u) {
      totalMult *= mult;
      totalAdd = totalAdd * mult + add;
    }
    add = (mult + 1u) * add;
    mult *= mult;
    k >>= 1;
  }
  return totalMult * state + totalAdd;
}

std::uint64_t UniformsPerRepetition(int count, int T) {
  if (count <= 0 || T <= 0) return 0;
  return 2u * static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>((T + 1) / 2);
}

}  // namespace mirvo

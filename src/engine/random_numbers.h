#pragma once

#include <cstdint>

#include "platform/files/clock.h"
#include "engine/series.h"

namespace mirvo {

// The engine's only source of randomness: a 32-bit linear congruential
// generator, state := state x 134775813 + 1 (mod 2^32). The multiplier is
// hexadecimal 08088405; the increment 1 gives the full period 2^32.
inline constexpr std::uint32_t GeneratorMultiplier = 134775813u;
inline constexpr std::uint32_t GeneratorIncrement = 1u;

// The constant of the angle, eleven decimals as written, slightly above 2 pi.
inline constexpr double AngleFactor = 6.28318530718;

// One generator. Each worker of a job owns one; nothing else draws from it.
struct RandomGenerator {
  std::uint32_t SeedState = 0;
};

// The uniform formed from a state: the state read as a signed 32-bit integer
// s, and u = |s| / 2^31 in [0, 1]. The state 2^31 gives exactly 1.
double UniformOfState(std::uint32_t state);

// Advances the state by one step and returns the uniform of the new state.
double NextUniform(RandomGenerator& gen);

// Two standard normal values by Box-Muller: the first uniform feeds the
// radius, the second the angle; a takes the cosine, b the sine.
void GaussPair(RandomGenerator& gen, float& a, float& b);

// Fills time indices 1..T of innov[1..count], series after series. An odd T
// draws one more pair per series and keeps only its cosine value at T.
void DrawInnovations(RandomGenerator& gen, SeriesSet& innov, int count, int T);

// State := (second x 256 + hundredths) x 65536 + (hour x 256 + minute).
void SeedFromClock(RandomGenerator& gen, const DateTime& now);
void SeedFromClock(RandomGenerator& gen, Clock& clock);

// The state k steps after the given one, in O(log k) by composing the affine
// step with itself.
std::uint32_t AdvanceGenerator(std::uint32_t state, std::uint64_t k);

// Uniforms one repetition draws: 2 x count x ceil(T / 2). Repetition r
// (1-based) of a job starts (r - 1) times this many steps after the seed.
std::uint64_t UniformsPerRepetition(int count, int T);

}  // namespace mirvo

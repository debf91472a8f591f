#include "engine/gauss_vectors.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

// The state that steps to the given one: 2^32 - 1 steps ahead is one back.
std::uint32_t Back(std::uint32_t state, std::uint64_t steps) {
  return AdvanceGenerator(state, (std::uint64_t{1} << 32) - steps);
}

std::vector<GaussPath> VectorPaths() {
  std::vector<GaussPath> paths{GaussPath::Baseline};
  if (BestGaussPath() == GaussPath::Avx2) paths.push_back(GaussPath::Avx2);
  return paths;
}

const char* PathName(GaussPath path) { return path == GaussPath::Avx2 ? "Avx2" : "Baseline"; }

std::uint32_t Bits(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Draws `pairs` pairs from `start` on the path and on the scalar formulae;
// every stored bit, the generator's end state and the untouched values after
// the last pair must agree. Gives an empty text or what differs.
std::string Compare(std::uint32_t start, int pairs, GaussPath path) {
  constexpr float Untouched = -7.25f;
  std::vector<float> expected(2 * static_cast<std::size_t>(pairs) + 4, Untouched);
  std::vector<float> actual(expected.size(), Untouched);
  RandomGenerator scalar{start};
  RandomGenerator vector{start};
  FillGaussPairs(scalar, expected.data(), pairs, GaussPath::Scalar);
  FillGaussPairs(vector, actual.data(), pairs, path);
  std::string problem;
  if (scalar.SeedState != vector.SeedState) problem += " end state differs;";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (Bits(expected[i]) != Bits(actual[i])) {
      problem +=
          " value " + std::to_string(i) + ": " + std::to_string(expected[i]) + " vs " + std::to_string(actual[i]);
      break;
    }
  }
  return problem;
}

TEST(FillGaussPairs, VectorPathsStoreTheScalarValues) {
  struct Case {
    const char* what;
    std::uint32_t pairStart;  // the state before the pair of interest
  };
  // The two pairs of the whole period whose first value the vector formulae
  // alone round to the neighbouring single (found by the exhaustive check
  // over all 2^32 states): the tie test must send them to the C library.
  // Then the uniforms 0 and 1 as first and as second uniform of a pair.
  const Case cases[] = {
      {"rounds the other way without the tie test", 0x18e58612u},
      {"rounds the other way without the tie test", 0x347b2854u},
      {"u1 = 0 (state 0), replaced by 2^-31", Back(0u, 1)},
      {"u1 = 1 (state 2^31), radius 0", Back(0x80000000u, 1)},
      {"u2 = 0, angle 0", Back(0u, 2)},
      {"u2 = 1, the largest angle", Back(0x80000000u, 2)},
      {"fixed start", 0u},
  };
  for (GaussPath path : VectorPaths()) {
    for (const Case& c : cases) {
      // The pair at each lane of a block, and at the end of a short last
      // block.
      for (int lane = 0; lane < 8; ++lane) {
        const std::uint32_t start = Back(c.pairStart, 2 * static_cast<std::uint64_t>(lane));
        for (int pairs : {lane + 1, 8, 24}) {
          EXPECT_EQ(Compare(start, pairs, path), "")
              << PathName(path) << ", " << c.what << ", lane " << lane << ", " << pairs << " pairs";
        }
      }
    }
  }
}

TEST(FillGaussPairs, PairCountsThatLeaveAPartBlock) {
  for (GaussPath path : VectorPaths()) {
    for (int pairs : {0, 1, 2, 7, 9, 15, 16, 17, 200, 401}) {
      EXPECT_EQ(Compare(0x2468aceu, pairs, path), "") << PathName(path) << ", " << pairs << " pairs";
    }
  }
}

TEST(FillGaussPairs, SampleOfThePeriod) {
  // 2,048 stretches of 128 pairs spread over the period, half of them
  // starting at odd positions of the stream: a sample of the exhaustive
  // check that runs in a moment.
  constexpr int Stretches = 2048;
  constexpr std::uint64_t Spacing = (std::uint64_t{1} << 32) / Stretches;
  for (GaussPath path : VectorPaths()) {
    for (int k = 0; k < Stretches; ++k) {
      const std::uint32_t start = AdvanceGenerator(0, k * Spacing + static_cast<std::uint64_t>(k % 2) + 12345u);
      const std::string problem = Compare(start, 128, path);
      ASSERT_EQ(problem, "") << PathName(path) << ", stretch from state " << start;
    }
  }
}

}  // namespace
}  // namespace mirvo

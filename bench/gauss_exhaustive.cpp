// Checks the vector Gauss pairs against the scalar formulae for every
// generator state: a pair begins at each of the 2^32 states of the full
// period, so the stream from state 0 (pairs beginning at the even positions)
// and the stream from state 1 (the odd ones) together meet every pair the
// generator can ever draw. Each vector path must store the very bits of
// GaussPair. It also checks, for every angle the generator can make, that
// glibc's sincos gives the values of its separate cos and sin.
//
//   mirvo_gauss_check [threads]
//
// Takes a few minutes on all cores; the unit tests run a sample of it.

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/gauss_vectors.h"
#include "engine/random_numbers.h"

namespace {

using namespace mirvo;

constexpr int ChunkPairs = 1 << 20;
constexpr std::uint64_t PairsPerStream = std::uint64_t{1} << 31;
constexpr std::uint64_t ChunksPerStream = PairsPerStream / ChunkPairs;

std::mutex printLock;

struct Tally {
  std::atomic<std::uint64_t> pairsChecked{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint64_t> anglesChecked{0};
  std::atomic<std::uint64_t> sincosMismatches{0};
};

void CheckPairChunk(std::uint64_t chunk, GaussPath path, std::vector<float>& expected, std::vector<float>& actual,
                    Tally& tally) {
  const std::uint32_t streamStart = chunk < ChunksPerStream ? 0u : 1u;
  const std::uint64_t index = chunk % ChunksPerStream;
  const std::uint32_t start = AdvanceGenerator(streamStart, 2 * index * ChunkPairs);
  RandomGenerator scalar{start};
  RandomGenerator vector{start};
  FillGaussPairs(scalar, expected.data(), ChunkPairs, GaussPath::Scalar);
  FillGaussPairs(vector, actual.data(), ChunkPairs, path);
  std::uint64_t bad = 0;
  if (scalar.SeedState != vector.SeedState) ++bad;
  if (std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)) != 0) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::uint32_t e, a;
      std::memcpy(&e, &expected[i], 4);
      std::memcpy(&a, &actual[i], 4);
      if (e == a) continue;
      ++bad;
      if (bad <= 5) {
        const std::uint32_t pairStart = AdvanceGenerator(start, 2 * (i / 2));
        std::lock_guard<std::mutex> lock(printLock);
        std::printf("MISMATCH path %d state %08" PRIx32 " value %zu: scalar %a vector %a\n", static_cast<int>(path),
                    pairStart, i % 2, static_cast<double>(expected[i]), static_cast<double>(actual[i]));
      }
    }
  }
  tally.pairsChecked += ChunkPairs;
  tally.mismatches += bad;
}

// Kept out of reach of the compiler, which would otherwise merge the two
// calls into one sincos.
double (*volatile SeparateCos)(double) = std::cos;
double (*volatile SeparateSin)(double) = std::sin;

void CheckAngleChunk(std::uint64_t chunk, Tally& tally) {
  // |s| runs over 0..2^31: every uniform, so every angle.
  const std::uint64_t first = chunk * ChunkPairs;
  const std::uint64_t last = std::min<std::uint64_t>(first + ChunkPairs, (std::uint64_t{1} << 31) + 1);
  std::uint64_t bad = 0;
  for (std::uint64_t m = first; m < last; ++m) {
    const double u = static_cast<double>(m) / 2147483648.0;
    const double theta = static_cast<float>(AngleFactor * u);
    double s, c;
    ::sincos(theta, &s, &c);
    const double c2 = SeparateCos(theta), s2 = SeparateSin(theta);
    if (std::memcmp(&c, &c2, 8) != 0 || std::memcmp(&s, &s2, 8) != 0) {
      ++bad;
      if (bad <= 5) {
        std::lock_guard<std::mutex> lock(printLock);
        std::printf("SINCOS MISMATCH theta %a: sincos %a %a, cos/sin %a %a\n", theta, c, s, c2, s2);
      }
    }
  }
  tally.anglesChecked += last - first;
  tally.sincosMismatches += bad;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  std::vector<GaussPath> paths{GaussPath::Baseline};
  if (BestGaussPath() == GaussPath::Avx2) paths.push_back(GaussPath::Avx2);

  const std::uint64_t pairChunks = 2 * ChunksPerStream;
  const std::uint64_t angleChunks = ((std::uint64_t{1} << 31) + 1 + ChunkPairs - 1) / ChunkPairs;
  const std::uint64_t jobs = angleChunks + pairChunks * paths.size();
  std::atomic<std::uint64_t> next{0};
  Tally tally;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::vector<float> expected(2 * ChunkPairs), actual(2 * ChunkPairs);
      for (std::uint64_t job = next++; job < jobs; job = next++) {
        if (job < angleChunks) {
          CheckAngleChunk(job, tally);
        } else {
          const std::uint64_t k = job - angleChunks;
          CheckPairChunk(k % pairChunks, paths[k / pairChunks], expected, actual, tally);
        }
        if (job % 512 == 0) {
          std::lock_guard<std::mutex> lock(printLock);
          std::printf("%" PRIu64 " of %" PRIu64 " chunks\n", job, jobs);
          std::fflush(stdout);
        }
      }
    });
  }
  for (std::thread& t : pool) t.join();
  std::printf("paths checked: %zu; pairs checked: %" PRIu64 " (2^32 per path), mismatches: %" PRIu64 "\n", paths.size(),
              tally.pairsChecked.load(), tally.mismatches.load());
  std::printf("angles checked: %" PRIu64 ", sincos against cos and sin mismatches: %" PRIu64 "\n",
              tally.anglesChecked.load(), tally.sincosMismatches.load());
  return tally.mismatches == 0 && tally.sincosMismatches == 0 ? 0 : 1;
}

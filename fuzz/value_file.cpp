// The summary on any value file. The input's first line gives N, the
// number of values the summary expects (decimal, limited to -2..30,000 so
// that one, two and three blocks and the no-quantile case are all in
// reach); the rest is "ERASE.ME". A value that cannot be read ends the
// program, which is an outcome the program is built for.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.h"
#include "engine/replication_loop.h"
#include "summary/moments_quantiles.h"
#include "fuzz_platform.h"

using namespace mirvo;

namespace {

constexpr std::int32_t MinFuzzN = -2;
constexpr std::int32_t MaxFuzzN = 3 * QuantileBlockSize;

std::int32_t CountOf(const std::string& line) {
  std::int64_t n = 0;
  const auto result = std::from_chars(line.data(), line.data() + line.size(), n);
  if (result.ec != std::errc()) return 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, MinFuzzN, MaxFuzzN));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = AsText(data, size);
  const std::size_t lineEnd = text.find('\n');
  const std::int32_t N = CountOf(text.substr(0, lineEnd));
  NoKeys keys;
  FuzzPlatform p(keys);
  p.files.Put(ValueFileName, lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1));

  Summary summary{};
  try {
    SummarizeValues(p.files, N, ValueFileName, StandardQuantileLast, StandardQuantileProbs, summary, p.screen);
  } catch (const Error&) {
    // A value file that does not hold N numbers.
    return 0;
  }
  // A finite mean means every value was finite; then the sorted values give
  // quantiles in ascending order.
  if (N >= 1 && N <= QuantileBlockSize && std::isfinite(summary.mean)) {
    for (int i = 1; i < QuantileCount; ++i) {
      if (summary.quantiles[static_cast<std::size_t>(i)] < summary.quantiles[static_cast<std::size_t>(i - 1)]) {
        Finding("the quantiles of one block are not in ascending order");
      }
    }
  }
  return 0;
}

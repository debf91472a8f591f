// The rank test's data file and the regression on whatever it holds: the
// whole input is the CSV text. What reads is fitted as case C with K = 2
// and a break at half the sample, and estimated at every rank; the tables
// are left out (their simulation is another target's). A refusal is the
// one Error; anything else (a crash, a sanitizer report, an uncaught
// exception) is a finding.
#include "rank/rank_data.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.h"
#include "rank/johansen.h"
#include "rank/rank_model.h"
#include "fuzz_platform.h"

using namespace mirvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const RankData series = ReadRankData(AsText(data, size), {});
    // Wide or long data fit slowly, not differently.
    if (series.values.rows() > 400) return 0;
    const RankModel model = MakeRankModel(series, 2, "C", {"broken_constant@0.5"}, {}, {});
    const RankSystem system = BuildRankSystem(series.values, model);
    const JohansenFit fit = FitJohansen(system);
    for (int r = 0; r <= static_cast<int>(system.Z0.cols()); ++r) EstimateAtRank(system, fit, r);
  } catch (const Error&) {
    // A refusal with its reason: what the command prints.
  }
  return 0;
}

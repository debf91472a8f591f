// The p-value look-up on any table text: the input's first line gives p-r,
// T (or "inf") and the statistic; the rest is the table, sealed first when
// the line starts with "+". Every p-value given must lie in [0, 1] with a
// standard error that is not negative.
#include "tables/p_value.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "platform/checksum.h"
#include "platform/error.h"
#include "tables/table_curve.h"
#include "tables/table_lookup.h"
#include "fuzz_platform.h"

using namespace mirvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = AsText(data, size);
  const std::size_t lineEnd = text.find('\n');
  if (lineEnd == std::string::npos) return 0;
  std::string line = text.substr(0, lineEnd);
  const bool seal = !line.empty() && line.front() == '+';
  if (seal) line.erase(0, 1);
  std::istringstream words(line);
  int dims = 1;
  std::string tWord;
  double stat = 0;
  if (!(words >> dims >> tWord >> stat) || dims < 1 || dims > 17 || !std::isfinite(stat)) return 0;
  double T = std::numeric_limits<double>::infinity();
  if (tWord != "inf") {
    try {
      T = std::stod(tWord);
    } catch (const std::exception&) {
      return 0;
    }
    if (!(T >= 2)) return 0;
  }
  const std::string table = text.substr(lineEnd + 1);
  try {
    const Table read = TableForDims(seal ? SealJson(table) : table, dims);
    QuantileCurve curve;
    std::string source;
    std::string problem;
    if (!CurveAt(read, dims, T, curve, source, problem)) return 0;
    const PValue p = PValueOf(curve, stat);
    if (!(p.p >= 0 && p.p <= 1)) Finding("a p-value outside 0 to 1");
    if (!(p.se >= 0)) Finding("a negative or missing standard error");
  } catch (const std::exception&) {
    // A damaged table, or no p-value from this distribution, with its reason.
  }
  return 0;
}

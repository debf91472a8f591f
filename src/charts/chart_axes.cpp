#include "charts/chart_axes.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace mirvo {

double LinearScale::ToPixel(double value) const {
  if (dataHi == dataLo) return (pixelLo + pixelHi) / 2;
  return pixelLo + (value - dataLo) / (dataHi - dataLo) * (pixelHi - pixelLo);
}

double LinearScale::ToData(double pixel) const {
  if (pixelHi == pixelLo) return dataLo;
  return dataLo + (pixel - pixelLo) / (pixelHi - pixelLo) * (dataHi - dataLo);
}

bool LinearScale::Contains(double value) const {
  return value >= std::min(dataLo, dataHi) && value <= std::max(dataLo, dataHi);
}

double NiceStep(double lo, double hi, int target) {
  const double range = hi - lo;
  if (!(range > 0) || !std::isfinite(range)) return 1;
  target = std::max(target, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(range / target)));
  double best = magnitude;
  // Candidates around the rough step; the count of multiples inside the
  // range decides, so a range of 0 to 10 with 5 wanted gets 2 and not 2.5.
  // Fewer than three ticks only when three do not fit at all: an axis with
  // two numbers is hard to read.
  for (const int fewest : {std::min(target, 3), 2}) {
    double bestMiss = 1e300;
    for (const double power : {0.1, 1.0, 10.0}) {
      for (const double mantissa : {1.0, 2.0, 5.0}) {
        const double step = mantissa * magnitude * power;
        const double count = std::floor(hi / step + 1e-9) - std::ceil(lo / step - 1e-9) + 1;
        if (count < fewest) continue;
        const double miss = std::abs(count - target);
        if (miss < bestMiss) {
          bestMiss = miss;
          best = step;
        }
      }
    }
    if (bestMiss < 1e300) break;
  }
  return best;
}

std::vector<Tick> NiceTicks(double lo, double hi, int target) {
  std::vector<Tick> ticks;
  if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return ticks;
  if (hi == lo) {
    ticks.push_back({lo, FormatFixed(lo, 2)});
    return ticks;
  }
  const double step = NiceStep(lo, hi, target);
  // A step of 5e-3 needs three decimals; 1-2-5 steps never need more than
  // their own power of ten.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  const long first = static_cast<long>(std::ceil(lo / step - 1e-9));
  const long last = static_cast<long>(std::floor(hi / step + 1e-9));
  for (long k = first; k <= last; ++k) {
    // The value from the decimal text, so it is the double nearest k * step
    // written out, not k times an inexact step.
    const std::string label = k == 0 ? "0" : FormatFixed(static_cast<double>(k) * step, decimals);
    double value = 0;
    std::from_chars(label.data(), label.data() + label.size(), value);
    ticks.push_back({value, label});
  }
  return ticks;
}

std::string FormatFixed(double value, int decimals) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(decimals, 0, 17));
  if (error != std::errc{}) return "?";
  std::string text(buffer, end);
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string FormatPValue(double p, double se) {
  if (p < 0.0001) return "p < 0.0001";
  // Two significant digits in the far tail, where a simulation of 10^5
  // values still tells 0.0021 from 0.0029.
  const int decimals = p >= 0.00995 ? 3 : p >= 0.000995 ? 4 : 5;
  std::string text = "p = " + FormatFixed(p, decimals);
  if (se > 0 && std::isfinite(se)) text += " (" + FormatFixed(se, decimals) + ")";
  return text;
}

}  // namespace mirvo

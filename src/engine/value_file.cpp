#include "engine/value_file.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace mirvo {

void WriteValue(TextOutput& out, float value) {
  out.WriteReal(value, 12, 6);
  out.WriteText("  ");
}

bool ParseValueText(std::string_view text, std::vector<float>& values) {
  values.clear();
  const auto apart = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
  const char* at = text.data();
  const char* end = at + text.size();
  for (;;) {
    while (at != end && apart(*at)) ++at;
    if (at == end) return true;
    float v = 0;
    const auto [stop, error] = std::from_chars(at, end, v);
    if (error != std::errc() || !std::isfinite(v)) return false;
    if (stop != end && !apart(*stop)) return false;
    values.push_back(v);
    at = stop;
  }
}

}  // namespace mirvo

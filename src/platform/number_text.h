#pragma once

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace mirvo {

// A whole number written in decimal digits, optionally after a minus sign,
// and nothing else; never depends on the locale. False, `value` kept, for
// anything else or a number outside the type.
template <typename Integer>
bool ParseInteger(std::string_view text, Integer& value) {
  Integer parsed{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, parsed);
  if (text.empty() || error != std::errc() || stop != end) return false;
  value = parsed;
  return true;
}

// A finite decimal real as a user or a file writes it ("2.5", "+1e3",
// "-0.25"), and nothing else; never depends on the locale. False, `value`
// kept, for anything else, an infinity or a NaN.
inline bool ParseReal(std::string_view text, double& value) {
  if (!text.empty() && text.front() == '+') {
    // from_chars takes a minus sign but no plus sign; "+-1" is no number.
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  double parsed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, parsed);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace mirvo

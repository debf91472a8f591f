#include "platform/text_output.h"

#include <cstdio>

namespace mirvo {

std::string FormatInt(std::int64_t value, int width) {
  char buffer[64];
  const int length =
      std::snprintf(buffer, sizeof buffer, "%*lld", width < 0 ? 0 : width, static_cast<long long>(value));
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string FormatReal(double value, int width, int decimals) {
  // The program never calls setlocale for numbers, so printf uses the C
  // locale's decimal point; the buffer covers the widest double in %f.
  char buffer[512];
  const int length =
      std::snprintf(buffer, sizeof buffer, "%*.*f", width < 0 ? 0 : width, decimals < 0 ? 0 : decimals, value);
  if (length < 0) return {};
  const auto kept =
      static_cast<std::size_t>(length) < sizeof buffer ? static_cast<std::size_t>(length) : sizeof buffer - 1;
  return std::string(buffer, kept);
}

}  // namespace mirvo

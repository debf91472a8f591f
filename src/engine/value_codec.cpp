#include "engine/value_codec.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "platform/work_sharing.h"

namespace mirvo {
namespace {

// The field of "%12.6f": the number right-aligned in twelve characters.
constexpr std::size_t NumberWidth = 12;
constexpr std::size_t Decimals = 6;
// Fields parsed by one part of the work: enough to make a part's hand-over
// nothing beside its parsing, few enough to share a million among threads.
constexpr std::size_t FieldsPerPart = 16384;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One field as FormatValue writes it, parsed as the value file's reader
// parses its number; false for any other text.
bool ParseField(const char* field, float& value) {
  if (field[NumberWidth] != ' ' || field[NumberWidth + 1] != ' ') return false;
  const char* end = field + NumberWidth;
  const char* p = field;
  while (p < end && *p == ' ') ++p;
  const char* number = p;
  if (p < end && *p == '-') ++p;
  const char* integer = p;
  while (p < end && IsDigit(*p)) ++p;
  if (p == integer || p == end || *p != '.' || end - p != static_cast<std::ptrdiff_t>(Decimals + 1)) return false;
  for (++p; p < end; ++p) {
    if (!IsDigit(*p)) return false;
  }
  // from_chars rounds the exact decimal value once to the nearest single, as
  // the reader does.
  const auto [stop, error] = std::from_chars(number, end, value);
  return error == std::errc() && stop == end;
}

}  // namespace

std::size_t FormatValue(float value, char (&text)[ValueTextCapacity]) {
  char number[ValueTextCapacity];
  const auto [end, error] = std::to_chars(number, number + sizeof number, static_cast<double>(value),
                                          std::chars_format::fixed, static_cast<int>(Decimals));
  // The room holds the widest single; an error cannot arise.
  const std::size_t length = error == std::errc() ? static_cast<std::size_t>(end - number) : 0;
  const std::size_t pad = length < NumberWidth ? NumberWidth - length : 0;
  std::memset(text, ' ', pad);
  std::memcpy(text + pad, number, length);
  text[pad + length] = ' ';
  text[pad + length + 1] = ' ';
  return pad + length + 2;
}

void WriteValue(TextOutput& out, float value) {
  char text[ValueTextCapacity];
  out.WriteText(std::string_view(text, FormatValue(value, text)));
}

bool ParseValueFields(std::string_view fields, std::span<float> values, int workers) {
  if (fields.size() != values.size() * ValueWidth) return false;
  const std::size_t count = values.size();
  const int parts = static_cast<int>((count + FieldsPerPart - 1) / FieldsPerPart);
  std::atomic<bool> good{true};
  ForEachPart(parts, workers, [&](int part) {
    const std::size_t first = static_cast<std::size_t>(part) * FieldsPerPart;
    const std::size_t last = std::min(count, first + FieldsPerPart);
    for (std::size_t k = first; k < last; ++k) {
      if (!ParseField(fields.data() + k * ValueWidth, values[k])) {
        good.store(false, std::memory_order_relaxed);
        return;
      }
    }
  });
  return good.load();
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

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mirvo {

// Numbers are formatted in the C locale: decimal point, no grouping. Reals
// are rounded from their exact binary value, ties to even, like printf.
std::string FormatInt(std::int64_t value, int width = 0);
std::string FormatReal(double value, int width, int decimals);

// A target for reports: the same routine writes a report either to a text
// file or to the screen.
class TextOutput {
 public:
  virtual ~TextOutput() = default;
  virtual void WriteText(std::string_view text) = 0;
  virtual void WriteLineEnd() = 0;

  void WriteChar(char c) { WriteText(std::string_view(&c, 1)); }
  void WriteInt(std::int64_t value, int width = 0) { WriteText(FormatInt(value, width)); }
  void WriteReal(double value, int width, int decimals) { WriteText(FormatReal(value, width, decimals)); }
};

}  // namespace mirvo

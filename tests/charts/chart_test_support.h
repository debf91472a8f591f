#pragma once

#include <ostream>
#include <string_view>

#include "charts/chart_layout.h"

namespace mirvo {

// Failures print boxes as numbers.
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

}  // namespace mirvo

namespace mirvo::testing {

// Every character as wide as 0.6 of the font size (bold 0.65): the layout
// is tested without a font, and no picture depends on one font's metrics.
class FixedMeasure : public TextMeasure {
 public:
  double Width(std::string_view text, double size, bool bold) const override {
    double characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    return characters * size * (bold ? 0.65 : 0.6);
  }
};

}  // namespace mirvo::testing

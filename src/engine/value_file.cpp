#include "engine/value_file.h"

namespace mirvo {

void WriteValue(TextOutput& out, float value) {
  out.WriteReal(value, 12, 6);
  out.WriteText("  ");
}

}  // namespace mirvo

#pragma once

#include <array>
#include <cstdint>

#include "model/job_model.h"

namespace mirvo {

struct Summary {
  float variance = 0;
  float mean = 0;
  std::array<float, QuantileCount> quantiles{};  // -1 where none were formed
};

// The 25 probabilities, each held as the nearest single-precision value.
using QuantileTable = std::array<float, QuantileCount>;

}  // namespace mirvo

#pragma once

#include <cstdint>

namespace mirvo {

struct DateTime {
  std::uint16_t year = 0, month = 0, day = 0, dayOfWeek = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;  // local date and time
};

}  // namespace mirvo

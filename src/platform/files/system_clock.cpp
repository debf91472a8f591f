#include "platform/files/system_clock.h"

#include <ctime>

namespace mirvo {

DateTime SystemClock::Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  DateTime result;
  result.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  result.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  result.day = static_cast<std::uint16_t>(local.tm_mday);
  result.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  result.hour = static_cast<std::uint16_t>(local.tm_hour);
  result.minute = static_cast<std::uint16_t>(local.tm_min);
  // A leap second shows as 59, so that the seconds stay in 0..59.
  result.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  result.hundredths = static_cast<std::uint16_t>(now.tv_nsec / 10000000);
  return result;
}

DateTime ManualClock::Now() {
  const DateTime shown = now_;
  if (step_ > 0) {
    // Moves the time of day on; the date stays, which is all a test needs.
    int hundredths = now_.hundredths + step_;
    int seconds = now_.second + hundredths / 100;
    int minutes = now_.minute + seconds / 60;
    int hours = now_.hour + minutes / 60;
    now_.hundredths = static_cast<std::uint16_t>(hundredths % 100);
    now_.second = static_cast<std::uint16_t>(seconds % 60);
    now_.minute = static_cast<std::uint16_t>(minutes % 60);
    now_.hour = static_cast<std::uint16_t>(hours % 24);
  }
  return shown;
}

}  // namespace mirvo

/*
 * Turns a request, an environment text or the processor count into a thread count from 1 to
 * MaxWorkers.
 */
#include "run/thread_count.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "platform/number_text.h"

namespace mirvo {

std::optional<int> ParseThreadCount(std::string_view text) {
  int value = 0;
  if (!ParseInteger(text, value) || value < 1 || value > MaxWorkers) return std::nullopt;
  return value;
}

int AvailableCores() {
#ifdef __linux__
  cpu_set_t set;
  // When the call fails, the count falls back to hardware_concurrency, which may give 0 for
  // unknown; hence the floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int ChooseWorkerCount(int requested, const char* environment, int cores) {
  if (requested > 0) return std::min(requested, MaxWorkers);
  if (environment != nullptr) {
    // An invalid text is ignored, not clamped: "300" gives the cores, while a request of 300 gives
    // 256.
    if (const std::optional<int> fromEnvironment = ParseThreadCount(environment)) return *fromEnvironment;
  }
  return std::clamp(cores, 1, MaxWorkers);
}

}  // namespace mirvo

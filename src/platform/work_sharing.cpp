#include "platform/work_sharing.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace mirvo {

void ForEachPart(int parts, int workers, const std::function<void(int)>& part) {
  if (parts <= 0) return;
  std::atomic<int> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  const auto work = [&] {
    for (int k = next.fetch_add(1); k < parts; k = next.fetch_add(1)) {
      try {
        part(k);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  const int helpers = std::clamp(workers, 1, parts) - 1;
  threads.reserve(static_cast<std::size_t>(helpers));
  try {
    for (int i = 0; i < helpers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // The threads started, and the caller's, take the parts.
  }
  work();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace mirvo

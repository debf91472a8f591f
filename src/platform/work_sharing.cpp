/*
 * Spreads numbered parts over threads that draw the next index from one shared atomic counter, the
 * calling thread drawing as well. ForEachPart starts its helpers through StartThreads, words a
 * shortfall through FewerThreadsNote, and joins the helpers before it rethrows a stored exception.
 */
#include "platform/work_sharing.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>

namespace mirvo {

std::vector<std::thread> StartThreads(int count, const std::function<void(int)>& work) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(std::max(count, 0)));
  try {
    for (int i = 0; i < count; ++i) threads.emplace_back(work, i);
  } catch (const std::system_error&) {
    // Those that started do the work.
  }
  return threads;
}

std::string FewerThreadsNote(std::string_view what, int started, int asked, int runningOn) {
  if (started >= asked) return {};
  const std::string subject(what);
  if (started == 0)
    return "mirvo: no thread could be started for " + subject + "; they run on the program's own thread";
  return "mirvo: only " + std::to_string(started) + " of " + std::to_string(asked) + " threads could be started for " +
         subject + "; they run on " + std::to_string(runningOn);
}

void ForEachPart(int parts, int workers, const std::function<void(int)>& part,
                 const std::function<void(const std::string&)>& fewer, std::string_view what) {
  if (parts <= 0) return;
  std::atomic<int> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  const auto work = [&](int) {
    for (int k = next.fetch_add(1); k < parts; k = next.fetch_add(1)) {
      // Caught here, a throwing part neither ends its thread nor stops the remaining parts, and
      // the caller still reaches the joins below.
      try {
        part(k);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  // One less than the workers, as the caller takes a share: 8 workers for 3 parts give 2 helpers,
  // and 0 workers give none.
  const int helpers = std::clamp(workers, 1, parts) - 1;
  std::vector<std::thread> threads = StartThreads(helpers, work);
  const int started = static_cast<int>(threads.size());
  // The caller's thread works too.
  if (started < helpers && fewer) fewer(FewerThreadsNote(what, started, helpers, started + 1));
  work(0);
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace mirvo

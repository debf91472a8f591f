#pragma once

#include <optional>
#include <string_view>

namespace mirvo {

// The environment setting that limits the threads of a run, and the most
// threads a run takes whatever is asked.
inline constexpr const char* ThreadsVariable = "MIRVO_THREADS";
inline constexpr int MaxWorkers = 256;

// A number of threads as the user writes it: a whole number from 1 to
// MaxWorkers, nothing else around it; none for anything else.
std::optional<int> ParseThreadCount(std::string_view text);

// The processors this process may run on (at least 1).
int AvailableCores();

// The threads of a run: `requested` when above 0, else the environment
// setting's value (null when it is not set) when it is a valid count, else
// `cores`.
int ChooseWorkerCount(int requested, const char* environment, int cores);

}  // namespace mirvo

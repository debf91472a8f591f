#pragma once

#include <ostream>

#include "platform/files/memory_files.h"
#include "platform/files/system_clock.h"
#include "platform/screen/text_screen.h"
#include "toolkit/screen_toolkit.h"
#include "session/program_state.h"
#include "support/scripted_keys.h"

namespace mirvo {

// 23 June 1997, a Monday, 09:41:17.38: every field differs from the next,
// so a report that swaps two of them shows it.
inline constexpr DateTime FixedTestTime{1997, 6, 23, 1, 9, 41, 17, 38};

// The whole platform in memory, with the program state built on it: pages
// run against it with scripted keys, and tests read the screen and files.
struct MemoryPlatform {
  TextScreen screen;
  ScriptedKeys keys;
  MemoryFiles files;
  ManualClock clock{FixedTestTime};
  ProgramState state{Platform{screen, keys, files, clock, nullptr}};

  MemoryPlatform() = default;
  MemoryPlatform(const MemoryPlatform&) = delete;
  MemoryPlatform& operator=(const MemoryPlatform&) = delete;
};

inline std::ostream& operator<<(std::ostream& out, const ScreenState& s) {
  return out << "window (" << int{s.WindowLeft} << "," << int{s.WindowTop} << ")-(" << int{s.WindowRight} << ","
             << int{s.WindowBottom} << ") colour " << (s.TextAttr & 15) << " on " << (s.TextAttr >> 4) << " cursor ("
             << int{s.CursorX} << "," << int{s.CursorY} << ")";
}

}  // namespace mirvo

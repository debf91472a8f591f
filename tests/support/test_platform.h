#pragma once

#include <stdexcept>
#include <string>

#include "platform/error.h"
#include "platform/files/memory_files.h"
#include "platform/files/system_clock.h"
#include "platform/screen/text_screen.h"
#include "platform/terminal/program_end.h"
#include "run/run_context.h"
#include "session/program_state.h"

namespace mirvo::testing {

// A keyboard for code that must read no keys.
class NoKeys : public Keyboard {
 public:
  std::uint8_t ReadKey() override { throw std::logic_error("a key was read"); }
};

// In-memory platform services and the program state on top of them. The
// clock starts at 14:29:58.00 on 18 April 1997 and moves on by one second
// at every reading.
struct TestPlatform {
  TestPlatform() { SetDefaults(state); }

  static DateTime StartTime() {
    DateTime t;
    t.year = 1997;
    t.month = 4;
    t.day = 18;
    t.dayOfWeek = 5;
    t.hour = 14;
    t.minute = 29;
    t.second = 58;
    return t;
  }

  TextScreen screen;
  NoKeys keyboard;
  MemoryFiles files;
  ManualClock clock{StartTime(), 100};
  ProgramState state{Platform{screen, keyboard, files, clock, nullptr}};
  RunContext context{files, clock};
};

// The text of row y of the screen, columns 1..80.
inline std::string ScreenRow(const TextScreen& screen, int y) {
  std::string row;
  for (int x = 1; x <= ScreenColumns; ++x) row.push_back(screen.Cell(x, y).ch);
  return row;
}

// Runs `action` and gives the ProgramExit it ends with.
template <typename Action>
ProgramExit ExitOf(Action action) {
  try {
    action();
  } catch (const ProgramExit& exit) {
    return exit;
  }
  return ProgramExit(-1, "the program did not end");
}

// Why a step refused, as its line reads; empty when it was done.
inline std::string ReasonOf(const Status& status) { return status ? std::string() : status.Failure().Message(); }

// Runs `action` and gives the Error it fails with; when it does not fail,
// a run-time error numbered -1 that says so.
template <typename Action>
Error ErrorOf(Action action) {
  try {
    action();
  } catch (const Error& error) {
    return error;
  }
  return Error::RunTime(-1, "the action did not fail");
}

}  // namespace mirvo::testing

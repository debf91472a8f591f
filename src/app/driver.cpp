#include "app/driver.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/files/posix_files.h"
#include "platform/files/system_clock.h"
#include "platform/graphics/graphics_service.h"
#include "platform/screen/curses_display.h"
#include "platform/screen/curses_keyboard.h"
#include "platform/screen/text_screen.h"
#include "platform/terminal/program_end.h"
#include "platform/terminal/terminal_guard.h"
#include "run/thread_count.h"
#include "toolkit/field_input.h"
#include "toolkit/screen_toolkit.h"
#include "session/program_state.h"
#include "session/screen_queue_display.h"
#include "pages/main_menu.h"
#include "app/exit_report.h"

namespace mirvo {

namespace {

// A pass in which every job was skipped shows no queue-done screen, and
// Page 0 would wipe the skip lines at once: they stay until a key is
// pressed, under the key box of the queue-done screen.
void WaitAfterSkippedJobs(ProgramState& state) {
  TextScreen& screen = state.platform.screen;
  OpenWindow(screen, 47, 25, 19, 1, EntryBackground);
  screen.ClearWindow();
  screen.SetTextColor(LabelColor);
  screen.WriteText("  Press any key !");
  ReadAnyKey(state);
  OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
}

}  // namespace

void RunDriver(ProgramState& state) {
  WelcomeScreen(state);
  ScreenQueueDisplay display(state.platform.screen);
  for (;;) {
    // Nothing is typed during a pass; the cursor comes back on Page 0.
    state.platform.screen.SetCursorShown(false);
    const int skipped = RunQueuedJobs(state, display);
    if (state.DoneList.count > 0) {
      QueueDoneScreen(state);
    } else if (skipped > 0) {
      WaitAfterSkippedJobs(state);
    }
    state.DoneList.count = 0;
    state.platform.screen.SetCursorShown(true);
    MainMenu(state);
    if (state.QuitProgram) EndProgram(0);
  }
}

int RunInteractive() {
  TerminalGuard guard;
  const ExitReport end = RunToEnd("mirvo", [&guard]() -> int {
    // The terminal is asked about pixel graphics before curses reads keys,
    // or its replies would turn up as key presses.
    std::unique_ptr<GraphicsService> graphics = StartGraphicsService(STDIN_FILENO, STDOUT_FILENO);
    TextScreen screen;
    CursesDisplay display(screen, guard);
    CursesKeyboard keyboard(display, guard);
    if (graphics != nullptr) {
      graphics->SetTextScreenHooks(
          [&display](GraphicsService::RepaintPicture repaint) { display.HoldForPicture(std::move(repaint)); },
          [&display] { display.ReleasePicture(); });
    }
    PosixFiles files;
    SystemClock clock;
    ProgramState state{Platform{screen, keyboard, files, clock, graphics.get()}};
    state.Workers = ChooseWorkerCount(0, std::getenv(ThreadsVariable), AvailableCores());
    RunDriver(state);
  });
  return guard.Finish(end.code, end.report);
}

}  // namespace mirvo

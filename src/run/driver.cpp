#include "run/driver.h"

#include "platform/screen/text_screen.h"
#include "platform/terminal/program_end.h"
#include "run/program_state.h"
#include "run/queue_pass.h"
#include "ui/main_menu.h"
#include "ui/screen_toolkit.h"

namespace mirvo {

namespace {

// A pass in which every job was skipped shows no queue-done screen, and
// Page 0 would wipe the skip lines at once: they stay until a key is
// pressed, under the key box of the queue-done screen.
void WaitAfterSkippedJobs(ProgramState& state) {
  TextScreen& screen = state.platform.screen;
  OpenWindow(screen, 47, 25, 19, 1, 2);
  screen.ClearWindow();
  screen.SetTextColor(15);
  screen.WriteText("  Press any key !");
  Keyboard& keyboard = state.platform.keyboard;
  if (keyboard.ReadKey() == 0) keyboard.ReadKey();
  OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
}

}  // namespace

void RunDriver(ProgramState& state) {
  WelcomeScreen(state);
  ScreenQueueDisplay display(state.platform.screen);
  for (;;) {
    const int skipped = RunQueuePass(state, display);
    if (state.DoneList.count > 0) {
      QueueDoneScreen(state);
    } else if (skipped > 0) {
      WaitAfterSkippedJobs(state);
    }
    state.DoneList.count = 0;
    MainMenu(state);
    if (state.QuitProgram) EndProgram(0);
  }
}

}  // namespace mirvo

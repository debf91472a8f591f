#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/screen/text_screen.h"

namespace mirvo {

class CursesDisplay;
class TerminalGuard;

// The real terminal's keyboard: reads the terminal's bytes on standard
// input and decodes them into key codes, honouring the user's ESCDELAY.
// Before each key the display is brought up to date. The wait for a key
// also wakes on a signal (the guard's wake pipe): a termination signal
// ends the program here, a change of size is redrawn. While the terminal
// is too small, Alt+X ends the program and other keys wait.
class CursesKeyboard : public Keyboard {
 public:
  CursesKeyboard(CursesDisplay& display, TerminalGuard& guard);

  std::uint8_t ReadKey() override;

 private:
  void ServiceSignals();
  void WaitForInput(int timeoutMs);

  CursesDisplay& display_;
  TerminalGuard& guard_;
  int escDelayMs_;
  std::string input_;  // terminal bytes not yet decoded
  std::chrono::steady_clock::time_point inputArrived_{};
  std::array<std::uint8_t, 2> queued_{};  // the scan code of an extended key waits here
  int queuedCount_ = 0;
};

}  // namespace mirvo

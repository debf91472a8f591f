#pragma once

#include <cstdint>
#include <stdexcept>

#include "platform/files/clock.h"
#include "platform/files/file_service.h"
#include "platform/screen/text_screen.h"
#include "run/program_state.h"

namespace mirvo {

// The program state of a command run from the shell: its screen is never
// shown, and it reads no keys.
class CommandState {
 public:
  CommandState(FileService& files, Clock& clock) : state_(Platform{screen_, keyboard_, files, clock, nullptr}) {
    SetDefaults(state_);
  }
  CommandState(const CommandState&) = delete;
  CommandState& operator=(const CommandState&) = delete;

  ProgramState& State() { return state_; }

 private:
  class NoKeyboard : public Keyboard {
   public:
    std::uint8_t ReadKey() override { throw std::logic_error("a command from the shell reads no keys"); }
  };

  TextScreen screen_;
  NoKeyboard keyboard_;
  ProgramState state_;
};

}  // namespace mirvo

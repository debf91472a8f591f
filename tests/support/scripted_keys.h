#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "platform/screen/text_screen.h"
#include "platform/terminal/program_end.h"

namespace mirvo {

// Thrown when a scripted keyboard is read after its last key, so a test
// that drives a page ends there cleanly instead of hanging.
struct KeysRanOut : std::runtime_error {
  KeysRanOut() : std::runtime_error("the scripted keys ran out") {}
};

// A keyboard that hands out a prepared list of bytes.
class ScriptedKeys : public Keyboard {
 public:
  // Ordinary keys, one per character.
  ScriptedKeys& Type(std::string_view chars);
  // Key codes as ReadKeyCode returns them: codes from 128 on are extended
  // keys and arrive as 0 and then code - 128.
  ScriptedKeys& Press(std::uint8_t code);
  ScriptedKeys& Press(std::initializer_list<std::uint8_t> codes);
  // One raw keyboard byte.
  ScriptedKeys& Byte(std::uint8_t byte);

  std::uint8_t ReadKey() override;
  std::size_t Remaining() const { return bytes_.size(); }
  std::size_t ReadCount() const { return reads_; }

 private:
  std::deque<std::uint8_t> bytes_;
  std::size_t reads_ = 0;
};

// Runs f and tells whether it stopped because the keys ran out.
template <class F>
bool RunsOutOfKeys(F&& f) {
  try {
    f();
  } catch (const KeysRanOut&) {
    return true;
  }
  return false;
}

// Runs f and gives the exit code it ended the program with, or -1 when it
// returned without ending it. Running out of keys is not an end: it
// propagates.
template <class F>
int ExitCodeOf(F&& f) {
  try {
    f();
  } catch (const ProgramExit& end) {
    return end.code;
  }
  return -1;
}

}  // namespace mirvo

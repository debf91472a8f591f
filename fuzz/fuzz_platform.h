#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/files/memory_files.h"
#include "platform/files/system_clock.h"
#include "platform/screen/text_screen.h"
#include "session/program_state.h"

namespace mirvo {

// A property of the program that an input broke: reported on stderr and
// turned into a crash, so that libFuzzer keeps the input.
[[noreturn]] inline void Finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

// The fuzzer's bytes as the contents of a file.
inline std::string AsText(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A keyboard for the run's road, which reads no keys.
class NoKeys : public Keyboard {
 public:
  std::uint8_t ReadKey() override { Finding("a key was read where none may be"); }
};

// Hands out a fixed string of raw keyboard bytes, then "0" for ever, which
// leaves every menu that offers it.
class ByteKeys : public Keyboard {
 public:
  explicit ByteKeys(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t ReadKey() override {
    if (next_ < bytes_.size()) return static_cast<std::uint8_t>(bytes_[next_++]);
    return '0';
  }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

// Hands out a fixed string of raw keyboard bytes and then stops the page
// being driven by throwing KeysEnd, which the harness catches.
struct KeysEnd {};
class KeysThenEnd : public Keyboard {
 public:
  explicit KeysThenEnd(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t ReadKey() override {
    if (next_ < bytes_.size()) return static_cast<std::uint8_t>(bytes_[next_++]);
    throw KeysEnd{};
  }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

// 18 April 1997, 14:29:58: a clock that stands still, so a randomized start
// is as reproducible as a fixed one and a crash replays.
inline constexpr DateTime FuzzTime{1997, 4, 18, 5, 14, 29, 58, 0};

// Everything in memory; nothing touches the real disk or terminal. Help is
// looked for in the memory directory only.
struct FuzzPlatform {
  explicit FuzzPlatform(Keyboard& keyboard) : state(Platform{screen, keyboard, files, clock, nullptr}) {
    SetDefaults(state);
    state.HelpDirectories = {};
  }

  TextScreen screen;
  MemoryFiles files;
  ManualClock clock{FuzzTime};
  ProgramState state;
};

}  // namespace mirvo

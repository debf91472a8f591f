#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mirvo {

// One key press as the keyboard hands it out: an ordinary key is one byte,
// an extended key is 0 and then its scan code.
struct KeyBytes {
  std::array<std::uint8_t, 2> bytes{};
  std::uint8_t count = 0;
  friend bool operator==(const KeyBytes&, const KeyBytes&) = default;
};

enum class DecodeStatus : std::uint8_t {
  Key,       // `key` holds the key press; `consumed` input bytes were used
  NeedMore,  // the bytes may be the start of a longer sequence: wait
  Ignored,   // `consumed` bytes form a sequence that is no key the program knows
};

struct DecodedKey {
  DecodeStatus status = DecodeStatus::NeedMore;
  std::size_t consumed = 0;
  KeyBytes key;
};

// Scan codes of the extended keys.
inline constexpr std::uint8_t ScanHome = 71, ScanUp = 72, ScanPgUp = 73, ScanLeft = 75, ScanRight = 77, ScanEnd = 79,
                              ScanDown = 80, ScanPgDn = 81, ScanIns = 82, ScanDel = 83, ScanAltX = 45;

// A character outside ASCII (a whole UTF-8 sequence, or a stray byte) is
// one key with this code, which no field accepts. Passing such bytes on
// as they are would let them pose as extended key codes (173 is Alt+X).
inline constexpr std::uint8_t ForeignCharacter = 255;

// How long the rest of an escape sequence is waited for, in milliseconds:
// long enough for a terminal's sequence to arrive in pieces, short enough
// that Esc answers at once.
inline constexpr int DefaultEscDelayMs = 50;

// The escape delay from the ESCDELAY environment value (milliseconds, as
// curses reads it); the default when it is missing or not a number from 1
// to 10000.
int EscDelayFrom(const char* value);

// Decodes the first key press of the terminal bytes in `input` (not
// empty). elapsedMs is the time since those bytes arrived; a sequence that
// may still grow is waited for until escDelayMs has passed. Arrows, Home,
// End, PgUp, PgDn, Ins, Del and F1-F12 are understood in the xterm, VT and
// Linux console forms; Alt+X as ESC x, as the meta byte 0xF8 or as that
// character in UTF-8 (c3 b8);
// Backspace as 8 or 127; Enter as CR or LF.
DecodedKey DecodeKey(std::string_view input, int elapsedMs, int escDelayMs);

}  // namespace mirvo

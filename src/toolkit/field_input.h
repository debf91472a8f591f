#pragma once

#include <cstdint>
#include <string>

#include "platform/screen/key_decoder.h"

namespace mirvo {

struct ScreenInput;
struct DriftFunction;
class Keyboard;
class TextScreen;

// Key codes as ReadKeyCode returns them: an ordinary key gives its
// character, an extended key ExtendedKeyOffset + its scan code.
inline constexpr std::uint8_t ExtendedKeyOffset = 128;
constexpr std::uint8_t ExtendedKey(std::uint8_t scanCode) {
  return static_cast<std::uint8_t>(ExtendedKeyOffset + scanCode);
}
inline constexpr std::uint8_t KeyBackspace = 8;
inline constexpr std::uint8_t KeyEnter = 13;
inline constexpr std::uint8_t KeyEsc = 27;
inline constexpr std::uint8_t KeyAltX = ExtendedKey(ScanAltX);
inline constexpr std::uint8_t KeyHome = ExtendedKey(ScanHome);
inline constexpr std::uint8_t KeyUp = ExtendedKey(ScanUp);
inline constexpr std::uint8_t KeyPgUp = ExtendedKey(ScanPgUp);
inline constexpr std::uint8_t KeyLeft = ExtendedKey(ScanLeft);
inline constexpr std::uint8_t KeyRight = ExtendedKey(ScanRight);
inline constexpr std::uint8_t KeyEnd = ExtendedKey(ScanEnd);
inline constexpr std::uint8_t KeyDown = ExtendedKey(ScanDown);
inline constexpr std::uint8_t KeyPgDn = ExtendedKey(ScanPgDn);
inline constexpr std::uint8_t KeyIns = ExtendedKey(ScanIns);
inline constexpr std::uint8_t KeyDel = ExtendedKey(ScanDel);
// The codes the program has always used for these keys.
static_assert(KeyAltX == 173 && KeyHome == 199 && KeyUp == 200 && KeyPgUp == 201 && KeyLeft == 203 && KeyRight == 205 &&
              KeyEnd == 207 && KeyDown == 208 && KeyPgDn == 209 && KeyIns == 210 && KeyDel == 211);

// The character class and display form of a field.
enum class FieldKind : std::uint8_t {
  DigitsField = 2,
  NameField = 3,
  FixedRandomField = 4,
  DriftKindField = 5,
  DecimalField = 6,
};

// A readable name of a key code ("Up", "Enter", "'a'", "code 187"), for the
// key check and for test failures.
std::string KeyCodeName(std::uint8_t code);

// One key press as one code. Alt+X ends the program at once with exit
// code 0.
std::uint8_t ReadKeyCode(Keyboard& keyboard);
std::uint8_t ReadKeyCode(ScreenInput& state);

// One key press read straight from the keyboard, not through ReadKeyCode,
// so Alt+X is an ordinary key here. Gives the first byte, 0 for an extended
// key; an extended key's scan code is taken too, so that it does not turn up
// as a key press of the next reader.
std::uint8_t ReadWholeKey(Keyboard& keyboard);

// ReadWholeKey on a screen that waits for any key: nothing is typed there,
// so the text cursor is hidden while it waits.
std::uint8_t ReadAnyKey(ScreenInput& state);

// The prompt " >   " white on green at row 25; returns a digit "0" ..
// maxItem or "?", or, for maxItem 255 (the help viewer), "0", Up, PgUp, Down
// or PgDn. Every key is echoed at (4, 25). Afterwards the background is 0.
std::uint8_t ReadMenuChoice(ScreenInput& state, std::uint8_t maxItem);

// Edits text in row 1 of the current window, from column 1, in the current
// colours, until Enter. The window must be at least one column wider than
// the field shows, so the field never writes the window's last cell. The
// text never grows beyond maxLen characters.
void EditField(ScreenInput& state, std::uint8_t maxLen, FieldKind kind, std::string& text);

// EditField on the number's text until the entry lies in min..max; value is
// set only to an accepted number. kind is DigitsField, DriftKindField or
// DecimalField (value in hundredths).
void EditNumber(ScreenInput& state, std::uint8_t maxLen, FieldKind kind, std::int32_t& value, std::int32_t min,
                std::int32_t max);

// The green job-name box at whole-screen (x, y): ">" name ".IN". name is
// replaced only by a non-empty entry. The name window stays current.
void EditJobName(ScreenInput& state, std::uint8_t x, std::uint8_t y, std::string& name);

// "???     ", "Constant", "Linear  " or "Mixed   " (always 8 characters) at
// the cursor; kinds outside 0..3 show as 0.
void WriteDriftKind(TextScreen& screen, std::int32_t kind);
// kind := DriftKindOf(f), then WriteDriftKind.
void ShowDriftKind(TextScreen& screen, const DriftFunction& f, std::int32_t& kind);

// The DecimalField text of a value in hundredths (0 -> "+100", 50 -> "+150",
// -100 -> "-200") and the value that a DecimalField text reads as. A units
// digit held as the character after '9' reads as 10; a text with no digits
// after the sign reads as 0.
std::string DecimalText(std::int32_t value);
std::int64_t DecimalValue(const std::string& text);

}  // namespace mirvo

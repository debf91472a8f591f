#pragma once

#include <cstdint>
#include <string_view>

namespace mirvo {

class TextScreen;

// A snapshot of the current window and drawing state, held by the caller
// that saved it. The text attribute packs both colours the PC way:
// text colour + 16 * background.
struct ScreenState {
  std::uint8_t WindowLeft = 1;
  std::uint8_t WindowTop = 1;
  std::uint8_t WindowRight = 80;
  std::uint8_t WindowBottom = 25;
  std::uint8_t TextAttr = 7;
  std::uint8_t CursorX = 1;  // within the window
  std::uint8_t CursorY = 1;
  friend bool operator==(const ScreenState&, const ScreenState&) = default;
};

// The colours of the pages by the part they play (PC colour numbers).
inline constexpr std::uint8_t LabelColor = 15;      // white: labels, menu items, reports
inline constexpr std::uint8_t HighlightColor = 2;   // green: values that can be changed, list headings
inline constexpr std::uint8_t EntryBackground = 2;  // green: where a value or a choice is typed
inline constexpr std::uint8_t PageBackground = 0;   // black
inline constexpr std::uint8_t TitleColor = 15;      // the page title: white on blue
inline constexpr std::uint8_t TitleBackground = 1;
inline constexpr std::uint8_t AlertColor = 15;  // the message line: white on red
inline constexpr std::uint8_t AlertBackground = 4;

// Cursor to (x, y) of the current window, then the background, then the
// text colour.
void GotoXYColor(TextScreen& screen, std::uint8_t x, std::uint8_t y, std::uint8_t textColor, std::uint8_t background);

// Columns x .. x+width-1 and rows y .. y+height-1 (whole-screen
// coordinates) become the current window, cursor at its top-left; then the
// background is set. The window is not cleared. A window that does not fit
// on the screen is not opened and the previous one stays current.
void OpenWindow(TextScreen& screen, std::uint8_t x, std::uint8_t y, std::uint8_t width, std::uint8_t height,
                std::uint8_t background);

// Clears the rectangle to black and leaves the whole screen current with
// background 0; the text colour stays. A rectangle that does not fit on
// the screen clears nothing.
void ClearBox(TextScreen& screen, std::uint8_t x, std::uint8_t y, std::uint8_t width, std::uint8_t height);

// Clears the whole screen and writes " " + title + " " white on blue at
// (1, 1); afterwards the whole screen is current and text is written white
// on black.
void ShowPageTitle(TextScreen& screen, std::string_view title);

ScreenState SaveScreenState(const TextScreen& screen);
void RestoreScreenState(TextScreen& screen, const ScreenState& saved);

std::int32_t MinLong(std::int32_t a, std::int32_t b);

}  // namespace mirvo

/*
 * Opens and clears windows on a text screen, sets its colours and cursor, and saves and restores
 * that state. The state lives in the TextScreen, so code that draws elsewhere for a moment pairs
 * SaveScreenState with RestoreScreenState, as ShowMessage does. OpenWindow and ClearBox share one
 * helper that turns a width and height into corners.
 */
#include "toolkit/screen_toolkit.h"

#include "platform/screen/text_screen.h"

namespace mirvo {

namespace {

bool OpenWindowChecked(TextScreen& screen, int x, int y, int width, int height, int background) {
  // The corners are inclusive, hence the - 1: x 4 with width 9 covers columns 4 to 12. The
  // background below is set even if the window was refused.
  const bool opened = screen.SetWindow(x, y, x + width - 1, y + height - 1);
  screen.SetBackground(background);
  return opened;
}

}  // namespace

void GotoXYColor(TextScreen& screen, std::uint8_t x, std::uint8_t y, std::uint8_t textColor, std::uint8_t background) {
  screen.GotoXY(x, y);
  screen.SetBackground(background);
  screen.SetTextColor(textColor);
}

void OpenWindow(TextScreen& screen, std::uint8_t x, std::uint8_t y, std::uint8_t width, std::uint8_t height,
                std::uint8_t background) {
  OpenWindowChecked(screen, x, y, width, height, background);
}

void ClearBox(TextScreen& screen, std::uint8_t x, std::uint8_t y, std::uint8_t width, std::uint8_t height) {
  // A box that does not fit would leave the previous window current, and
  // clearing that one would wipe part of the page.
  if (OpenWindowChecked(screen, x, y, width, height, 0)) screen.ClearWindow();
  OpenWindowChecked(screen, 1, 1, ScreenColumns, ScreenRows, 0);
}

void ShowPageTitle(TextScreen& screen, std::string_view title) {
  OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
  screen.ClearWindow();
  GotoXYColor(screen, 1, 1, TitleColor, TitleBackground);
  screen.WriteChar(' ');
  screen.WriteText(title);
  screen.WriteChar(' ');
  // Ends the title's blue background; the text colour is already white.
  OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
}

ScreenState SaveScreenState(const TextScreen& screen) {
  ScreenState s;
  s.WindowLeft = static_cast<std::uint8_t>(screen.WindowLeft());
  s.WindowTop = static_cast<std::uint8_t>(screen.WindowTop());
  s.WindowRight = static_cast<std::uint8_t>(screen.WindowRight());
  s.WindowBottom = static_cast<std::uint8_t>(screen.WindowBottom());
  // White on red packs as 15 + 16 * 4 = 79; RestoreScreenState gets 15 back from the low four bits
  // and 4 from the bits above.
  s.TextAttr = static_cast<std::uint8_t>(screen.TextColor() + 16 * screen.Background());
  s.CursorX = static_cast<std::uint8_t>(screen.WhereX());
  s.CursorY = static_cast<std::uint8_t>(screen.WhereY());
  return s;
}

void RestoreScreenState(TextScreen& screen, const ScreenState& saved) {
  // The window comes first and the cursor last, because the saved position counts from the window
  // and setting a window moves the cursor.
  screen.SetWindow(saved.WindowLeft, saved.WindowTop, saved.WindowRight, saved.WindowBottom);
  screen.SetTextColor(saved.TextAttr & 15);
  screen.SetBackground((saved.TextAttr >> 4) & 7);
  screen.GotoXY(saved.CursorX, saved.CursorY);
}

std::int32_t MinLong(std::int32_t a, std::int32_t b) { return a > b ? b : a; }

}  // namespace mirvo

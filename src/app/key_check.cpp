#include "app/key_check.h"

#include "platform/screen/curses_display.h"
#include "platform/screen/curses_keyboard.h"
#include "platform/screen/text_screen.h"
#include "platform/terminal/terminal_guard.h"
#include "toolkit/field_input.h"
#include "toolkit/screen_toolkit.h"
#include "app/exit_report.h"

namespace mirvo {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

void DrawColours(TextScreen& screen) {
  GotoXYColor(screen, 4, 4, 15, 0);
  screen.WriteText("Text colours:  ");
  for (int c = 0; c < 16; ++c) {
    screen.SetTextColor(c);
    screen.WriteChar(HexDigits[c]);
  }
  GotoXYColor(screen, 4, 5, 15, 0);
  screen.WriteText("Backgrounds:   ");
  for (int b = 0; b < 8; ++b) {
    screen.SetBackground(b);
    screen.SetTextColor(b == 7 ? 0 : 15);
    screen.WriteChar(HexDigits[b]);
  }
  GotoXYColor(screen, 4, 6, 15, 0);
  screen.WriteText("Page colours:  ");
  struct Sample {
    int text, background;
    const char* label;
  } const samples[] = {{15, 1, " title "}, {15, 4, " message "}, {15, 2, " prompt "}, {9, 0, " credit "}};
  for (const Sample& s : samples) {
    screen.SetTextColor(s.text);
    screen.SetBackground(s.background);
    screen.WriteText(s.label);
    screen.SetBackground(0);
    screen.WriteChar(' ');
  }
}

}  // namespace

void KeyCheckPage(TextScreen& screen, Keyboard& keyboard) {
  ShowPageTitle(screen, "Key check");
  GotoXYColor(screen, 4, 3, 15, 0);
  screen.WriteText("Press keys to see their codes. Alt+X ends the key check.");
  DrawColours(screen);
  GotoXYColor(screen, 4, 8, 15, 0);
  screen.WriteText("Code  Key");
  // The codes scroll in a window of their own below the heading.
  OpenWindow(screen, 4, 9, 40, 16, 0);
  screen.SetTextColor(15);
  for (;;) {
    const std::uint8_t code = ReadKeyCode(keyboard);
    screen.WriteInt(code, 4);
    screen.WriteText("  ");
    screen.WriteText(KeyCodeName(code));
    screen.WriteLineEnd();
  }
}

int RunKeyCheck() {
  TerminalGuard guard;
  const ExitReport end = RunToEnd("mirvo", [&guard] {
    TextScreen screen;
    CursesDisplay display(screen, guard);
    CursesKeyboard keyboard(display, guard);
    KeyCheckPage(screen, keyboard);
    return 0;
  });
  return guard.Finish(end.code, end.report);
}

}  // namespace mirvo

#include "platform/screen/curses_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <curses.h>

#include "platform/terminal/program_end.h"
#include "platform/terminal/terminal_guard.h"

namespace mirvo {

namespace {

// About 30 pushes a second while the program runs without reading keys.
constexpr std::chrono::milliseconds PushInterval{33};

// PC colour order: black, blue, green, cyan, red, magenta, brown, light grey.
constexpr std::array<int, 8> CursesColors = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr std::string_view MetaSendsEscapeOn = "\x1b[?1036h";
constexpr std::string_view MetaSendsEscapeOff = "\x1b[?1036l";

// Straight to the terminal, past curses, which knows nothing of the mode.
void WriteToTerminal(std::string_view bytes) {
  std::fflush(stdout);
  while (!bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that is gone needs no mode
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int CursesColorOf(int pcColor) { return CursesColors[static_cast<std::size_t>(pcColor & 7)]; }

std::vector<std::string> SizeNoticeLines(int columns, int rows) {
  const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
  std::vector<std::string> lines;
  if (columns >= 48) {
    lines = {"Mirvo needs a terminal of 80 x 25 characters.", "This one has " + size + ".",
             "Please make the window larger.", "Alt+X ends the program."};
  } else {
    lines = {"Needs 80 x 25", "Has " + size, "Enlarge it", "Alt+X quits"};
  }
  for (std::string& line : lines) {
    if (static_cast<int>(line.size()) > columns) line.resize(static_cast<std::size_t>(std::max(columns, 0)));
  }
  return lines;
}

CursesDisplay::CursesDisplay(TextScreen& screen, TerminalGuard& guard) : screen_(screen) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    EndProgram(1, "mirvo: the menu pages need a terminal; standard input and output are not one.");
  }
  SCREEN* terminal = newterm(nullptr, stdout, stdin);
  if (terminal == nullptr) {
    const char* type = std::getenv("TERM");
    EndProgram(1, std::string("mirvo: curses does not know the terminal type \"") + (type ? type : "") + "\".");
  }
  guard.PushUndo([terminal] {
    endwin();
    delscreen(terminal);
  });
  // xterm's Alt key then sends ESC and the key (mode 1036, metaSendsEscape)
  // rather than a character with the meta bit, whatever the user's locale.
  // Terminals without the mode ignore both sequences.
  WriteToTerminal(MetaSendsEscapeOn);
  guard.PushUndo([] { WriteToTerminal(MetaSendsEscapeOff); });
  guard.ArmCrashRestore();
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // the key decoder reads the terminal's own bytes
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    hasColors_ = true;
    colorCount_ = COLORS;
    // A chtype holds pair numbers below 256.
    pairLimit_ = std::min(COLOR_PAIRS, 256);
  }
  curs_set(1);
  cursorShown_ = true;
  screen_.SetObserver(this);
  HandleResize();
}

CursesDisplay::~CursesDisplay() { screen_.SetObserver(nullptr); }

unsigned long CursesDisplay::AttributeOf(int textColor, int background) {
  const bool bright = textColor >= 8;
  if (!hasColors_) return (background != 0 ? A_REVERSE : A_NORMAL) | (bright ? A_BOLD : A_NORMAL);
  int fg = CursesColorOf(textColor);
  const int bg = CursesColorOf(background);
  chtype extra = A_NORMAL;
  if (bright) {
    // Terminals with 16 colours or more have the bright ones as 8..15;
    // with 8, bold text is drawn bright.
    if (colorCount_ >= 16) {
      fg += 8;
    } else {
      extra = A_BOLD;
    }
  }
  short& pair = pairOf_[static_cast<std::size_t>(fg * 8 + bg)];
  if (pair == 0) {
    if (nextPair_ >= pairLimit_) return extra;
    init_pair(static_cast<short>(nextPair_), static_cast<short>(fg), static_cast<short>(bg));
    pair = static_cast<short>(nextPair_++);
  }
  return COLOR_PAIR(pair) | extra;
}

void CursesDisplay::ShowCursor(bool shown) {
  if (shown == cursorShown_) return;
  curs_set(shown ? 1 : 0);
  cursorShown_ = shown;
}

void CursesDisplay::Push() {
  lastPush_ = std::chrono::steady_clock::now();
  dirty_ = false;
  // The notice and a picture have no place for typing.
  ShowCursor(!tooSmall_ && !repaintPicture_ && screen_.CursorShown());
  if (repaintPicture_ && !tooSmall_) return;
  if (tooSmall_) {
    int rows = 0, columns = 0;
    getmaxyx(stdscr, rows, columns);
    erase();
    const std::vector<std::string> lines = SizeNoticeLines(columns, rows);
    const int top = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) < rows; ++i) {
      const int left = std::max(0, (columns - static_cast<int>(lines[i].size())) / 2);
      mvaddnstr(top + static_cast<int>(i), left, lines[i].c_str(), columns - left);
    }
    move(std::min(top + static_cast<int>(lines.size()), rows - 1), 0);
    refresh();
    return;
  }
  for (int y = 1; y <= ScreenRows; ++y) {
    move(y - 1, 0);
    for (int x = 1; x <= ScreenColumns; ++x) {
      const ScreenCell& cell = screen_.Cell(x, y);
      // The last cell of the terminal cannot move the cursor on; curses
      // still shows the character and reports an error, which is expected.
      addch(static_cast<chtype>(static_cast<unsigned char>(ShownCharacter(cell.ch))) |
            static_cast<chtype>(AttributeOf(cell.textColor, cell.background)));
    }
  }
  move(screen_.CursorRow() - 1, screen_.CursorColumn() - 1);
  refresh();
}

void CursesDisplay::HandleResize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  int rows = 0, columns = 0;
  getmaxyx(stdscr, rows, columns);
  tooSmall_ = rows < ScreenRows || columns < ScreenColumns;
  erase();
  clearok(curscr, TRUE);
  Push();
  if (repaintPicture_ && !tooSmall_) {
    // The blank terminal first, so the old picture goes.
    refresh();
    repaintPicture_();
  }
}

void CursesDisplay::FollowResize() {
  if (TakeResizeSignal()) HandleResize();
}

void CursesDisplay::ScreenChanged() {
  dirty_ = true;
  FollowResize();
  if (std::chrono::steady_clock::now() - lastPush_ >= PushInterval) Push();
}

void CursesDisplay::LineEnded() {
  if (dirty_) Push();
}

void CursesDisplay::ShowNow() {
  if (dirty_) Push();
}

void CursesDisplay::HoldForPicture(std::function<void()> repaintPicture) {
  repaintPicture_ = std::move(repaintPicture);
  erase();
  clearok(curscr, TRUE);
  Push();
  refresh();
}

void CursesDisplay::ReleasePicture() {
  repaintPicture_ = nullptr;
  clearok(curscr, TRUE);
  Push();
}

}  // namespace mirvo

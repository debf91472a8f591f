#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/text_output.h"

namespace mirvo {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

struct ScreenCell {
  char ch = ' ';
  std::uint8_t textColor = 7;   // 0..15, PC text-mode numbering
  std::uint8_t background = 0;  // 0..7
  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// What a cell shows on a terminal and in snapshots: printable ASCII as it
// is, a zero byte as a blank, and anything else (control characters, bytes
// of another character set) as '?', so that no cell can send a control
// sequence to the terminal.
char ShownCharacter(char c);

// Told after every change, so that a terminal can show the screen (at a
// throttled rate) without the program pushing updates itself.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void ScreenChanged() = 0;
  // Told after ScreenChanged when a line ended: a moment worth showing at
  // once even where updates are throttled, because long work (sorting,
  // writing a report) often follows a finished line.
  virtual void LineEnded() {}
  // Asked by the program where a state must reach the terminal even when
  // it lasts less than the push interval (a short job's progress lines).
  virtual void ShowNow() {}
};

// The 80 x 25 character screen held in memory: windows, colours, cursor and
// writing with wrap and scroll. The terminal backend shows it; tests read
// its cells directly.
class TextScreen : public TextOutput {
 public:
  TextScreen();

  // Whole-screen corners, 1-based and inclusive. Corners outside the screen,
  // or a right/bottom edge before the left/top edge, leave the old window
  // (and the result is false).
  bool SetWindow(int left, int top, int right, int bottom);
  void ClearWindow();         // blanks in the background colour, cursor to (1, 1)
  void GotoXY(int x, int y);  // relative to the window; positions outside it are ignored
  int WhereX() const { return cursorX_; }
  int WhereY() const { return cursorY_; }
  void SetTextColor(int color) { textColor_ = static_cast<std::uint8_t>(color & 15); }
  void SetBackground(int color) { background_ = static_cast<std::uint8_t>(color & 7); }
  int TextColor() const { return textColor_; }
  int Background() const { return background_; }
  int WindowLeft() const { return left_; }
  int WindowTop() const { return top_; }
  int WindowRight() const { return right_; }
  int WindowBottom() const { return bottom_; }

  // Writing wraps at the window's right edge, and writing past the last
  // cell of the window's last row scrolls the window up by one row.
  void WriteText(std::string_view text) override;
  void WriteLineEnd() override;

  // Whole-screen coordinates, 1-based.
  const ScreenCell& Cell(int x, int y) const;
  // Cursor position on the whole screen, for the terminal backend.
  int CursorColumn() const { return left_ + cursorX_ - 1; }
  int CursorRow() const { return top_ + cursorY_ - 1; }
  // Whether the terminal shows the cursor: only where the user types, not
  // on screens that wait for any key.
  void SetCursorShown(bool shown) {
    cursorShown_ = shown;
    Changed();
  }
  bool CursorShown() const { return cursorShown_; }

  void SetObserver(ScreenObserver* observer) { observer_ = observer; }
  // Shows the screen as it stands now on the terminal, if one shows it.
  void ShowNow() {
    if (observer_ != nullptr) observer_->ShowNow();
  }

 private:
  ScreenCell& At(int x, int y);
  void ScrollWindowUp();
  void Changed() {
    if (observer_ != nullptr) observer_->ScreenChanged();
  }

  std::array<ScreenCell, ScreenColumns * ScreenRows> cells_{};
  int left_ = 1, top_ = 1, right_ = ScreenColumns, bottom_ = ScreenRows;
  int cursorX_ = 1, cursorY_ = 1;
  std::uint8_t textColor_ = 7;
  std::uint8_t background_ = 0;
  bool cursorShown_ = true;
  ScreenObserver* observer_ = nullptr;
};

// The keyboard: one byte per read. An extended key gives 0 and then, at the
// next read, its scan code.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual std::uint8_t ReadKey() = 0;
};

}  // namespace mirvo

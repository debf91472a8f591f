/*
 * Maps window-relative writing onto one array of screen cells. The cursor counts from the window's
 * corner; writing converts it to whole-screen coordinates, stores the character in the current
 * colours, then wraps or scrolls. The observer is told after cells and cursor are final.
 */
#include "platform/screen/text_screen.h"

#include <stdexcept>

namespace mirvo {

char ShownCharacter(char c) {
  if (c == '\0') return ' ';
  // Bytes above 127 become '?' whether char is signed (below ' ') or unsigned (above '~').
  if (c < ' ' || c > '~') return '?';
  return c;
}

TextScreen::TextScreen() = default;

bool TextScreen::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenRows || right < left || bottom < top) {
    return false;
  }
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cursorX_ = 1;
  cursorY_ = 1;
  return true;
}

void TextScreen::ClearWindow() {
  for (int y = top_; y <= bottom_; ++y) {
    for (int x = left_; x <= right_; ++x) At(x, y) = ScreenCell{' ', textColor_, background_};
  }
  cursorX_ = 1;
  cursorY_ = 1;
  Changed();
}

void TextScreen::GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
  cursorX_ = x;
  cursorY_ = y;
}

void TextScreen::WriteText(std::string_view text) {
  const int width = right_ - left_ + 1;
  for (char c : text) {
    At(left_ + cursorX_ - 1, top_ + cursorY_ - 1) = ScreenCell{c, textColor_, background_};
    if (++cursorX_ > width) {
      cursorX_ = 1;
      // Scrolling happens as soon as the last cell is filled: in the full window, a character at
      // (80, 25) scrolls at once and leaves the cursor at (1, 25).
      if (++cursorY_ > bottom_ - top_ + 1) {
        cursorY_ = bottom_ - top_ + 1;
        ScrollWindowUp();
      }
    }
  }
  if (!text.empty()) Changed();
}

void TextScreen::WriteLineEnd() {
  cursorX_ = 1;
  if (++cursorY_ > bottom_ - top_ + 1) {
    cursorY_ = bottom_ - top_ + 1;
    ScrollWindowUp();
  }
  Changed();
  if (observer_ != nullptr) observer_->LineEnded();
}

void TextScreen::ScrollWindowUp() {
  // Top to bottom, so each row is copied before it is overwritten.
  for (int y = top_; y < bottom_; ++y) {
    for (int x = left_; x <= right_; ++x) At(x, y) = At(x, y + 1);
  }
  for (int x = left_; x <= right_; ++x) At(x, bottom_) = ScreenCell{' ', textColor_, background_};
}

const ScreenCell& TextScreen::Cell(int x, int y) const {
  if (x < 1 || y < 1 || x > ScreenColumns || y > ScreenRows) throw std::out_of_range("screen cell");
  return cells_[static_cast<std::size_t>((y - 1) * ScreenColumns + (x - 1))];
}

// Unchecked, unlike Cell: window and cursor limits keep callers in range; (80, 25) gives index
// 1999.
ScreenCell& TextScreen::At(int x, int y) { return cells_[static_cast<std::size_t>((y - 1) * ScreenColumns + (x - 1))]; }

}  // namespace mirvo

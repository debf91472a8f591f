#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/screen/text_screen.h"

namespace mirvo {

class TerminalGuard;

// The real terminal's picture: shows a TextScreen through curses. The
// screen is pushed to the terminal before every key read and, while the
// program works without reading keys (a run), at most about 30 times a
// second, so a fast job is not slowed by its counter; a line end pushes
// what is pending at once. A terminal smaller than 80 x 25 shows a request
// to enlarge it instead of a cut-off page. A change of the terminal's size
// is redrawn at the next screen update or key read; termination signals
// are no business of the picture (the run and the key reader check them).
class CursesDisplay : public ScreenObserver {
 public:
  // Starts curses on standard input and output and pushes its undo on the
  // guard. Ends the program with a report when they are not a terminal or
  // curses does not know the terminal type.
  CursesDisplay(TextScreen& screen, TerminalGuard& guard);
  ~CursesDisplay() override;
  CursesDisplay(const CursesDisplay&) = delete;
  CursesDisplay& operator=(const CursesDisplay&) = delete;

  void ScreenChanged() override;
  void LineEnded() override;
  void ShowNow() override;

  // The whole screen to the terminal now, as before a key is read.
  void Push();
  // Redraws for the terminal's new size when it has changed since the last
  // look.
  void FollowResize();
  // The terminal is below 80 x 25 and shows the request to enlarge it.
  bool TooSmall() const { return tooSmall_; }

  // A picture takes the terminal: it is left blank without a cursor, the
  // text screen is not shown, and a change of the terminal's size calls
  // repaintPicture (on a terminal large enough) instead of drawing the page.
  void HoldForPicture(std::function<void()> repaintPicture);
  // The picture has gone: the whole terminal shows the text screen again.
  void ReleasePicture();

 private:
  void ShowCursor(bool shown);
  void HandleResize();
  unsigned long AttributeOf(int textColor, int background);

  TextScreen& screen_;
  bool hasColors_ = false;
  int colorCount_ = 0;
  int pairLimit_ = 0;
  int nextPair_ = 1;
  std::array<short, 16 * 8> pairOf_{};  // curses text colour * 8 + background -> pair, 0 = none yet
  bool tooSmall_ = false;
  bool cursorShown_ = true;               // as curses was last told
  std::function<void()> repaintPicture_;  // set while a picture stands
  bool dirty_ = true;
  std::chrono::steady_clock::time_point lastPush_{};
};

// The curses colour number of a PC colour 0..7: curses numbers red and
// blue (and so cyan and brown) the other way round.
int CursesColorOf(int pcColor);

// The request shown while the terminal has fewer than 80 columns or 25
// rows, fitted to its width.
std::vector<std::string> SizeNoticeLines(int columns, int rows);

}  // namespace mirvo

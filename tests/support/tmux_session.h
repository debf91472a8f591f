#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/golden_screen.h"

namespace mirvo {

// Reads `tmux capture-pane -p -e -N` output (lines of text with SGR colour
// sequences inline) back into a screen grid: ANSI colour numbers become PC
// ones, bold with one of the eight base colours counts as its bright
// colour (that is how 8-colour terminals show them), the default colours
// count as 7 on 0, and any other character outside ASCII as '?'.
ScreenGrid ParseCapture(const std::string& capture);

// A tmux server on a socket of its own, running one shell command in a
// detached window of the given size, for the tests that need a real
// terminal. The server goes when the session does.
class TmuxSession {
 public:
  static bool Available();

  explicit TmuxSession(const std::string& shellCommand, int columns = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool Started() const { return started_; }

  // Keys by tmux's names ("Up", "Home", "PPage", "IC", "DC", "BSpace",
  // "Enter", "Escape", "M-x", "a"), one send-keys each.
  void SendKeys(const std::vector<std::string>& keys);
  // Raw bytes, as a terminal would deliver them.
  void SendBytes(const std::string& bytes);
  void Resize(int columns, int rows);

  std::string CaptureText();
  // The same with lines the pane wrapped joined again, blanks kept: a long
  // line reads whole wherever its words fell at the wrap.
  std::string CaptureJoinedText();
  ScreenGrid CaptureGrid();
  // A tmux format about the pane, such as "#{alternate_on}".
  std::string Format(const std::string& format);

  // Waits until the program in the pane has read every byte sent to it.
  bool WaitUntilInputTaken(int timeoutMs = 5000);
  // Waits until the program `pid` has read every byte sent to it and sleeps
  // in poll again: it has acted on every key, even one that changes
  // nothing on the screen (all but a lone Esc, which it holds for ESCDELAY).
  bool WaitUntilWaitingForKeys(int pid, int timeoutMs = 10000);

  // What the program in the pane writes, as tmux reads it: a mark of how
  // far it has come (the first mark starts the copying), and everything
  // after a mark. A test waits on it for the answer to a resize, which may
  // show nothing new.
  std::size_t OutputMark();
  std::string OutputSince(std::size_t mark);

  // Polls the pane's text until it contains `text`.
  bool WaitForText(const std::string& text, int timeoutMs = 5000);

  // The process the pane runs (its shell), and a child of that process
  // with the given command name, or 0.
  int PanePid();
  static int ChildPid(int parentPid, const std::string& command);

 private:
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr);

  std::string socket_;
  std::string outputCopy_;
  bool started_ = false;
};

// Shell words for after the program in a pane: the exit code the shell saw
// as "EXIT=n" and the terminal's modes (stty -a), then a pause that keeps
// the pane open for the checks.
inline constexpr const char* ReportAfterProgram = "; echo \"EXIT=$?\"; stty -a; sleep 60";

// Polls the condition until it holds or the time is up; whether it held.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Polls the pane until it shows the snapshot (a screen arrives row after
// row, so the rows after a text that was waited for may still be on their
// way), then compares as ScreenMatchesGolden does; a mismatch describes
// the last screen.
::testing::AssertionResult WaitForGolden(TmuxSession& session, std::string_view folder, std::string_view name,
                                         int timeoutMs = 10000);

// Sends keys and waits for the text that shows they were taken.
void Step(TmuxSession& session, const std::vector<std::string>& keys, const std::string& then, int timeoutMs = 10000);

// For a pane whose command ends in ReportAfterProgram: waits for the
// report, then checks the exit code and a terminal back in its ordinary
// modes: main screen, cursor shown, cursor keys normal, line editing and
// echo on.
void ExpectEndedAndRestored(TmuxSession& session, int exitCode);

}  // namespace mirvo

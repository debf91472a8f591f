#pragma once

#include <string>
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

  // Polls the pane's text until it contains `text`.
  bool WaitForText(const std::string& text, int timeoutMs = 5000);

  // The process the pane runs (its shell), and a child of that process
  // with the given command name, or 0.
  int PanePid();
  static int ChildPid(int parentPid, const std::string& command);

 private:
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr);

  std::string socket_;
  bool started_ = false;
};

// Shell words for after the program in a pane: the exit code the shell saw
// as "EXIT=n" and the terminal's modes (stty -a), then a pause that keeps
// the pane open for the checks.
inline constexpr const char* ReportAfterProgram = "; echo \"EXIT=$?\"; stty -a; sleep 60";

// Sends keys and waits for the text that shows they were taken.
void Step(TmuxSession& session, const std::vector<std::string>& keys, const std::string& then,
          int timeoutMs = 10000);

// For a pane whose command ends in ReportAfterProgram: waits for the
// report, then checks the exit code and a terminal back in its ordinary
// modes: main screen, cursor shown, cursor keys normal, line editing and
// echo on.
void ExpectEndedAndRestored(TmuxSession& session, int exitCode);

}  // namespace mirvo

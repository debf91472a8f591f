#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo {

// Owns the terminal while the program runs. Every setup step pushes the
// step that undoes it; Restore runs them newest first, once, and puts the
// terminal modes of standard input back as they were when the guard was
// made. Every way out passes through it: the normal end and Alt+X (both
// unwind as ProgramExit to main, which calls Finish), a fatal error (the
// same, with a report), and the signals:
// - SIGINT, SIGTERM and SIGHUP only note the signal and wake the key
//   reader; the key reader and the named points of a run (between
//   repetitions, around the summary, before a result's rename) notice it
//   and unwind through EndProgram (so files are closed on the way), and
//   Finish then restores the terminal and raises the signal again with its
//   default action, so that the shell sees 128 + its number. A second such signal
//   before that leaves at once, as a crash does.
// - SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGQUIT can come at any moment, so
//   their handler does only async-signal-safe work: one fixed reset string
//   written to standard output (once ArmCrashRestore was called), the saved
//   terminal modes set again, and the signal raised with its default action.
// Only one guard may exist at a time.
class TerminalGuard {
 public:
  TerminalGuard();
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  void PushUndo(std::function<void()> undo);
  // Standard output now shows the program's screen: from here on a crash
  // writes the reset string before it ends the program.
  void ArmCrashRestore();
  void Restore();

  // Readable (for poll) once a signal arrived; DrainWake empties it.
  int WakeDescriptor() const;
  void DrainWake();

  // The end of the program, called by main with the ProgramExit's code and
  // report: restores the terminal, then writes the report (if any) on
  // standard error, so it stays readable after the screen is gone. When a
  // termination signal asked for the end, that signal is raised again and
  // this does not return; otherwise the result is the exit code.
  int Finish(int code, std::string_view report);

 private:
  std::vector<std::function<void()>> undo_;
  bool restored_ = false;
};

// The termination signal that waits to be acted on, 0 when none.
int PendingTerminationSignal();
// The work is done, so a signal that arrived after it no longer ends the
// program by itself (the exit code then says the work was done).
void ForgetTerminationSignal();
// EndProgram(128 + n) when termination signal n waits; nothing otherwise.
void EndOnTerminationSignal();
// "SIGTERM", "SIGINT", "SIGHUP", or "signal N" for another.
std::string SignalName(int sig);
// True once for each change of the terminal's size since the last call.
bool TakeResizeSignal();

// The fixed reset string of the crash path: attributes off, cursor shown,
// cursor keys back to normal mode, Alt back to xterm's default (mode 1036
// off), main screen back.
std::string_view CrashResetString();

}  // namespace mirvo

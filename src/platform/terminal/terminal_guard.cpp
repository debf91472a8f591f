#include "platform/terminal/terminal_guard.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/terminal/program_end.h"

namespace mirvo {

namespace {

constexpr char ResetString[] = "\x1b[0m\x1b[?25h\x1b[?1l\x1b>\x1b[?1036l\x1b[?1049l\r\n";

constexpr int TerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int CrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGQUIT};

// What the signal handlers need. A signal handler can reach nothing but
// process-wide data, so this one record is global; only the guard sets it
// up, and its fields are plain values the handlers may read.
struct SignalRecord {
  volatile std::sig_atomic_t pending = 0;
  volatile std::sig_atomic_t resized = 0;
  volatile std::sig_atomic_t crashRestore = 0;
  int wakeRead = -1;
  int wakeWrite = -1;
  bool haveModes = false;
  termios savedModes{};
  bool guardExists = false;
  struct sigaction previous[NSIG] {};
};

SignalRecord signalRecord;

void Wake() {
  if (signalRecord.wakeWrite < 0) return;
  const int savedErrno = errno;
  const char byte = 's';
  [[maybe_unused]] const ssize_t ignored = write(signalRecord.wakeWrite, &byte, 1);
  errno = savedErrno;
}

// Async-signal-safe: write, tcsetattr, signal and raise only.
void RestoreFromSignal() {
  if (signalRecord.crashRestore) {
    [[maybe_unused]] const ssize_t ignored = write(STDOUT_FILENO, ResetString, sizeof ResetString - 1);
  }
  if (signalRecord.haveModes) tcsetattr(STDIN_FILENO, TCSANOW, &signalRecord.savedModes);
}

void LeaveBySignal(int sig) {
  RestoreFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnTermination(int sig) {
  if (signalRecord.pending != 0) {
    LeaveBySignal(sig);
    return;
  }
  signalRecord.pending = sig;
  Wake();
}

void OnResize(int) {
  signalRecord.resized = 1;
  Wake();
}

void OnCrash(int sig) { LeaveBySignal(sig); }

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, &signalRecord.previous[sig]);
  // A signal the program was started with ignored (nohup, a background
  // job) stays ignored.
  if (signalRecord.previous[sig].sa_handler == SIG_IGN) sigaction(sig, &signalRecord.previous[sig], nullptr);
}

void Uninstall(int sig) { sigaction(sig, &signalRecord.previous[sig], nullptr); }

}  // namespace

TerminalGuard::TerminalGuard() {
  if (signalRecord.guardExists) throw std::logic_error("a second terminal guard");
  signalRecord.guardExists = true;
  signalRecord.pending = 0;
  signalRecord.resized = 0;
  signalRecord.crashRestore = 0;
  int fds[2];
  if (pipe(fds) == 0) {
    for (int fd : fds) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    signalRecord.wakeRead = fds[0];
    signalRecord.wakeWrite = fds[1];
  }
  signalRecord.haveModes = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &signalRecord.savedModes) == 0;
  // Without SA_RESTART: a call that waits (a lock held by another process,
  // a pipe nobody reads, the test hook) returns with EINTR, and its caller
  // ends the program, instead of waiting on after the first signal. The
  // file services retry reads and writes that were cut short, and the key
  // reader waits through the wake pipe.
  for (int sig : TerminationSignals) Install(sig, OnTermination, SA_NODEFER);
  for (int sig : CrashSignals) Install(sig, OnCrash, SA_RESETHAND | SA_NODEFER);
  Install(SIGWINCH, OnResize, SA_RESTART);
}

TerminalGuard::~TerminalGuard() {
  Restore();
  for (int sig : TerminationSignals) Uninstall(sig);
  for (int sig : CrashSignals) Uninstall(sig);
  Uninstall(SIGWINCH);
  for (int* fd : {&signalRecord.wakeRead, &signalRecord.wakeWrite}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  signalRecord.guardExists = false;
}

void TerminalGuard::PushUndo(std::function<void()> undo) {
  undo_.push_back(std::move(undo));
  restored_ = false;
}

void TerminalGuard::ArmCrashRestore() { signalRecord.crashRestore = 1; }

void TerminalGuard::Restore() {
  signalRecord.crashRestore = 0;
  while (!undo_.empty()) {
    std::function<void()> undo = std::move(undo_.back());
    undo_.pop_back();
    undo();
  }
  if (!restored_ && signalRecord.haveModes) tcsetattr(STDIN_FILENO, TCSANOW, &signalRecord.savedModes);
  restored_ = true;
}

int TerminalGuard::WakeDescriptor() const { return signalRecord.wakeRead; }

void TerminalGuard::DrainWake() {
  char buffer[64];
  while (signalRecord.wakeRead >= 0 && read(signalRecord.wakeRead, buffer, sizeof buffer) > 0) {
  }
}

int TerminalGuard::Finish(int code, std::string_view report) {
  Restore();
  if (!report.empty()) {
    std::fflush(stdout);
    std::string text(report);
    if (text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
  const int sig = signalRecord.pending;
  if (sig != 0) {
    std::fflush(nullptr);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    return 128 + sig;
  }
  return code;
}

int PendingTerminationSignal() { return signalRecord.pending; }

void ForgetTerminationSignal() { signalRecord.pending = 0; }

void EndOnTerminationSignal() {
  if (const int sig = signalRecord.pending; sig != 0) EndProgram(128 + sig);
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(sig);
  }
}

bool TakeResizeSignal() {
  if (!signalRecord.resized) return false;
  signalRecord.resized = 0;
  return true;
}

std::string_view CrashResetString() { return {ResetString, sizeof ResetString - 1}; }

}  // namespace mirvo

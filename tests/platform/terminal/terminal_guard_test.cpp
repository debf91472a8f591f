#include "platform/terminal/terminal_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/terminal/program_end.h"

namespace mirvo {
namespace {

// The outcome of a child process: how it ended and what it wrote.
struct ChildResult {
  bool signaled = false;
  int signal = 0;
  int exitCode = -1;
  std::string out;  // its standard output
  std::string err;  // its standard error
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

void Say(int fd, const std::string& text) { [[maybe_unused]] auto n = write(fd, text.data(), text.size()); }

// Runs body in a forked child whose standard output and error go to pipes.
// The guard's signal handlers are process-wide, so they are only ever
// installed in children. body's return value is the child's exit code.
template <class F>
ChildResult RunInChild(F body) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) ADD_FAILURE() << "pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    _exit(body());
  }
  close(out[1]);
  close(err[1]);
  ChildResult result;
  result.out = ReadAll(out[0]);
  result.err = ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.signaled = WIFSIGNALED(status);
  if (result.signaled) result.signal = WTERMSIG(status);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// The unwind that main performs: whatever ends the program arrives as a
// ProgramExit, and Finish turns it into the process's end.
template <class F>
int MainLike(TerminalGuard& guard, F body) {
  try {
    body();
  } catch (const ProgramExit& end) {
    Say(STDOUT_FILENO, "exit code " + std::to_string(end.code) + "\n");
    return guard.Finish(end.code, end.report);
  }
  return guard.Finish(0, "");
}

TEST(TerminalGuardSignal, EndsWithTheSignalAfterTheRestore) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const ChildResult r = RunInChild([sig] {
      TerminalGuard guard;
      guard.PushUndo([] { Say(STDOUT_FILENO, "restored\n"); });
      return MainLike(guard, [sig] {
        raise(sig);
        Say(STDOUT_FILENO, "noted\n");  // the handler only notes the signal
        EndOnTerminationSignal();
      });
    });
    EXPECT_TRUE(r.signaled) << strsignal(sig);
    EXPECT_EQ(r.signal, sig) << strsignal(sig);
    EXPECT_EQ(r.out, "noted\nexit code " + std::to_string(128 + sig) + "\nrestored\n") << strsignal(sig);
  }
}

TEST(TerminalGuardSignal, ASignalWakesTheKeyReader) {
  const ChildResult r = RunInChild([] {
    TerminalGuard guard;
    pollfd wake{guard.WakeDescriptor(), POLLIN, 0};
    if (poll(&wake, 1, 0) != 0) return 1;
    raise(SIGTERM);
    if (poll(&wake, 1, 0) != 1) return 2;
    guard.DrainWake();
    if (poll(&wake, 1, 0) != 0) return 3;
    return PendingTerminationSignal() == SIGTERM ? 0 : 4;
  });
  EXPECT_EQ(r.exitCode, 0);
}

TEST(TerminalGuardSignal, ASecondSignalLeavesAtOnce) {
  const ChildResult r = RunInChild([] {
    TerminalGuard guard;
    guard.ArmCrashRestore();
    raise(SIGTERM);
    raise(SIGTERM);
    Say(STDOUT_FILENO, "still running\n");
    return 0;
  });
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.out, CrashResetString());
}

TEST(TerminalGuardSignal, AnIgnoredSignalStaysIgnored) {
  const ChildResult r = RunInChild([] {
    signal(SIGHUP, SIG_IGN);
    TerminalGuard guard;
    raise(SIGHUP);
    return PendingTerminationSignal();
  });
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(r.exitCode, 0);
}

TEST(TerminalGuardSignal, ResizeIsNotedOnce) {
  const ChildResult r = RunInChild([] {
    TerminalGuard guard;
    if (TakeResizeSignal()) return 1;
    raise(SIGWINCH);
    if (!TakeResizeSignal()) return 2;
    return TakeResizeSignal() ? 3 : 0;
  });
  EXPECT_EQ(r.exitCode, 0);
}

TEST(TerminalGuardCrash, WritesTheResetStringAndDiesOfTheSignal) {
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGQUIT}) {
    const ChildResult r = RunInChild([sig] {
      TerminalGuard guard;
      guard.PushUndo([] { Say(STDOUT_FILENO, "an undo step that a crash must not run"); });
      guard.ArmCrashRestore();
      raise(sig);
      return 0;
    });
    EXPECT_TRUE(r.signaled) << strsignal(sig);
    EXPECT_EQ(r.signal, sig) << strsignal(sig);
    EXPECT_EQ(r.out, CrashResetString()) << strsignal(sig);
  }
}

TEST(TerminalGuardCrash, BeforeTheScreenIsUpNothingIsWritten) {
  const ChildResult r = RunInChild([] {
    TerminalGuard guard;
    raise(SIGSEGV);
    return 0;
  });
  EXPECT_EQ(r.signal, SIGSEGV);
  EXPECT_EQ(r.out, "");
}

// The terminal modes of a pseudo-terminal, changed by the child the way
// curses changes them, must be back after the end.
TEST(TerminalGuardCrash, TerminalModesAreRestored) {
  for (const bool crash : {false, true}) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    const ChildResult r = RunInChild([slave, crash] {
      dup2(slave, STDIN_FILENO);
      TerminalGuard guard;
      termios raw{};
      tcgetattr(STDIN_FILENO, &raw);
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      if (crash) raise(SIGSEGV);
      return guard.Finish(3, "");
    });
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO)) << (crash ? "crash" : "normal end");
    EXPECT_EQ(r.signaled, crash);
    if (!crash) {
      EXPECT_EQ(r.exitCode, 3);
    }
    close(master);
    close(slave);
  }
}

TEST(TerminalGuardFinish, TheReportFollowsTheRestoreOnStandardError) {
  const ChildResult r = RunInChild([] {
    TerminalGuard guard;
    guard.PushUndo([] { Say(STDERR_FILENO, "screen gone\n"); });
    return MainLike(guard, [] { EndProgram(20, "RUN TIME ERROR 20: Inversion of singular matrix"); });
  });
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(r.exitCode, 20);
  EXPECT_EQ(r.err, "screen gone\nRUN TIME ERROR 20: Inversion of singular matrix\n");
}

TEST(TerminalGuardFinish, UndoStepsRunNewestFirstAndOnlyOnce) {
  const ChildResult r = RunInChild([] {
    {
      TerminalGuard guard;
      guard.PushUndo([] { Say(STDOUT_FILENO, "first set up "); });
      guard.PushUndo([] { Say(STDOUT_FILENO, "second set up "); });
      guard.Restore();
      guard.Restore();
    }
    return 0;
  });
  EXPECT_EQ(r.out, "second set up first set up ");
}

TEST(TerminalGuard, OnlyOneGuardAtATime) {
  const ChildResult r = RunInChild([] {
    TerminalGuard guard;
    try {
      TerminalGuard second;
    } catch (const std::logic_error&) {
      return 7;
    }
    return 0;
  });
  EXPECT_EQ(r.exitCode, 7);
}

}  // namespace
}  // namespace mirvo

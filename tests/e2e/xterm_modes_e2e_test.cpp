// The real program on a pseudo-terminal that records every byte it sends:
// xterm's Alt mode 1036 is switched on at the start and off again on every
// way out (Alt+X, a termination signal, a crash).

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view ModeOn = "\x1b[?1036h";
constexpr std::string_view ModeOff = "\x1b[?1036l";

// `mirvo --key-test` with the slave side of a pseudo-terminal as its
// controlling terminal, TERM=xterm, MIRVO_GRAPHICS=none (no queries).
class KeyTestOnPty {
 public:
  KeyTestOnPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    const std::string slaveName = name;
    pid_ = fork();
    if (pid_ != 0) return;
    // The child: a session of its own with the pseudo-terminal as its terminal.
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    const winsize size{25, 80, 0, 0};
    ioctl(slave, TIOCSWINSZ, &size);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master_);
    setenv("TERM", "xterm", 1);
    setenv("MIRVO_GRAPHICS", "none", 1);
    setenv("ESCDELAY", "40", 1);
    execl(MIRVO_BINARY, MIRVO_BINARY, "--key-test", static_cast<char*>(nullptr));
    _exit(127);
  }

  ~KeyTestOnPty() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Reads what the program sent until `text` has come, or five seconds.
  bool ReadUntil(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (received_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!ReadSome(20)) break;
    }
    return received_.find(text) != std::string::npos;
  }

  void Send(std::string_view bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // Waits for the end, keeping what the program still sent; the raw wait
  // status.
  int WaitForEnd() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      ReadSome(10);
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program did not end";
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
    }
    ended_ = true;
    while (ReadSome(50)) {
    }
    return status;
  }

  const std::string& Received() const { return received_; }

 private:
  // False when nothing more can come.
  bool ReadSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return !ended_;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string received_;
};

struct EndCase {
  const char* name;
  const char* keys;  // sent to end the program, or null
  int signal;        // sent to end it, or 0
  friend void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }
};

class AltModeTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(AltModeTest, IsOnWhileTheProgramRunsAndOffAfterwards) {
  const EndCase& c = GetParam();
  KeyTestOnPty program;
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil("Code  Key")) << program.Received();
  const std::string atStart = program.Received();
  const std::size_t on = atStart.find(ModeOn);
  ASSERT_NE(on, std::string::npos) << "the mode is asked for at the start";
  if (c.keys != nullptr) program.Send(c.keys);
  if (c.signal != 0) {
    ASSERT_EQ(kill(program.Pid(), c.signal), 0);
  }
  const int status = program.WaitForEnd();
  if (c.signal == 0) {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  } else {
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
  }
  const std::string& all = program.Received();
  const std::size_t off = all.rfind(ModeOff);
  ASSERT_NE(off, std::string::npos) << "the mode is given back";
  EXPECT_GT(off, all.rfind(ModeOn)) << "and stays off";
  EXPECT_LT(off, all.rfind("\x1b[?1049l")) << "before the main screen comes back";
}

INSTANTIATE_TEST_SUITE_P(Ends, AltModeTest,
                         ::testing::Values(EndCase{"AltXAsEscX", "\x1bx", 0}, EndCase{"AltXInUtf8", "\xc3\xb8", 0},
                                           EndCase{"Sigterm", nullptr, SIGTERM}, EndCase{"Sighup", nullptr, SIGHUP},
                                           EndCase{"Crash", nullptr, SIGSEGV}),
                         [](const ::testing::TestParamInfo<EndCase>& endCase) {
                           return std::string(endCase.param.name);
                         });

}  // namespace
}  // namespace mirvo

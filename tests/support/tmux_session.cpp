#include "support/tmux_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/golden_file.h"

extern char** environ;

namespace mirvo {

namespace {

// ANSI colour n (red 1, blue 4) as a PC colour (blue 1, red 4).
constexpr int PcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr char HexDigits[] = "0123456789ABCDEF";

struct Pen {
  int fg = 7;
  int bg = 0;
  bool bold = false;
};

void ApplySgr(Pen& pen, const std::string& params) {
  std::vector<int> values;
  std::stringstream in(params);
  std::string item;
  while (std::getline(in, item, ';')) values.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
  if (values.empty()) values.push_back(0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      pen = Pen{};
    } else if (v == 1) {
      pen.bold = true;
    } else if (v == 22) {
      pen.bold = false;
    } else if (v >= 30 && v <= 37) {
      pen.fg = PcOfAnsi[v - 30];
    } else if (v >= 90 && v <= 97) {
      pen.fg = PcOfAnsi[v - 90] + 8;
    } else if (v == 39) {
      pen.fg = 7;
    } else if (v >= 40 && v <= 47) {
      pen.bg = PcOfAnsi[v - 40];
    } else if (v >= 100 && v <= 107) {
      pen.bg = PcOfAnsi[v - 100];
    } else if (v == 49) {
      pen.bg = 0;
    } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      const int n = values[i + 2];
      const int pc = n < 8 ? PcOfAnsi[n] : n < 16 ? PcOfAnsi[n - 8] + 8 : 7;
      if (v == 38) {
        pen.fg = pc;
      } else {
        pen.bg = pc & 7;
      }
      i += 2;
    }
  }
}

struct ProgramOutput {
  int status = -1;
  std::string out;
};

// Runs a program (searched in PATH) without a shell and collects its
// standard output. TMUX is left out of its environment, so a test run
// inside tmux does not talk to the user's server. A command that starts
// the tmux server must not capture: the server inherits the pipe and keeps
// it open for its whole life.
ProgramOutput RunProgram(const std::vector<std::string>& args, bool capture = true) {
  ProgramOutput result;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TMUX=", 5) != 0) env.push_back(*e);
  }
  env.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(pipeFds[0]);
  return result;
}

}  // namespace

ScreenGrid ParseCapture(const std::string& capture) {
  ScreenGrid grid;
  Pen pen;
  std::size_t row = 0, col = 0;
  for (std::size_t i = 0; i < capture.size() && row < ScreenRows; ++i) {
    const auto c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      ++row;
      col = 0;
      continue;
    }
    if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < capture.size() && (capture[j] < 0x40 || capture[j] > 0x7e)) ++j;
      if (j < capture.size() && capture[j] == 'm') ApplySgr(pen, capture.substr(i + 2, j - i - 2));
      i = j;
      continue;
    }
    char shown = static_cast<char>(c);
    if (c >= 0x80) {
      while (i + 1 < capture.size() && (static_cast<unsigned char>(capture[i + 1]) & 0xc0) == 0x80) ++i;
      shown = '?';
    } else if (c < 0x20 || c == 0x7f) {
      continue;
    }
    if (col < ScreenColumns) {
      const int fg = pen.bold && pen.fg < 8 ? pen.fg + 8 : pen.fg;
      grid.chars[row][col] = shown;
      grid.textColors[row][col] = HexDigits[fg];
      grid.backgrounds[row][col] = HexDigits[pen.bg & 7];
    }
    ++col;
  }
  return grid;
}

bool TmuxSession::Available() { return RunProgram({"tmux", "-V"}).status == 0; }

TmuxSession::TmuxSession(const std::string& shellCommand, int columns, int rows) {
  static std::atomic<int> counter{0};
  socket_ = "mirvo-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  const ProgramOutput result = RunProgram({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "test",
                                           "-x", std::to_string(columns), "-y", std::to_string(rows), shellCommand},
                                          false);
  started_ = result.status == 0;
}

TmuxSession::~TmuxSession() {
  if (started_) Tmux({"kill-server"});
  if (!outputCopy_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(outputCopy_, ignored);
  }
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> all = {"tmux", "-L", socket_};
  all.insert(all.end(), args.begin(), args.end());
  ProgramOutput result = RunProgram(all);
  if (status != nullptr) *status = result.status;
  return result.out;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) Tmux({"send-keys", "-t", "test", key});
}

void TmuxSession::SendBytes(const std::string& bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "test", "-H"};
  for (unsigned char b : bytes) {
    args.push_back(std::string(1, HexDigits[b >> 4]) + HexDigits[b & 15]);
  }
  Tmux(args);
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", "test", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string TmuxSession::CaptureText() { return Tmux({"capture-pane", "-t", "test", "-p"}); }

std::string TmuxSession::CaptureJoinedText() { return Tmux({"capture-pane", "-t", "test", "-p", "-J"}); }

ScreenGrid TmuxSession::CaptureGrid() { return ParseCapture(Tmux({"capture-pane", "-t", "test", "-p", "-e", "-N"})); }

std::string TmuxSession::Format(const std::string& format) {
  std::string text = Tmux({"display-message", "-t", "test", "-p", format});
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool TmuxSession::WaitForText(const std::string& text, int timeoutMs) {
  return WaitUntil([&] { return CaptureText().find(text) != std::string::npos; }, timeoutMs);
}

bool TmuxSession::WaitUntilInputTaken(int timeoutMs) {
  // The pane's terminal, opened without becoming this process's
  // controlling terminal, tells how many bytes wait in its input queue.
  const int fd = open(Format("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool taken = false;
  while (!taken && std::chrono::steady_clock::now() < deadline) {
    int waiting = 0;
    taken = ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(fd);
  return taken;
}

bool TmuxSession::WaitUntilWaitingForKeys(int pid, int timeoutMs) {
  if (!WaitUntilInputTaken(timeoutMs)) return false;
  // The kernel names the function a sleeping process waits in; any other
  // state means the program is still at work on what it read.
  const std::string process = "/proc/" + std::to_string(pid);
  return WaitUntil(
      [&] {
        std::ifstream stat(process + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.compare(close, 4, ") S ") != 0) return false;
        std::ifstream wchan(process + "/wchan");
        std::string function;
        std::getline(wchan, function);
        return function.find("poll") != std::string::npos;
      },
      timeoutMs);
}

std::size_t TmuxSession::OutputMark() {
  if (outputCopy_.empty()) {
    outputCopy_ = (std::filesystem::temp_directory_path() / (socket_ + ".output")).string();
    // -o: a pipe already open stays; the shell quotes the path for cat.
    Tmux({"pipe-pane", "-t", "test", "-O", "-o", "cat >> '" + outputCopy_ + "'"});
  }
  return OutputSince(0).size();
}

std::string TmuxSession::OutputSince(std::size_t mark) {
  std::string all = testing::ReadFileIfAny(outputCopy_).value_or("");
  return mark < all.size() ? all.substr(mark) : std::string();
}

int TmuxSession::PanePid() { return std::atoi(Format("#{pane_pid}").c_str()); }

int TmuxSession::ChildPid(int parentPid, const std::string& command) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  int found = 0;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold blanks, so read after
    // the last ')'.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parentPid && name == command) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

::testing::AssertionResult WaitForGolden(TmuxSession& session, std::string_view folder, std::string_view name,
                                         int timeoutMs) {
  if (const auto expected = ReadGolden(folder, name)) {
    WaitUntil([&] { return session.CaptureGrid() == *expected; }, timeoutMs);
  }
  return ScreenMatchesGolden(session.CaptureGrid(), folder, name);
}

void Step(TmuxSession& session, const std::vector<std::string>& keys, const std::string& then, int timeoutMs) {
  session.SendKeys(keys);
  std::string sent;
  for (const std::string& key : keys) sent += " " + key;
  ASSERT_TRUE(session.WaitForText(then, timeoutMs)) << "after" << sent << ", waiting for " << then << ":\n"
                                                    << session.CaptureText();
}

void ExpectEndedAndRestored(TmuxSession& session, int exitCode) {
  ASSERT_TRUE(session.WaitForText("speed", 10000)) << session.CaptureText();
  EXPECT_NE(session.CaptureText().find("EXIT=" + std::to_string(exitCode)), std::string::npos) << session.CaptureText();
  EXPECT_EQ(session.Format("#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}"), "0 1 0");
  std::set<std::string> words;
  std::istringstream text(session.CaptureText());
  for (std::string w; text >> w;) words.insert(w);
  EXPECT_TRUE(words.count("icanon") && words.count("echo") && words.count("isig")) << session.CaptureText();
  EXPECT_FALSE(words.count("-icanon") || words.count("-echo")) << session.CaptureText();
}

}  // namespace mirvo

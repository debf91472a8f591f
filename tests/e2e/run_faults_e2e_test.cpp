// Faults survived by "mirvo run", the real program started with fork and
// exec in a directory of its own: a result file that cannot be created, a
// directory that cannot be written, a full disk, job files deleted or
// spoiled while the queue runs, and the termination signals.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/replication_loop.h"
#include "support/golden_file.h"
#include "support/job_builders.h"
#include "support/kept_files.h"

namespace mirvo {
namespace {

using namespace std::chrono_literals;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The program's output, captured in the directory: not among the files a
// run must leave as they were.
const std::set<std::string> CapturedOutput = {"stdout.txt", "stderr.txt"};

struct Launch {
  std::vector<std::string> args;          // after the program's name
  rlim_t fileSizeLimit = RLIM_INFINITY;   // bytes
  int stderrFd = -1;                      // else stderr.txt in the directory
  std::string program = MIRVO_BINARY;     // another program that starts it
};

// Starts the program in `dir`, reading nothing, its output in stdout.txt
// and stderr.txt.
pid_t Start(const TempDir& dir, const Launch& launch) {
  const std::string out = dir.File("stdout.txt");
  const std::string err = dir.File("stderr.txt");
  std::vector<std::string> words = {launch.program};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls until exec.
  if (chdir(dir.Path().c_str()) != 0) _exit(126);
  const int in = open("/dev/null", O_RDONLY);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = launch.stderrFd >= 0 ? launch.stderrFd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || o < 0 || e < 0) _exit(126);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  execv(argv[0], argv.data());
  _exit(127);
}

struct Ended {
  bool exited = false;
  int code = -1;    // when exited
  int signal = 0;   // when ended by a signal
  std::string out;
  std::string err;
};

// Waits for the program to end; one that runs a minute is killed.
Ended Wait(const TempDir& dir, pid_t pid) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end within a minute";
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  Ended e;
  e.exited = WIFEXITED(status);
  if (e.exited) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  e.out = ReadFileBytes(dir.File("stdout.txt"));
  if (std::filesystem::exists(dir.File("stderr.txt"))) e.err = ReadFileBytes(dir.File("stderr.txt"));
  return e;
}

Ended RunToEnd(const TempDir& dir, const Launch& launch) { return Wait(dir, Start(dir, launch)); }

// Polls until the file holds at least `bytes` bytes; false when the
// program ended or ten seconds passed first.
bool WaitForFile(const std::string& path, pid_t pid, std::uintmax_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    if (std::filesystem::exists(path, error) && std::filesystem::file_size(path, error) >= bytes) return true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Two small jobs A and B in the directory, and an older result of A.
void PrepareTwoJobs(const TempDir& dir, std::int32_t n = 10) {
  WriteFileBytes(dir.File("A.IN"), JobFileOf(n, 20));
  WriteFileBytes(dir.File("B.IN"), JobFileOf(n, 20));
  WriteFileBytes(dir.File("A.OUT"), "the older result of A\r\n");
}

TEST(MirvoRunFaults, AResultFileThatCannotBeCreatedKeepsTheOlderOneAndEndsTheQueue) {
  // The tests run as root, for whom no permission stops a write: a
  // directory where the result's temporary file would go stops it instead.
  TempDir dir;
  PrepareTwoJobs(dir);
  std::filesystem::create_directory(dir.File(".A.OUT.tmp"));
  const auto before = KeptFiles(dir, CapturedOutput);

  const Ended run = RunToEnd(dir, {{"run", "A", "B"}});
  EXPECT_EQ(run.code, 5);
  EXPECT_EQ(run.err, "RUN TIME ERROR 5: cannot create the file \"A.OUT\": Is a directory\n");
  EXPECT_EQ(KeptFiles(dir, CapturedOutput), before);  // A.OUT as it was, B never ran
}

TEST(MirvoRunFaults, AReadOnlyDirectoryEndsTheRunAtTheValueFile) {
  // A read-only bind mount of the directory in a mount namespace of the
  // program's own stops even root; where the system allows no namespace the
  // memory file service's read-only directory stands in (queue pass tests).
  TempDir dir;
  PrepareTwoJobs(dir);
  const auto before = KeptFiles(dir, CapturedOutput);
  Launch launch;
  launch.program = "/usr/bin/unshare";
  launch.args = {"-m", "/bin/sh", "-c",
                 "mount --bind -o ro . . 2>/dev/null || exit 99; cd \"$PWD\" && exec \"$0\" run A B", MIRVO_BINARY};
  if (!std::filesystem::exists(launch.program)) GTEST_SKIP() << "no unshare";
  const Ended run = RunToEnd(dir, launch);
  if (run.code == 99 || (run.code == 1 && run.out.empty() && run.err.find("unshare") != std::string::npos)) {
    GTEST_SKIP() << "no mount namespace here: " << run.err;
  }
  EXPECT_EQ(run.code, 5) << run.err;
  EXPECT_EQ(run.err, "RUN TIME ERROR 5: cannot create the file \"ERASE.ME\": Read-only file system\n");
  EXPECT_EQ(KeptFiles(dir, CapturedOutput), before);
  EXPECT_FALSE(std::filesystem::exists(dir.File(ValueFileName)));
}

// A file size limit stands for a full disk: the program ignores the signal
// that would otherwise kill it, so the write fails and is reported.
TEST(MirvoRunFaults, AFullDiskEndsWithAReportAndKeepsTheOlderResult) {
  struct Case {
    const char* fault;
    std::int32_t n;
    rlim_t limit;
    const char* report;
  };
  const Case cases[] = {
      // 1,000 values make 14,002 bytes.
      {"value file", 1000, 2048, "RUN TIME ERROR 101: cannot write the file \"ERASE.ME\": File too large\n"},
      // 10 values make 142 bytes; the result file has about 840.
      {"result file", 10, 512, "RUN TIME ERROR 101: cannot write the file \"A.OUT\": File too large\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PrepareTwoJobs(dir, c.n);
    const auto before = KeptFiles(dir, CapturedOutput);
    Launch launch;
    launch.args = {"run", "A", "B"};
    launch.fileSizeLimit = c.limit;
    const Ended run = RunToEnd(dir, launch);
    EXPECT_EQ(run.code, 101) << c.fault;
    EXPECT_EQ(run.err, c.report) << c.fault;
    EXPECT_EQ(KeptFiles(dir, CapturedOutput), before) << c.fault;
  }
}

TEST(MirvoRunFaults, JobFilesDeletedOrSpoiledWhileTheQueueRunsAreSkipped) {
  TempDir dir;
  // The first job's file is a pipe: the program waits in its open until the
  // test opens the other end, which holds it between queueing the names and
  // reading the next job files, however fast it runs.
  ASSERT_EQ(mkfifo(dir.File("FIRST.IN").c_str(), 0644), 0);
  for (const std::string name : {"GONE", "SPOILED", "LAST"}) WriteFileBytes(dir.File(name + ".IN"), JobFileOf(10, 20));
  const pid_t pid = Start(dir, {{"run", "FIRST", "GONE", "SPOILED", "LAST"}});
  // Without a reader a non-blocking open fails, so a program that never
  // comes fails the test instead of hanging it.
  int first = -1;
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       first < 0 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
    first = open(dir.File("FIRST.IN").c_str(), O_WRONLY | O_NONBLOCK);
  }
  ASSERT_GE(first, 0) << "the program never opened its first job file";
  fcntl(first, F_SETFL, fcntl(first, F_GETFL) & ~O_NONBLOCK);
  std::filesystem::remove(dir.File("GONE.IN"));
  WriteFileBytes(dir.File("SPOILED.IN"), JobFileOf(10, 900));
  const std::string job = JobFileOf(50, 20);
  ASSERT_EQ(write(first, job.data(), job.size()), static_cast<ssize_t>(job.size()));
  close(first);

  const Ended run = Wait(dir, pid);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "Job \"GONE.IN\" skipped: the file cannot be opened: No such file or directory\n"
            "Job \"SPOILED.IN\" skipped: T = 900 lies outside 2 to 800\n");
  EXPECT_TRUE(std::filesystem::exists(dir.File("FIRST.OUT")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("LAST.OUT")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("SPOILED.OUT")));
  EXPECT_NE(run.out.find("\"FIRST.OUT\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"LAST.OUT\""), std::string::npos) << run.out;
  EXPECT_EQ(ReadFileBytes(dir.File(ValueFileName)).size(), 14u * 10 + 2);  // LAST's values
}

// A pseudo-terminal for the program's standard error, so that it shows its
// progress bar there.
struct PseudoTerminal {
  int master = -1;
  int slave = -1;
  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  // Everything written so far.
  std::string Drain() {
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) return text;
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
};

// SIGINT, SIGTERM and SIGHUP during a long run: the program ends by the
// signal itself (the shell sees 128 + its number), its bar's line is
// finished, and no job or result file is damaged or left half-made.
TEST(MirvoRunFaults, ATerminationSignalEndsTheRunByThatSignalAndDamagesNoFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    WriteFileBytes(dir.File("LONG.IN"), JobFileOf(1000000, 800, 3));
    WriteFileBytes(dir.File("NEXT.IN"), JobFileOf(10, 20));
    WriteFileBytes(dir.File("LONG.OUT"), "the older result of LONG\r\n");
    const auto before = KeptFiles(dir, CapturedOutput);
    PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    Launch launch;
    launch.args = {"run", "LONG", "NEXT"};
    launch.stderrFd = terminal.slave;
    const pid_t pid = Start(dir, launch);
    // The value file is made as the repetitions begin.
    ASSERT_TRUE(WaitForFile(dir.File(ValueFileName), pid, 0)) << strsignal(sig);
    ASSERT_EQ(kill(pid, sig), 0);
    const Ended run = Wait(dir, pid);
    const std::string shown = terminal.Drain();

    EXPECT_FALSE(run.exited) << strsignal(sig) << ": exit code " << run.code;
    EXPECT_EQ(run.signal, sig) << strsignal(sig);
    EXPECT_EQ(KeptFiles(dir, CapturedOutput), before) << strsignal(sig);
    EXPECT_NE(shown.find("LONG     ["), std::string::npos) << strsignal(sig) << ": " << shown;
    EXPECT_EQ(shown.back(), '\n') << strsignal(sig) << ": " << shown;
    // The bar's line is finished, then one line says what was stopped.
    static const std::regex stopped(
        "\n\r?stopped during repetition [0-9][0-9 ]* of LONG; LONG\\.OUT unchanged; ERASE\\.ME holds the values "
        "written so far\r?\n$");
    EXPECT_TRUE(std::regex_search(shown, stopped)) << strsignal(sig) << ": " << shown;
    EXPECT_EQ(run.out, "") << strsignal(sig);
  }
}

}  // namespace
}  // namespace mirvo

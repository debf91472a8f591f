// Faults survived by "mirvo run", the real program started with fork and
// exec in a directory of its own: a result file that cannot be created, a
// directory that cannot be written, a full disk, job files deleted or
// spoiled while the queue runs, and the termination signals.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/text_files.h"
#include "engine/replication_loop.h"
#include "run/queue_pass.h"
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
  std::vector<std::string> args;         // after the program's name
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes
  rlim_t memoryLimit = RLIM_INFINITY;    // bytes of address space
  int stderrFd = -1;                     // else stderr.txt in the directory
  std::string program = MIRVO_BINARY;    // another program that starts it
  std::string stdoutPath = {};           // else stdout.txt in the directory
  bool stdoutClosed = false;             // started without a standard output
  int pauseFd = -1;                      // the test hook's socket, as descriptor 3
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
  std::vector<std::string> settings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind(std::string(PauseHookVariable) + "=", 0) != 0) settings.push_back(*e);
  }
  if (launch.pauseFd >= 0) settings.push_back(std::string(PauseHookVariable) + "=3");
  std::vector<char*> envp;
  for (std::string& e : settings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string outPath = launch.stdoutPath.empty() ? out : launch.stdoutPath;
  // Made before the fork: the child only creates files with open.
  if (launch.stdoutClosed) WriteFileBytes(out, "");
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls until exec.
  if (chdir(dir.Path().c_str()) != 0) _exit(126);
  const int in = open("/dev/null", O_RDONLY);
  const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = launch.stderrFd >= 0 ? launch.stderrFd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || o < 0 || e < 0) _exit(126);
  if (launch.pauseFd == 3) {
    fcntl(3, F_SETFD, 0);
  } else if (launch.pauseFd >= 0 && dup2(launch.pauseFd, 3) != 3) {
    _exit(126);
  }
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  if (launch.stdoutClosed) close(1);
  const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  const rlimit memory{launch.memoryLimit, launch.memoryLimit};
  if (setrlimit(RLIMIT_AS, &memory) != 0) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

struct Ended {
  bool exited = false;
  int code = -1;   // when exited
  int signal = 0;  // when ended by a signal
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

// The test hook's other end (PauseHookVariable): the program stops at each
// of its points until Release.
struct PauseHook {
  int ours = -1;
  int theirs = -1;
  PauseHook() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      ours = fds[0];
      theirs = fds[1];
    }
  }
  ~PauseHook() {
    for (int fd : {ours, theirs}) {
      if (fd >= 0) close(fd);
    }
  }
  PauseHook(const PauseHook&) = delete;
  PauseHook& operator=(const PauseHook&) = delete;
  // Once the program has it, only the program holds its end.
  void Started() {
    close(theirs);
    theirs = -1;
  }
  // The point the program stopped at, or 0 when it ended or ten seconds
  // passed first.
  char Next() {
    pollfd p{ours, POLLIN, 0};
    char point = 0;
    if (poll(&p, 1, 10000) != 1 || read(ours, &point, 1) != 1) return 0;
    return point;
  }
  void Release() { ASSERT_EQ(write(ours, "g", 1), 1); }
};

// The result file without its date line (line 3), which holds the clock.
std::string WithoutDateLine(const std::string& result) {
  std::string lines = result;
  const auto second = lines.find("\r\n\r\n");
  if (second == std::string::npos) return lines;
  const auto end = lines.find("\r\n", second + 4);
  return lines.erase(second + 4, end == std::string::npos ? std::string::npos : end - second - 4);
}

// Polls until the file holds the text; false when ten seconds passed first.
bool WaitForText(const std::string& path, const std::string& text) {
  for (const auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(1ms)) {
    if (ReadFileBytes(path).find(text) != std::string::npos) return true;
  }
  return false;
}

// Result files that cannot be made are found before the job runs: the job
// is skipped with the reason and the rest of the queue runs. A temporary
// file left by an earlier save, even a directory, stands in no one's way.
TEST(MirvoRunFaults, AResultFileThatCannotBeMadeIsRefusedBeforeTheRunAndTheQueueGoesOn) {
  const std::string longName(241, 'L');  // its temporary name would take 256 characters
  const std::string longest(240, 'L');
  struct Case {
    const char* what;
    std::string job;
    void (*prepare)(const TempDir&);
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"a directory in the result's place", "A",
       [](const TempDir& d) { std::filesystem::create_directory(d.File("A.OUT")); }, 1,
       "Job \"A.IN\" skipped: \"A.OUT\" is a directory\n"},
      {"a name too long for the temporary file", longName, [](const TempDir&) {}, 1,
       "Job \"" + longName + ".IN\" skipped: the name of the temporary file of \"" + longName +
           ".OUT\" would have 256 characters, the file system allows 255\n"},
      {"the longest name that fits", longest, [](const TempDir&) {}, 0, ""},
      {"a stale temporary directory", "A",
       [](const TempDir& d) { std::filesystem::create_directory(d.File(".A.OUT.tmp")); }, 0, ""},
      {"a stale read-only temporary file", "A",
       [](const TempDir& d) {
         WriteFileBytes(d.File(".A.OUT.tmp"), "left over");
         chmod(d.File(".A.OUT.tmp").c_str(), 0444);
       },
       0, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File(c.job + ".IN"), JobFileOf(10, 20));
    WriteFileBytes(dir.File("B.IN"), JobFileOf(10, 20));
    c.prepare(dir);
    const Ended run = RunToEnd(dir, {{"run", c.job, "B"}});
    EXPECT_EQ(run.code, c.code) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(std::filesystem::is_regular_file(dir.File(c.job + ".OUT")), c.code == 0) << c.what;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("B.OUT"))) << c.what;
  }
}

TEST(MirvoRunFaults, AReadOnlyDirectoryEndsTheRunAtItsLockFile) {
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
  EXPECT_EQ(run.err, "RUN TIME ERROR 5: cannot lock the file \".ERASE.ME.lock\": Read-only file system\n");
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
  for (const std::string name : {"FIRST", "GONE", "SPOILED", "LAST"}) {
    WriteFileBytes(dir.File(name + ".IN"), JobFileOf(name == "FIRST" ? 50 : 10, 20));
  }
  // The test hook holds the program after the first job's repetitions,
  // however fast it runs, while the later job files change.
  PauseHook hook;
  Launch launch;
  launch.args = {"run", "FIRST", "GONE", "SPOILED", "LAST"};
  launch.pauseFd = hook.theirs;
  const pid_t pid = Start(dir, launch);
  hook.Started();
  ASSERT_EQ(hook.Next(), 'S');
  std::filesystem::remove(dir.File("GONE.IN"));
  WriteFileBytes(dir.File("SPOILED.IN"), JobFileOf(10, 900));
  hook.Release();
  for (char point = hook.Next(); point != 0; point = hook.Next()) hook.Release();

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

// Two runs in one directory, each stopped by the test hook where the
// other would have spoiled its values: the second waits for the first,
// says so, and every result equals that of a run alone.
TEST(MirvoRunFaults, TwoRunsInOneDirectoryTakeTurnsAndMatchRunsAlone) {
  struct Case {
    const char* first;
    const char* second;
  };
  for (const Case& c : {Case{"L", "M"}, Case{"S", "S"}}) {
    const std::string what = std::string(c.first) + " and " + c.second;
    // L and M differ in shape so that mixed values would show.
    const auto jobOf = [](const std::string& name) {
      return name == "M" ? JobFileOf(3000, 40, 3) : JobFileOf(2000, 60);
    };
    std::map<std::string, std::string> alone;
    for (const std::string name : {c.first, c.second}) {
      TempDir own;
      WriteFileBytes(own.File(name + ".IN"), jobOf(name));
      ASSERT_EQ(RunToEnd(own, {{"run", name}}).code, 0) << what;
      alone[name] = WithoutDateLine(ReadFileBytes(own.File(name + ".OUT")));
    }

    TempDir dir;
    TempDir secondOut;  // the second program's own capture of its output
    for (const std::string name : {c.first, c.second}) WriteFileBytes(dir.File(name + ".IN"), jobOf(name));
    PauseHook hook;
    Launch firstLaunch;
    firstLaunch.args = {"run", c.first};
    firstLaunch.pauseFd = hook.theirs;
    const pid_t first = Start(dir, firstLaunch);
    hook.Started();
    ASSERT_EQ(hook.Next(), 'S') << what;  // the first holds its values, not yet summarised

    const int secondErr = open(secondOut.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Launch secondLaunch;
    secondLaunch.args = {"run", c.second};
    secondLaunch.stderrFd = secondErr;
    secondLaunch.stdoutPath = secondOut.File("stdout.txt");
    const pid_t second = Start(dir, secondLaunch);
    close(secondErr);
    EXPECT_TRUE(WaitForText(secondOut.File("stderr.txt"),
                            "waiting for the run of " + std::string(c.first) + " in this directory\n"))
        << what;
    hook.Release();
    for (char point = hook.Next(); point != 0; point = hook.Next()) hook.Release();

    const Ended firstRun = Wait(dir, first);
    int status = 0;
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_EQ(firstRun.code, 0) << what << ": " << firstRun.err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
    EXPECT_EQ(ReadFileBytes(secondOut.File("stderr.txt")),
              "waiting for the run of " + std::string(c.first) + " in this directory\n")
        << what;
    for (const std::string name : {c.first, c.second}) {
      EXPECT_EQ(WithoutDateLine(ReadFileBytes(dir.File(name + ".OUT"))), alone[name]) << what << ": " << name;
    }
    EXPECT_NE(ReadFileBytes(secondOut.File("stdout.txt")).find("\"" + std::string(c.second) + ".OUT\""),
              std::string::npos)
        << what;
  }
}

// A termination signal while the program waits in a system call (the
// test hook's read, the lock of the directory) ends it, and the moment
// decides the result file: before its rename the older one stays, after
// it the run has finished.
TEST(MirvoRunFaults, ASignalWhileWaitingEndsTheRunAndTheRenameDecidesTheResult) {
  struct Case {
    const char* what;
    char point;     // where the signal comes
    bool finished;  // the run counts as done: new result, exit code 0
  };
  const Case cases[] = {
      {"between the repetitions and the summary", 'S', false},
      {"after the result was renamed into place", 'R', true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File("A.IN"), JobFileOf(100, 20));
    WriteFileBytes(dir.File("A.OUT"), "the older result of A\r\n");
    PauseHook hook;
    Launch launch;
    launch.args = {"run", "A"};
    launch.pauseFd = hook.theirs;
    const pid_t pid = Start(dir, launch);
    hook.Started();
    for (char point = hook.Next(); point != c.point; point = hook.Next()) {
      ASSERT_NE(point, 0) << c.what;
      hook.Release();
    }
    // Not released: the program leaves its wait only through the signal.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const Ended run = Wait(dir, pid);
    const std::string result = ReadFileBytes(dir.File("A.OUT"));
    if (c.finished) {
      EXPECT_TRUE(run.exited) << c.what;
      EXPECT_EQ(run.code, 0) << c.what;
      EXPECT_NE(result.find("This is the file \"A.OUT\""), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(run.signal, SIGTERM) << c.what;
      EXPECT_EQ(result, "the older result of A\r\n") << c.what;
    }
    EXPECT_EQ(KeptFiles(dir, {"stdout.txt", "stderr.txt", "A.OUT", "A.IN"}).size(), 0u) << c.what;
  }

  // The second of two runs, waiting for the lock, ends on the signal too.
  TempDir dir;
  WriteFileBytes(dir.File("A.IN"), JobFileOf(100, 20));
  WriteFileBytes(dir.File("B.IN"), JobFileOf(100, 20));
  PauseHook hook;
  Launch firstLaunch;
  firstLaunch.args = {"run", "A"};
  firstLaunch.pauseFd = hook.theirs;
  const pid_t first = Start(dir, firstLaunch);
  hook.Started();
  ASSERT_EQ(hook.Next(), 'S');
  TempDir secondOut;
  const int secondErr = open(secondOut.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Launch secondLaunch;
  secondLaunch.args = {"run", "B"};
  secondLaunch.stderrFd = secondErr;
  secondLaunch.stdoutPath = secondOut.File("stdout.txt");
  const pid_t second = Start(dir, secondLaunch);
  close(secondErr);
  ASSERT_TRUE(WaitForText(secondOut.File("stderr.txt"), "waiting for the run of A in this directory\n"));
  ASSERT_EQ(kill(second, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(dir.File("B.OUT")));
  hook.Release();
  for (char point = hook.Next(); point != 0; point = hook.Next()) hook.Release();
  EXPECT_EQ(Wait(dir, first).code, 0);
}

// Files the program did not make in its way: it writes through no symbolic
// link, waits for no FIFO, and says which file and why.
TEST(MirvoRunFaults, SymbolicLinksAndFifosAreNeitherWrittenThroughNorWaitedFor) {
  struct Case {
    const char* what;
    void (*prepare)(const TempDir&);
    int code;
    const char* err;
  };
  const Case cases[] = {
      {"the value file a link to another file",
       [](const TempDir& d) { ASSERT_EQ(symlink(d.File("target").c_str(), d.File(ValueFileName).c_str()), 0); }, 5,
       "RUN TIME ERROR 5: cannot create the file \"ERASE.ME\": it is a symbolic link, and no file is written "
       "through one\n"},
      {"the value file a link to /dev/null",
       [](const TempDir& d) { ASSERT_EQ(symlink("/dev/null", d.File(ValueFileName).c_str()), 0); }, 5,
       "RUN TIME ERROR 5: cannot create the file \"ERASE.ME\": it is a symbolic link, and no file is written "
       "through one\n"},
      {"the lock file a link to another file",
       [](const TempDir& d) { ASSERT_EQ(symlink(d.File("target").c_str(), d.File(RunLockFileName).c_str()), 0); }, 5,
       "RUN TIME ERROR 5: cannot lock the file \".ERASE.ME.lock\": it is a symbolic link, and no file is written "
       "through one\n"},
      // A second name of someone's file: writing the name would write it.
      {"the value file a hard link to another file",
       [](const TempDir& d) { ASSERT_EQ(link(d.File("target").c_str(), d.File(ValueFileName).c_str()), 0); }, 5,
       "RUN TIME ERROR 5: cannot create the file \"ERASE.ME\": it has 2 names (hard links), and no file is written "
       "in place under another name\n"},
      {"the lock file a hard link to another file",
       [](const TempDir& d) { ASSERT_EQ(link(d.File("target").c_str(), d.File(RunLockFileName).c_str()), 0); }, 5,
       "RUN TIME ERROR 5: cannot lock the file \".ERASE.ME.lock\": it has 2 names (hard links), and no file is "
       "written in place under another name\n"},
      {"the value file a FIFO", [](const TempDir& d) { ASSERT_EQ(mkfifo(d.File(ValueFileName).c_str(), 0644), 0); }, 5,
       "RUN TIME ERROR 5: cannot create the file \"ERASE.ME\": it is a FIFO, not a regular file\n"},
      {"a job file a FIFO",
       [](const TempDir& d) {
         std::filesystem::remove(d.File("A.IN"));
         ASSERT_EQ(mkfifo(d.File("A.IN").c_str(), 0644), 0);
       },
       1, "Job \"A.IN\" skipped: the file cannot be opened: it is a FIFO, not a regular file\n"},
      {"the result file a link to another file: the link is replaced",
       [](const TempDir& d) {
         std::filesystem::remove(d.File("A.OUT"));
         ASSERT_EQ(symlink(d.File("target").c_str(), d.File("A.OUT").c_str()), 0);
       },
       0, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PrepareTwoJobs(dir);
    WriteFileBytes(dir.File("target"), "not the program's\n");
    c.prepare(dir);
    const Ended run = RunToEnd(dir, {{"run", "A", "B"}});
    EXPECT_EQ(run.code, c.code) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(ReadFileBytes(dir.File("target")), "not the program's\n") << c.what;
    EXPECT_EQ(std::filesystem::is_regular_file(dir.File("B.OUT")), c.code != 5) << c.what;
  }
}

// A report that cannot reach standard output is no success: exit code 101
// (the write-failure number of the run-time errors) and a line on standard
// error; the result files are written all the same.
TEST(MirvoRunFaults, AStandardOutputThatFailsGivesExitCode101) {
  struct Case {
    const char* what;
    const char* stdoutPath;
    bool closed;
    rlim_t limit;
    const char* err;
  };
  const Case cases[] = {
      {"a full device", "/dev/full", false, RLIM_INFINITY,
       "RUN TIME ERROR 101: cannot write the standard output: No space left on device\n"},
      {"a closed descriptor", "", true, RLIM_INFINITY,
       "RUN TIME ERROR 101: cannot write the standard output: Bad file descriptor\n"},
      // The two short reports take 874 bytes, the largest file of the run
      // (a result file) 835.
      {"a file size limit", "", false, 850, "RUN TIME ERROR 101: cannot write the standard output: File too large\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PrepareTwoJobs(dir);
    Launch launch;
    launch.args = {"run", "A", "B"};
    launch.stdoutPath = c.stdoutPath;
    launch.stdoutClosed = c.closed;
    launch.fileSizeLimit = c.limit;
    const Ended run = RunToEnd(dir, launch);
    EXPECT_EQ(run.code, FileWriteError) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("B.OUT"))) << c.what;
    EXPECT_EQ(ReadFileBytes(dir.File(ValueFileName)).size(), 14u * 10 + 2) << c.what;  // no report in it
  }
}

// Threads that cannot start (too little address space for their stacks)
// leave the repetitions to fewer threads, down to the program's own, with a
// note; the result is that of one thread.
TEST(MirvoRunFaults, ThreadsThatCannotStartLeaveTheRunToFewer) {
  TempDir one;
  WriteFileBytes(one.File("A.IN"), JobFileOf(200, 40, 2));
  ASSERT_EQ(RunToEnd(one, {{"run", "--threads", "1", "A"}}).code, 0);
  // The least address space in which the program runs the job alone, found
  // in steps of 2 MB: with 2 MB more there is no room for a thread's 8 MB
  // stack, whatever the libraries the build links take.
  constexpr rlim_t Step = 2048 * 1024;
  rlim_t alone = 0;
  for (rlim_t limit = 12000 * 1024; limit <= 256 * Step && alone == 0; limit += Step) {
    TempDir probe;
    WriteFileBytes(probe.File("A.IN"), JobFileOf(200, 40, 2));
    Launch launch;
    launch.args = {"run", "--threads", "1", "A"};
    launch.memoryLimit = limit;
    if (const Ended run = RunToEnd(probe, launch); run.signal == 0 && run.code == 0) alone = limit;
  }
  if (alone == 0) GTEST_SKIP() << "this build does not start in 512 MB of address space (sanitizers?)";
  TempDir dir;
  WriteFileBytes(dir.File("A.IN"), JobFileOf(200, 40, 2));
  Launch launch;
  launch.args = {"run", "--threads", "8", "A"};
  launch.memoryLimit = alone + Step;
  const Ended run = RunToEnd(dir, launch);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "mirvo: no thread could be started for the repetitions; they run on the program's own thread\n");
  EXPECT_EQ(ReadFileBytes(dir.File(ValueFileName)), ReadFileBytes(one.File(ValueFileName)));
  EXPECT_EQ(WithoutDateLine(ReadFileBytes(dir.File("A.OUT"))), WithoutDateLine(ReadFileBytes(one.File("A.OUT"))));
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
    // The first values reach the value file once the repetitions run (the
    // file itself is made before the job starts).
    ASSERT_TRUE(WaitForFile(dir.File(ValueFileName), pid, 1)) << strsignal(sig);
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

// A signal during a sweep of "mirvo table": the program ends by the signal,
// the cells finished before it stay whole under their names (no half cell,
// no temporary file, no table), one line says what is left, and the same
// command then finishes the table to the bytes of a sweep never stopped.
// The least address space, in steps of 2 MB, in which the program runs
// `args` in a directory holding `files`; 0 when it does not run in 512 MB.
rlim_t LeastAddressSpace(const std::vector<std::pair<std::string, std::string>>& files,
                         const std::vector<std::string>& args) {
  constexpr rlim_t Step = 2048 * 1024;
  for (rlim_t limit = 12000 * 1024; limit <= 256 * Step; limit += Step) {
    TempDir probe;
    for (const auto& [name, bytes] : files) WriteFileBytes(probe.File(name), bytes);
    Launch launch;
    launch.args = args;
    launch.memoryLimit = limit;
    if (const Ended run = RunToEnd(probe, launch); run.signal == 0 && run.code == 0) return limit;
  }
  return 0;
}

// With no room for a thread's stack the sweep runs its cells, and their
// repetitions, on the program's own thread: the same table, a line for
// each kind of thread that did not start, no abort.
TEST(MirvoTableFaults, ThreadsThatCannotStartLeaveTheSweepToFewer) {
  const std::vector<std::pair<std::string, std::string>> files = {{"D.IN", JobFileOf(200, 40, 2)}};
  const std::vector<std::string> table = {"table", "D", "--dims", "1-3", "--T", "20,40"};
  const std::vector<std::string> outputs = {"D.table.md", "D.table.csv", "D.table.json"};
  TempDir one;
  WriteFileBytes(one.File("D.IN"), files[0].second);
  std::vector<std::string> alone = table;
  alone.insert(alone.end(), {"--threads", "1"});
  ASSERT_EQ(RunToEnd(one, {alone}).code, 0);
  const rlim_t least = LeastAddressSpace(files, alone);
  if (least == 0) GTEST_SKIP() << "this build does not start in 512 MB of address space (sanitizers?)";
  TempDir dir;
  WriteFileBytes(dir.File("D.IN"), files[0].second);
  Launch launch;
  launch.args = table;
  launch.args.insert(launch.args.end(), {"--threads", "8"});
  launch.memoryLimit = least + 2048 * 1024;
  const Ended run = RunToEnd(dir, launch);
  ASSERT_TRUE(run.exited) << "signal " << run.signal << ": " << run.err;
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err,
            "mirvo: no thread could be started for the cells; they run on the program's own thread\n"
            "mirvo: no thread could be started for the repetitions; they run on the program's own thread\n");
  for (const std::string& name : outputs) {
    EXPECT_EQ(ReadFileBytes(dir.File(name)), ReadFileBytes(one.File(name))) << name;
  }
}

// What is no regular file in the place of a table's files is refused at
// once with the reason, never waited for or read without end: a FIFO or
// a link to /dev/zero as the table, as a cell during a sweep or a collect,
// as a range's sidecar during its task. (A whole cell's file that is no
// cell stops the collect: TableTasks tests that.)
TEST(MirvoTableFaults, FifosAndDevicesInPlaceOfItsFilesAreRefusedAtOnce) {
  const std::vector<std::string> small = {"table", "D", "--dims", "1", "--T", "20,30", "--N", "3000"};
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const auto fifo = [](const std::string& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  };
  const auto zero = [](const std::string& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
  };
  for (const bool asFifo : {true, false}) {
    SCOPED_TRACE(asFifo ? "a FIFO" : "a link to /dev/zero");
    const char* reason = asFifo ? "it is a FIFO, not a regular file" : "it is a device, not a regular file";
    TempDir dir;
    WriteFileBytes(dir.File("D.IN"), JobFileOf(3000, 20));
    ASSERT_EQ(RunToEnd(dir, {small}).code, 0);
    const std::string json = dir.File("D.table.json");
    (asFifo ? fifo : zero)(json);
    const Ended pvalue = RunToEnd(dir, {{"pvalue", "D", "3.84", "--dims", "1"}});
    EXPECT_EQ(pvalue.code, 1);
    EXPECT_EQ(pvalue.err, std::string("mirvo pvalue: the table \"D.table.json\" cannot be read: ") + reason + "\n");

    // A cell in the sweep's way is computed again and put in its place.
    (asFifo ? fifo : zero)(dir.File("D.cells/d1-T30.json"));
    const Ended sweep = RunToEnd(dir, {small});
    EXPECT_EQ(sweep.code, 0) << sweep.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("D.cells/d1-T30.json")));

    // The tasks: a range's sidecar is computed again by its task; a whole
    // cell's file stops the collect, which names it.
    const std::vector<std::string> tasks = with(small, {"--out", "S", "--tasks", "5"});
    for (int t = 0; t < 5; ++t) ASSERT_EQ(RunToEnd(dir, {with(tasks, {"--task", std::to_string(t)})}).code, 0);
    std::string sidecar;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("S.cells"))) {
      const std::string name = entry.path().string();
      if (name.find(".reps-") != std::string::npos && name.ends_with(".json") && (sidecar.empty() || name < sidecar)) {
        sidecar = name;
      }
    }
    ASSERT_FALSE(sidecar.empty()) << "no cell was split into ranges";
    (asFifo ? fifo : zero)(sidecar);
    bool redone = false;
    for (int t = 0; t < 5; ++t) {
      const Ended task = RunToEnd(dir, {with(tasks, {"--task", std::to_string(t)})});
      EXPECT_EQ(task.code, 0) << task.err;
      redone = redone || task.out.find(" done\n") != std::string::npos;
    }
    EXPECT_TRUE(redone);
    EXPECT_TRUE(std::filesystem::is_regular_file(sidecar));
    // The collect makes the cell of its ranges in the FIFO's place.
    (asFifo ? fifo : zero)(dir.File("S.cells/d1-T20.json"));
    const Ended collect = RunToEnd(dir, {with(tasks, {"--collect"})});
    EXPECT_EQ(collect.code, 0) << collect.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("S.cells/d1-T20.json")));
    EXPECT_EQ(ReadFileBytes(dir.File("S.table.csv")), ReadFileBytes(dir.File("D.table.csv")));
  }
}

TEST(MirvoTableFaults, ASignalStopsTheSweepAndTheSameCommandFinishesIt) {
  const std::vector<std::string> table = {"table", "TAB", "--dims", "1-4",       "--T",
                                          "20",    "--N", "300000", "--threads", "1"};
  const std::vector<std::string> outputs = {"TAB.table.md", "TAB.table.csv", "TAB.table.json"};
  TempDir whole;
  WriteFileBytes(whole.File("TAB.IN"), JobFileOf(1000, 20));
  Launch straight;
  straight.args = table;
  const Ended unstopped = RunToEnd(whole, straight);
  ASSERT_TRUE(unstopped.exited && unstopped.code == 0) << unstopped.err;

  for (const int sig : {SIGINT, SIGTERM}) {
    TempDir dir;
    WriteFileBytes(dir.File("TAB.IN"), JobFileOf(1000, 20));
    PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    Launch launch;
    launch.args = table;
    launch.stderrFd = terminal.slave;
    const pid_t pid = Start(dir, launch);
    // The largest cell runs first, alone on its one thread.
    ASSERT_TRUE(WaitForFile(dir.File("TAB.cells/d4-T20.json"), pid, 1)) << strsignal(sig);
    ASSERT_EQ(kill(pid, sig), 0);
    const Ended stopped = Wait(dir, pid);
    const std::string shown = terminal.Drain();
    EXPECT_FALSE(stopped.exited) << strsignal(sig) << ": exit code " << stopped.code;
    EXPECT_EQ(stopped.signal, sig) << strsignal(sig);
    static const std::regex line(
        "\n\r?stopped with [1-3] of 4 cells done, kept in TAB\\.cells; the same command runs the other [1-3]\r?\n$");
    EXPECT_TRUE(std::regex_search(shown, line)) << strsignal(sig) << ": " << shown;
    static const std::regex cellName("d[1-4]-T20\\.json");
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("TAB.cells"))) {
      EXPECT_TRUE(std::regex_match(entry.path().filename().string(), cellName)) << entry.path();
      ++kept;
    }
    EXPECT_GE(kept, 1);
    EXPECT_LE(kept, 3);
    for (const std::string& name : outputs) EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;

    const Ended resumed = RunToEnd(dir, straight);
    ASSERT_TRUE(resumed.exited && resumed.code == 0) << resumed.err;
    for (const std::string& name : outputs) {
      EXPECT_EQ(ReadFileBytes(dir.File(name)), ReadFileBytes(whole.File(name))) << strsignal(sig) << ": " << name;
    }
  }
}

}  // namespace
}  // namespace mirvo

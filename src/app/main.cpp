#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/posix_files.h"
#include "platform/files/system_clock.h"
#include "platform/graphics/drawing_caches.h"
#include "platform/terminal/terminal_guard.h"
#include "app/batch_command.h"
#include "app/command_line.h"
#include "app/driver.h"
#include "app/exit_report.h"
#include "app/key_check.h"
#include "app/merge_command.h"
#include "app/plot_command.h"
#include "app/pvalue_command.h"
#include "app/rank_command.h"
#include "app/shard_command.h"
#include "app/slurm_command.h"
#include "app/table_command.h"

namespace mirvo {
namespace {

// A file that grows past a size limit then fails with a report instead of
// killing the program.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

// A standard descriptor the program was started without would be the
// number of the next file it opens, and reports would land in ERASE.ME.
// /dev/null opened for reading holds the place: writes to it fail, and the
// failure is reported.
void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int placeholder = ::open("/dev/null", O_RDONLY);
      if (placeholder >= 0 && placeholder != fd) {
        ::dup2(placeholder, fd);
        ::close(placeholder);
      }
    }
  }
}

// The names of the current directory's files, for the merge to find shards.
std::vector<std::string> CurrentDirectoryFiles() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// What the user typed for the command, for its reports.
const char* CommandWords(CommandKind kind) {
  switch (kind) {
    case CommandKind::Run:
      return "mirvo run";
    case CommandKind::Table:
      return "mirvo table";
    case CommandKind::PValue:
      return "mirvo pvalue";
    case CommandKind::Rank:
      return "mirvo rank";
    case CommandKind::Plot:
      return "mirvo plot";
    case CommandKind::Merge:
      return "mirvo merge";
    case CommandKind::Slurm:
      return "mirvo slurm";
    default:
      return "mirvo";
  }
}

// The commands that write the directory's files run under a terminal guard:
// SIGINT, SIGTERM and SIGHUP end them through the same unwind as a fatal
// error, so that no temporary file stays behind (a sweep keeps the cells
// done); the guard then raises the signal again, and the shell sees 128 +
// its number.
bool GuardsTheTerminal(CommandKind kind) {
  return kind == CommandKind::Run || kind == CommandKind::Table || kind == CommandKind::Rank ||
         kind == CommandKind::Merge || kind == CommandKind::Slurm;
}

// The work of a command from the shell; gives its exit code.
int RunCommandWork(const Command& command) {
  // Without --out a picture goes to the terminal when it shows pixel graphics.
  const GraphicsStarter startGraphics = [] { return StartPictureGraphics(STDIN_FILENO, STDOUT_FILENO); };
  PosixFiles files;
  SystemClock clock;
  const bool errIsTerminal = ::isatty(STDERR_FILENO) == 1;
  switch (command.kind) {
    case CommandKind::Run: {
      if (command.reps) {
        return RunShard(command.names.front(), *command.reps, files, clock, stdout, stderr, errIsTerminal,
                        command.threads);
      }
      const int code = RunBatch(command.names, files, clock, stdout, stderr, errIsTerminal, command.threads);
      if (code != 0 || !command.plot) return code;
      // The job ran, so its name is a job's.
      const std::string name = *JobNameOfArgument(command.names.front());
      const int plotted = PlotJobValues(name, files, startGraphics, stdout, stderr);
      ReleaseDrawingCaches();
      return plotted;
    }
    case CommandKind::Table:
      return RunTableCommand(command.arguments, files, clock, stdout, stderr, errIsTerminal);
    case CommandKind::Rank:
      return RunRankCommand(command.arguments, files, stdout, stderr, errIsTerminal);
    case CommandKind::Merge:
      return MergeMain(command.arguments, CurrentDirectoryFiles(), files, clock, stdout, stderr);
    case CommandKind::Slurm:
      return SlurmMain(command.arguments, files, clock, stdout, stderr);
    case CommandKind::PValue:
      return RunPValueCommand(command.arguments, files, stdout, stderr);
    case CommandKind::Plot: {
      const int code = RunPlotCommand(command.arguments, files, startGraphics, stdout, stderr);
      // cairo and fontconfig keep their caches to the end; a leak checker
      // would take them for lost.
      ReleaseDrawingCaches();
      return code;
    }
    default:
      return 0;
  }
}

// A command from the shell, ended the one way every command ends: its exit
// code with the standard streams checked, or its error mapped by
// ExitReportOf, the report on standard error once the terminal is restored.
int RunShellCommand(const Command& command) {
  std::optional<TerminalGuard> guard;
  if (GuardsTheTerminal(command.kind)) guard.emplace();
  ExitReport end = RunToEnd(CommandWords(command.kind), [&command] { return RunCommandWork(command); });
  end.code = CheckStandardStreams(end.code, stdout, stderr);
  if (guard) return guard->Finish(end.code, end.report);
  if (!end.report.empty()) std::fprintf(stderr, "%s\n", end.report.c_str());
  return end.code;
}

int RunProgram(const Command& command) {
  switch (command.kind) {
    case CommandKind::Help:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case CommandKind::RunHelp:
      std::fputs(RunHelpText().c_str(), stdout);
      return 0;
    case CommandKind::Version:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case CommandKind::Invalid:
      std::fprintf(stderr, "mirvo: %s\nTry \"mirvo --help\".\n", command.problem.c_str());
      return 2;
    case CommandKind::Interactive: {
      const int code = RunInteractive();
      // The drift plot sets its text through cairo.
      ReleaseDrawingCaches();
      return code;
    }
    default:
      return RunShellCommand(command);
  }
}

}  // namespace
}  // namespace mirvo

int main(int argc, char** argv) {
  using namespace mirvo;
  IgnoreFileSizeSignal();
  HoldStandardDescriptors();
  // A diagnostic of the terminal's keys and colours.
  if (argc == 2 && std::string(argv[1]) == "--key-test") return RunKeyCheck();
  return RunProgram(ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc)));
}

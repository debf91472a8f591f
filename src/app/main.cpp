#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "app/merge_command.h"
#include "app/shard_command.h"
#include "app/slurm_command.h"
#include "platform/files/posix_files.h"
#include "platform/files/system_clock.h"
#include "platform/terminal/program_end.h"
#include "platform/terminal/terminal_guard.h"
#include "app/batch_command.h"
#include "app/command_line.h"
#include "app/driver.h"
#include "app/key_check.h"
#include "app/plot_command.h"
#include "app/pvalue_command.h"
#include "app/table_command.h"
#include "charts/chart_drawing.h"

namespace {

// The names of the current directory's files, for the merge to find shards.
std::vector<std::string> CurrentDirectoryFiles() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mirvo;
  // A file that grows past a size limit then fails with a report instead of
  // killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  // A standard descriptor the program was started without would be the
  // number of the next file it opens, and reports would land in ERASE.ME.
  // /dev/null opened for reading holds the place: writes to it fail, and
  // the failure is reported.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int placeholder = ::open("/dev/null", O_RDONLY);
      if (placeholder >= 0 && placeholder != fd) {
        ::dup2(placeholder, fd);
        ::close(placeholder);
      }
    }
  }
  // A diagnostic of the terminal's keys and colours.
  if (argc == 2 && std::string(argv[1]) == "--key-test") return RunKeyCheck();
  const Command command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  // Without --out a picture goes to the terminal when it shows pixel graphics.
  const GraphicsStarter startGraphics = [] { return StartPictureGraphics(STDIN_FILENO, STDOUT_FILENO); };
  try {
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
      case CommandKind::Run: {
        // SIGINT, SIGTERM and SIGHUP end a run through the same unwind as a
        // fatal error, so that no temporary file stays behind; the guard then
        // raises the signal again, and the shell sees 128 + its number.
        TerminalGuard guard;
        PosixFiles files;
        SystemClock clock;
        try {
          const bool errIsTerminal = ::isatty(STDERR_FILENO) == 1;
          if (command.reps) {
            return guard.Finish(RunShard(command.names.front(), *command.reps, files, clock, stdout, stderr,
                                         errIsTerminal, command.threads),
                                {});
          }
          int code = RunBatch(command.names, files, clock, stdout, stderr, errIsTerminal, command.threads);
          if (code == 0 && command.plot) {
            std::string problem;
            const std::string name = JobNameOfArgument(command.names.front(), problem);
            code = CheckStandardStreams(PlotJobValues(name, files, startGraphics, stdout, stderr), stdout, stderr);
            ReleaseDrawingCaches();
          }
          return guard.Finish(code, {});
        } catch (const ProgramExit& exit) {
          return guard.Finish(CheckStandardStreams(exit.code, stdout, stderr), exit.report);
        }
      }
      case CommandKind::Table: {
        // A signal ends the sweep as it ends a run: the cells done stay.
        TerminalGuard guard;
        SystemClock clock;
        try {
          const int code = RunTableCommand(command.arguments, clock, stdout, stderr, ::isatty(STDERR_FILENO) == 1);
          return guard.Finish(CheckStandardStreams(code, stdout, stderr), {});
        } catch (const ProgramExit& exit) {
          return guard.Finish(CheckStandardStreams(exit.code, stdout, stderr), exit.report);
        }
      }
      case CommandKind::Merge:
      case CommandKind::Slurm: {
        TerminalGuard guard;
        PosixFiles files;
        SystemClock clock;
        try {
          const int code = command.kind == CommandKind::Merge
                               ? MergeMain(command.arguments, CurrentDirectoryFiles(), files, clock, stdout, stderr)
                               : SlurmMain(command.arguments, files, clock, stdout, stderr);
          return guard.Finish(CheckStandardStreams(code, stdout, stderr), {});
        } catch (const ProgramExit& exit) {
          return guard.Finish(CheckStandardStreams(exit.code, stdout, stderr), exit.report);
        }
      }
      case CommandKind::PValue:
        return CheckStandardStreams(RunPValueCommand(command.arguments, stdout, stderr), stdout, stderr);
      case CommandKind::Plot: {
        PosixFiles files;
        const int code = RunPlotCommand(command.arguments, files, startGraphics, stdout, stderr);
        // cairo and fontconfig keep their caches to the end; a leak checker
        // would take them for lost.
        ReleaseDrawingCaches();
        return CheckStandardStreams(code, stdout, stderr);
      }
      case CommandKind::Interactive:
        return RunInteractive();
    }
  } catch (const ProgramExit& exit) {
    std::fflush(stdout);
    if (!exit.report.empty()) std::fprintf(stderr, "%s\n", exit.report.c_str());
    return exit.code;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("RUN TIME ERROR 203: out of memory\n", stderr);
    return 203;
  }
  return 0;
}

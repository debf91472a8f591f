#include "app/batch_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/thread_count.h"
#include "model/job_queue.h"
#include "platform/files/text_files.h"
#include "platform/screen/text_screen.h"
#include "platform/terminal/terminal_guard.h"
#include "run/program_state.h"
#include "run/queue_pass.h"

namespace mirvo {
namespace {

// The batch command reads no keys: a pass over the queue never does.
class NoKeyboard : public Keyboard {
 public:
  std::uint8_t ReadKey() override { throw std::logic_error("the batch command reads no keys"); }
};

// "run --threads K" or "run --threads=K", anywhere among the names.
constexpr std::string_view ThreadsOption = "--threads";
// "run NAME --reps A-B" or "--reps=A-B": a shard of one job.
constexpr std::string_view RepsOption = "--reps";

bool EndsWithJobExtension(const std::string& s) {
  if (s.size() < 3) return false;
  const std::string tail = s.substr(s.size() - 3);
  return tail[0] == '.' && (tail[1] == 'I' || tail[1] == 'i') && (tail[2] == 'N' || tail[2] == 'n');
}

}  // namespace

Command ParseCommandLine(const std::vector<std::string>& args) {
  Command command;
  if (args.empty()) return command;
  const std::string& first = args.front();
  if (first == "--help" || first == "-h") {
    command.kind = CommandKind::Help;
  } else if (first == "--version") {
    command.kind = CommandKind::Version;
  } else if (first == "run") {
    command.kind = CommandKind::Run;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg == RepsOption || arg.rfind(std::string(RepsOption) + "=", 0) == 0) {
        std::string range = arg == RepsOption ? "" : arg.substr(RepsOption.size() + 1);
        if (arg == RepsOption && i + 1 < args.size()) range = args[++i];
        command.reps = ParseRepRange(range);
        if (!command.reps) {
          command.kind = CommandKind::Invalid;
          command.problem = "--reps needs a range A-B of repetitions, 1 <= A <= B";
          return command;
        }
        continue;
      }
      const bool separate = arg == ThreadsOption;
      const bool joined = arg.rfind(std::string(ThreadsOption) + "=", 0) == 0;
      if (!separate && !joined) {
        command.names.push_back(arg);
        continue;
      }
      std::string count;
      if (joined) {
        count = arg.substr(std::string(ThreadsOption).size() + 1);
      } else if (i + 1 < args.size()) {
        count = args[++i];
      }
      command.threads = ParseThreadCount(count);
      if (command.threads == 0) {
        command.kind = CommandKind::Invalid;
        command.problem = "--threads needs a number of threads from 1 to " + std::to_string(MaxWorkers);
        return command;
      }
    }
    if (command.names.empty()) {
      command.kind = CommandKind::Invalid;
      command.problem = "run needs the name of at least one job file";
    } else if (command.reps && command.names.size() > 1) {
      command.kind = CommandKind::Invalid;
      command.problem = "--reps takes the name of one job file";
    }
    return command;
  } else {
    command.kind = CommandKind::Invalid;
    command.problem = "unknown argument \"" + first + "\"";
    return command;
  }
  if (args.size() > 1) {
    command.kind = CommandKind::Invalid;
    command.problem = "\"" + first + "\" takes no further arguments";
  }
  return command;
}

std::string HelpText() {
  return "Usage: mirvo                start the interactive program\n"
         "       mirvo run [--threads K] NAME...\n"
         "                            run the job files NAME.IN of the current directory\n"
         "       mirvo run NAME --reps A-B [--threads K]\n"
         "                            compute repetitions A to B of one job as a shard\n"
         "       mirvo merge NAME     merge the shards of a job into its value and result files\n"
         "       mirvo slurm run NAME --tasks K [--partition P] [--time T] [--cpus-per-task C]\n"
         "                 [--submit] write (and submit) a Slurm job array of K shards\n"
         "       mirvo --help         show this text\n"
         "       mirvo --version      show the version\n"
         "       mirvo --key-test     diagnostic: show the code of each key pressed and the\n"
         "                            colours, to check a terminal (Alt+X ends it)\n"
         "\n"
         "mirvo run runs the jobs in the order given, as the interactive program runs\n"
         "its queue: the values of each job go to ERASE.ME, its result to NAME.OUT, and\n"
         "the short report to standard output. NAME may be given as NAME.IN. Standard\n"
         "error shows a progress bar when it is a terminal, and one line for each job\n"
         "that cannot run. The exit code is 0 when every job ran, 1 when a job could not\n"
         "run, 2 for a wrong command line, and the error number after a run-time error.\n"
         "\n"
         "The repetitions of a job run on every core. --threads K, or else the\n"
         "environment setting MIRVO_THREADS=K, limits them to K threads; 1 runs them\n"
         "one after the other. The files are the same whatever the number.\n"
         "\n"
         "A shard holds the values of repetitions A to B in NAME.reps-A-B.values, as\n"
         "they stand in the job's ERASE.ME, and their description in NAME.reps-A-B.json;\n"
         "the shards of a job, one after the other, are its ERASE.ME. A shard that is\n"
         "there already is not computed again. mirvo merge NAME checks that the shards\n"
         "belong to the job file and this version and cover 1 to N once, then writes\n"
         "ERASE.ME and NAME.OUT as mirvo run NAME does. A shard needs a fixed start.\n";
}

std::string VersionText() { return std::string("mirvo ") + MIRVO_VERSION + "\n"; }

std::string JobNameOfArgument(const std::string& argument, std::string& problem) {
  const std::string name = EndsWithJobExtension(argument) ? argument.substr(0, argument.size() - 3) : argument;
  if (name.empty()) {
    problem = "no job name given";
    return {};
  }
  if (name.find('/') != std::string::npos) {
    problem = "give the name of a job file in the current directory";
    return {};
  }
  return name;
}

int RunBatch(const std::vector<std::string>& names, FileService& files, Clock& clock, std::FILE* out,
             std::FILE* err, bool errIsTerminal, int threads) {
  // The pass writes the interactive program's screen lines through the
  // display only; this screen is never shown.
  TextScreen screen;
  NoKeyboard keyboard;
  ProgramState state(Platform{screen, keyboard, files, clock, nullptr});
  SetDefaults(state);
  state.Workers = ChooseWorkerCount(threads, std::getenv(ThreadsVariable), AvailableCores());
  if (threads == 0) {
    // A setting that is no count is not an error, but it should not pass
    // unnoticed either.
    const char* setting = std::getenv(ThreadsVariable);
    if (setting != nullptr && ParseThreadCount(setting) == 0) {
      std::fprintf(err, "mirvo run: %s=\"%s\" is no number of threads from 1 to %d; all %d cores are used\n",
                   ThreadsVariable, setting, MaxWorkers, AvailableCores());
    }
  }
  BatchQueueDisplay display(out, err, errIsTerminal);

  int failed = 0;
  auto runQueued = [&] {
    failed += RunQueuePass(state, display);
    state.DoneList.count = 0;
  };
  for (const std::string& argument : names) {
    std::string problem;
    const std::string name = JobNameOfArgument(argument, problem);
    if (name.empty()) {
      // The jobs named before run first, so that the lines keep their order.
      runQueued();
      std::fprintf(err, "mirvo run: \"%s\": %s\n", argument.c_str(), problem.c_str());
      ++failed;
      continue;
    }
    if (!QueueAdd(state.JobQueue, name)) {
      runQueued();
      QueueAdd(state.JobQueue, name);
    }
  }
  runQueued();
  // Every result file is in place: a signal that came after the last one
  // stops nothing any more.
  ForgetTerminationSignal();
  return CheckStandardStreams(failed == 0 ? 0 : 1, out, err);
}

int CheckStandardStreams(int code, std::FILE* out, std::FILE* err) {
  errno = 0;
  const bool outFailed = std::fflush(out) != 0 || std::ferror(out) != 0;
  const int outError = errno;
  if (outFailed) {
    std::fprintf(err, "RUN TIME ERROR %d: cannot write the standard output%s%s\n", FileWriteError,
                 outError != 0 ? ": " : "", outError != 0 ? std::strerror(outError) : "");
  }
  const bool errFailed = std::fflush(err) != 0 || std::ferror(err) != 0;
  if ((outFailed || errFailed) && (code == 0 || code == 1)) return FileWriteError;
  return code;
}

}  // namespace mirvo

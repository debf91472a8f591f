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

bool EndsWithJobExtension(const std::string& s) {
  if (s.size() < 3) return false;
  const std::string tail = s.substr(s.size() - 3);
  return tail[0] == '.' && (tail[1] == 'I' || tail[1] == 'i') && (tail[2] == 'N' || tail[2] == 'n');
}

}  // namespace

Expected<std::string> JobNameOfArgument(const std::string& argument) {
  std::string name = EndsWithJobExtension(argument) ? argument.substr(0, argument.size() - 3) : argument;
  if (name.empty()) return Error::Refused("\"" + argument + "\": no job name given");
  if (name.find('/') != std::string::npos) {
    return Error::Refused("\"" + argument + "\": give the name of a job file in the current directory");
  }
  return name;
}

int RunBatch(const std::vector<std::string>& names, FileService& files, Clock& clock, std::FILE* out, std::FILE* err,
             bool errIsTerminal, int threads) {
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
    const Expected<std::string> job = JobNameOfArgument(argument);
    if (!job) {
      // The jobs named before run first, so that the lines keep their order.
      runQueued();
      std::fprintf(err, "mirvo run: %s\n", job.Failure().Message().c_str());
      ++failed;
      continue;
    }
    const std::string& name = *job;
    if (!QueueAdd(state.JobQueue, name)) {
      runQueued();
      QueueAdd(state.JobQueue, name);
    }
  }
  runQueued();
  // Every result file is in place: a signal that came after the last one
  // stops nothing any more.
  ForgetTerminationSignal();
  return failed == 0 ? 0 : 1;
}

}  // namespace mirvo

#include "app/batch_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "run/thread_count.h"
#include "model/job_queue.h"
#include "platform/files/text_files.h"
#include "platform/terminal/terminal_guard.h"
#include "run/queue_pass.h"

namespace mirvo {
namespace {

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
  RunContext context{files, clock, ChooseWorkerCount(threads, std::getenv(ThreadsVariable), AvailableCores())};
  // What one job file leaves unsaid stays as the job before left it, as in
  // the screen program's passes.
  auto model = std::make_unique<SimModel>();
  JobList queue;
  JobList done;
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
    failed += RunQueuePass(context, *model, queue, done, display);
    done.count = 0;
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
    if (!QueueAdd(queue, name)) {
      runQueued();
      QueueAdd(queue, name);
    }
  }
  runQueued();
  // Every result file is in place: a signal that came after the last one
  // stops nothing any more.
  ForgetTerminationSignal();
  return failed == 0 ? 0 : 1;
}

}  // namespace mirvo

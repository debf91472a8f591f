#include "app/batch_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/terminal/terminal_guard.h"
#include "api/mirvo.h"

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
  if (threads == 0) {
    // A setting that is no count is not an error, but it should not pass
    // unnoticed either.
    if (const auto problem = ThreadSettingProblem()) std::fprintf(err, "mirvo run: %s\n", problem->c_str());
  }
  JobFileRun run(files, clock, WorkerCount(threads == 0 ? std::nullopt : std::optional<int>(threads)), out, err,
                 errIsTerminal);
  int failed = 0;
  for (const std::string& argument : names) {
    const Expected<std::string> job = JobNameOfArgument(argument);
    if (!job) {
      // The jobs named before run first, so that the lines keep their order.
      failed += run.RunQueued();
      std::fprintf(err, "mirvo run: %s\n", job.Failure().Message().c_str());
      ++failed;
      continue;
    }
    failed += run.Queue(*job);
  }
  failed += run.RunQueued();
  // Every result file is in place: a signal that came after the last one
  // stops nothing any more.
  ForgetTerminationSignal();
  return failed == 0 ? 0 : 1;
}

}  // namespace mirvo

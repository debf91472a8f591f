#include <cstdlib>
#include <memory>

#include "platform/files/clock.h"
#include "platform/files/file_service.h"
#include "model/job_queue.h"
#include "engine/sim_model.h"
#include "run/queue_pass.h"
#include "run/run_context.h"
#include "run/thread_count.h"
#include "api/mirvo.h"

namespace mirvo {

struct JobFileRun::Passes {
  Passes(FileService& files, Clock& clock, int workers, std::FILE* out, std::FILE* err, bool showProgress)
      : context{files, clock, workers}, display(out, err, showProgress) {}

  RunContext context;
  // What one job file leaves unsaid stays as the job before left it, as in
  // the screen program's passes.
  std::unique_ptr<SimModel> model = std::make_unique<SimModel>();
  JobList queue;
  JobList done;
  BatchQueueDisplay display;
};

JobFileRun::JobFileRun(FileService& files, Clock& clock, int workers, std::FILE* out, std::FILE* err, bool showProgress)
    : passes_(std::make_unique<Passes>(files, clock, workers, out, err, showProgress)) {}

JobFileRun::~JobFileRun() = default;

int JobFileRun::Queue(const std::string& name) {
  if (QueueAdd(passes_->queue, name)) return 0;
  const int skipped = RunQueued();
  QueueAdd(passes_->queue, name);
  return skipped;
}

int JobFileRun::RunQueued() {
  Passes& p = *passes_;
  const int skipped = RunQueuePass(p.context, *p.model, p.queue, p.done, p.display);
  p.done.count = 0;
  return skipped;
}

std::optional<std::string> ThreadSettingProblem() {
  const char* setting = std::getenv(ThreadsVariable);
  if (setting == nullptr || ParseThreadCount(setting)) return std::nullopt;
  return std::string(ThreadsVariable) + "=\"" + setting + "\" is no number of threads from 1 to " +
         std::to_string(MaxWorkers) + "; all " + std::to_string(AvailableCores()) + " cores are used";
}

}  // namespace mirvo

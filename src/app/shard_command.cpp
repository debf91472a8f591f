#include "app/shard_command.h"

#include <cstdlib>
#include <memory>

#include "platform/files/text_files.h"
#include "platform/terminal/program_end.h"
#include "platform/terminal/terminal_guard.h"
#include "engine/replication_loop.h"
#include "formats/job_file.h"
#include "run/job_loading.h"
#include "run/queue_pass.h"
#include "run/shard_files.h"
#include "run/thread_count.h"
#include "app/batch_command.h"

namespace mirvo {
namespace {

std::string RangeWords(const RepRange& range, std::int32_t N) {
  return "repetitions " + std::to_string(range.First) + " to " + std::to_string(range.Last) + " of " +
         std::to_string(N);
}

// The batch display of a shard, which also ends the shard at the next
// piece of repetitions once a termination signal arrived, and counts them.
class ShardProgress : public RunProgress {
 public:
  explicit ShardProgress(BatchQueueDisplay& display) : display_(display) {}
  void RepetitionsStarting(std::int32_t n) override { display_.RepetitionsStarting(n); }
  void RepetitionDone(std::int32_t rep) override {
    done = rep;
    display_.RepetitionDone(rep);
    EndOnTerminationSignal();
  }
  void RepetitionsEnded() override { display_.RepetitionsEnded(); }
  void RunFault(std::string_view text) override { display_.RunFault(text); }
  void Note(std::string_view line) override { display_.Note(line); }

  std::int32_t done = 0;

 private:
  BatchQueueDisplay& display_;
};

}  // namespace

std::string LoadShardedJob(RunContext& context, const std::string& name, SimModel& model, ShardedJob& job) {
  std::string jobFile;
  std::string reason;
  if (!ReadWholeFile(context.files, JobFileName(name), jobFile, reason, LargestJobFile)) {
    std::string problem(1, '"');
    problem += JobFileName(name);
    problem += "\" cannot be read: ";
    problem += reason;
    return problem;
  }
  if (const Status load = LoadJobForRun(context, name, model); !load) {
    return SkippedJobLine(name, load.Failure().Message());
  }
  if (!model.FixedStart) {
    return "the job \"" + JobFileName(name) +
           "\" starts its generator from the clock; its repetitions can be split only with a fixed start "
           "(line 3 of the job file 1)";
  }
  job.Name = name;
  job.Expected = {name, ChecksumText(Fnv1a64(jobFile)), MIRVO_VERSION, model.N};
  return {};
}

std::string CheckShardOnDisk(FileService& files, const ShardedJob& job, const RepRange& range, std::string* values) {
  return CheckShardFiles(files, ShardSidecarName(job.Name, range), ShardValuesName(job.Name, range), range,
                         job.Expected, values);
}

int RunShard(const std::string& argument, const RepRange& range, FileService& files, Clock& clock, std::FILE* out,
             std::FILE* err, bool errIsTerminal, int threads) {
  const Expected<std::string> jobName = JobNameOfArgument(argument);
  if (!jobName) {
    std::fprintf(err, "mirvo run: %s\n", jobName.Failure().Message().c_str());
    return 1;
  }
  const std::string& name = *jobName;
  RunContext context{files, clock, ChooseWorkerCount(threads, std::getenv(ThreadsVariable), AvailableCores())};
  auto loaded = std::make_unique<SimModel>();
  SimModel& model = *loaded;
  ShardedJob job;
  if (const std::string problem = LoadShardedJob(context, name, model, job); !problem.empty()) {
    std::fprintf(err, "mirvo run: %s\n", problem.c_str());
    return 1;
  }
  if (range.Last > model.N) {
    std::fprintf(err, "mirvo run: --reps %s: the job \"%s\" has %d repetitions\n", FormatRepRange(range).c_str(),
                 JobFileName(name).c_str(), static_cast<int>(model.N));
    return 1;
  }
  const std::string valuesName = ShardValuesName(name, range);
  const std::string sidecarName = ShardSidecarName(name, range);
  if (CheckShardOnDisk(files, job, range).empty()) {
    std::fprintf(out, "Shard \"%s\" (%s) is there already\n", valuesName.c_str(), RangeWords(range, model.N).c_str());
    std::fflush(out);
    return 0;
  }
  // A sidecar left from other values would speak for the new ones until
  // their own is written.
  files.Remove(sidecarName);

  ShardRecord record;
  record.Job = name;
  record.JobChecksum = job.Expected.JobChecksum;
  record.Version = job.Expected.Version;
  record.Range = range;
  record.N = model.N;
  BatchQueueDisplay display(out, err, errIsTerminal);
  ShardProgress progress(display);
  try {
    // Written beside its name and renamed into place when whole; the
    // checksum is of the bytes read back through the file as it is open.
    TextWriter values(files, valuesName, WriteMode::Replace);
    display.JobStarted(name, model.JobStart);
    RunReplications(model, {range.First, range.Last}, values, clock, progress, context.workers);
    const std::string bytes = values.ReadBackBytes();
    record.ValueBytes = bytes.size();
    record.ValuesChecksum = ChecksumText(Fnv1a64(bytes));
    values.Close();
  } catch (const ProgramExit& end) {
    const int sig = PendingTerminationSignal();
    if (sig == 0 || !end.report.empty()) throw;
    // Slurm's time limit and scancel end an element so: its log says what
    // became of the shard and what to do.
    const char* element = std::getenv("SLURM_ARRAY_TASK_ID");
    throw ProgramExit(end.code, "shard " + FormatRepRange(range) + " of \"" + JobFileName(name) + "\": stopped by " +
                                    SignalName(sig) + " after " + std::to_string(progress.done) + " of " +
                                    std::to_string(range.Count()) + " repetitions; its values are not kept; " +
                                    (element != nullptr && *element != '\0' ? "resubmit element " + std::string(element)
                                                                            : "run it again"));
  }
  // Last, so that a sidecar speaks for a values file that is whole.
  TextWriter sidecar(files, sidecarName, WriteMode::Replace);
  sidecar.WriteText(FormatShardSidecar(record));
  sidecar.Close();
  std::fprintf(out, "Shard \"%s\" written (%s)\n", valuesName.c_str(), RangeWords(range, model.N).c_str());
  std::fflush(out);
  return 0;
}

}  // namespace mirvo

#include "app/merge_command.h"

#include <algorithm>
#include <map>
#include <memory>

#include <CLI/CLI.hpp>

#include "platform/files/text_files.h"
#include "platform/terminal/program_end.h"
#include "platform/terminal/terminal_guard.h"
#include "engine/matrix_kernels.h"
#include "engine/replication.h"
#include "engine/value_file.h"
#include "summary/moments_quantiles.h"
#include "formats/job_file.h"
#include "formats/result_file.h"
#include "cluster/shards.h"
#include "run/queue_pass.h"
#include "app/batch_command.h"
#include "app/shard_command.h"
#include "app/subcommand_words.h"

namespace mirvo {
namespace {

std::string RangeWords(const RepRange& range) {
  return range.First == range.Last ? "repetition " + std::to_string(range.First)
                                   : "repetitions " + std::to_string(range.First) + " to " + std::to_string(range.Last);
}

// The model as a run leaves it for the summary and the result file: the
// job prepared (drift functions that are zero dropped, counts lowered), no
// repetition run.
void PrepareAsRunWould(SimModel& model, Clock& clock) {
  ObtainJobSeries(model);
  try {
    PrepareJob(model, clock);
  } catch (const SingularMatrix& fault) {
    throw MatrixFaultError(fault.code);
  }
  ReleaseJobSeries(model);
}

}  // namespace

int RunMerge(const std::string& argument, const std::vector<std::string>& directory, FileService& files, Clock& clock,
             std::FILE* out, std::FILE* err) {
  const Expected<std::string> jobName = JobNameOfArgument(argument);
  if (!jobName) {
    std::fprintf(err, "mirvo merge: %s\n", jobName.Failure().Message().c_str());
    return 1;
  }
  const std::string& name = *jobName;
  std::string problem;
  // The value file is the directory's: the merge holds its lock from
  // reading the job file to the result, as a run does.
  BatchQueueDisplay display(out, err, false);
  const auto lock = LockRunDirectory(files, name, display);
  RunContext context{files, clock};
  auto loaded = std::make_unique<SimModel>();
  SimModel& model = *loaded;
  ShardedJob job;
  problem = LoadShardedJob(context, name, model, job);
  if (problem.empty()) problem = files.CheckReplaceable(ResultFileName(name));
  if (!problem.empty()) {
    std::fprintf(err, "mirvo merge: %s\n", problem.c_str());
    return 1;
  }

  std::vector<std::string> refused;
  std::map<std::int32_t, std::vector<std::pair<RepRange, std::string>>> accepted;  // by first repetition
  std::vector<RepRange> ranges;
  std::vector<std::string> names = directory;
  std::sort(names.begin(), names.end());
  for (const std::string& file : names) {
    if (const auto range = ShardRangeOfFileName(file, name, ShardFileKind::Sidecar)) {
      std::string values;
      problem = CheckShardOnDisk(files, job, *range, &values);
      if (!problem.empty()) {
        refused.push_back(problem);
        continue;
      }
      accepted[range->First].emplace_back(*range, std::move(values));
      ranges.push_back(*range);
    } else if (const auto cut = ShardRangeOfFileName(file, name, ShardFileKind::Values)) {
      if (std::find(names.begin(), names.end(), ShardSidecarName(name, *cut)) == names.end()) {
        refused.push_back("\"" + file + "\" has no sidecar: its shard did not finish");
      }
    }
  }
  const Coverage coverage = CheckCoverage(ranges, model.N);
  for (const RepRange& range : coverage.Missing) refused.push_back(RangeWords(range) + " missing");
  for (const auto& [a, b] : coverage.Overlapping) {
    refused.push_back("\"" + ShardValuesName(name, a) + "\" and \"" + ShardValuesName(name, b) + "\" overlap");
  }
  for (const RepRange& range : coverage.BeyondN) {
    refused.push_back("\"" + ShardValuesName(name, range) + "\" reaches beyond N = " + std::to_string(model.N));
  }
  if (!refused.empty()) {
    for (const std::string& line : refused) std::fprintf(err, "mirvo merge: %s\n", line.c_str());
    std::fprintf(err, "mirvo merge: the shards of \"%s\" do not make up the job; nothing written\n",
                 JobFileName(name).c_str());
    return 1;
  }

  PrepareAsRunWould(model, clock);
  display.JobStarted(name, model.JobStart);
  {
    // The value file as the run writes it: the shard that ends at N holds
    // its line end, and a job of no repetitions has the line end alone. The
    // summary reads it back through the file as it is open.
    TextWriter values(files, ValueFileName);
    for (const auto& [first, shards] : accepted) values.WriteText(shards.front().second);
    if (model.N <= 0) values.WriteLineEnd();
    SummarizeValues([&values] { return values.ReadBack(); }, model.N, ValueFileName, model.QuantileLast,
                    model.QuantileProbs, model.Summary, display.Output());
    values.Close();
  }
  WriteResults(files, clock, model, name, display.Output());
  std::fflush(out);
  return 0;
}

int MergeMain(const std::vector<std::string>& args, const std::vector<std::string>& directory, FileService& files,
              Clock& clock, std::FILE* out, std::FILE* err) {
  CLI::App app(
      "Merges the shards of a job, made by \"mirvo run NAME --reps A-B\", into its value and result "
      "files, as \"mirvo run NAME\" writes them.",
      "mirvo merge");
  std::string name;
  app.add_option("NAME", name, "the job file NAME.IN of the current directory")->required();
  if (const auto ended = ParseSubcommandWords(app, args, "mirvo merge", out, err)) return *ended;
  return RunMerge(name, directory, files, clock, out, err);
}

}  // namespace mirvo

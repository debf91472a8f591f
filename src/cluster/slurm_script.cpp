#include "cluster/slurm_script.h"

#include <algorithm>

namespace mirvo {
namespace {

bool AllOf(std::string_view text, std::string_view allowed) {
  return std::all_of(text.begin(), text.end(), [&](char c) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    return alnum || allowed.find(c) != std::string_view::npos;
  });
}

// A job name of the characters Slurm shows as they are; "%" would be read
// as a pattern in the log file's name, which is built from the job name.
std::string JobNameOf(std::string_view prefix, std::string_view suffix) {
  std::string name = "mirvo-";
  for (const char c : prefix.substr(0, 40)) name += AllOf(std::string_view(&c, 1), "_.-") ? c : '_';
  return name + std::string(suffix);
}

// What both scripts of a sweep have in common.
struct BatchJob {
  std::string JobName;
  std::string Array;  // "0-(K-1)", empty for the collect job
  std::string Log;    // the log file's pattern
  std::string Purpose;
  std::string Body;
};

std::string ScriptText(const BatchJob& job, const std::string& workDir, const SlurmResources& resources) {
  std::string s = "#!/bin/sh\n";
  s += "#SBATCH --job-name=" + job.JobName + "\n";
  if (!job.Array.empty()) s += "#SBATCH --array=" + job.Array + "\n";
  s += "#SBATCH --ntasks=1\n";
  s += "#SBATCH --cpus-per-task=" + std::to_string(job.Array.empty() ? 1 : resources.CpusPerTask) + "\n";
  if (!resources.Partition.empty()) s += "#SBATCH --partition=" + resources.Partition + "\n";
  if (!resources.Time.empty()) s += "#SBATCH --time=" + resources.Time + "\n";
  s += "#SBATCH --chdir=" + workDir + "\n";
  s += "#SBATCH --output=" + job.Log + "\n";
  if (job.Array.empty()) {
    // Should an element fail or be cancelled, the collect job goes instead
    // of waiting for ever; submitting the scripts again brings a new one.
    s += "#SBATCH --kill-on-invalid-dep=yes\n";
  }
  s += "#\n# " + job.Purpose + "\n# Written by mirvo; submit it with the commands that mirvo printed.\n";
  s += "set -u\n";
  s += "cd -- " + ShellQuote(workDir) + " || exit 1\n";
  s += job.Body;
  return s;
}

std::string Words(const std::string& binary, const std::vector<std::string>& arguments) {
  std::string line = ShellQuote(binary);
  for (const std::string& a : arguments) {
    line += ' ';
    line += ShellQuote(a);
  }
  return line;
}

// The element's own processors, as Slurm gives them to the job.
constexpr const char* ThreadsOfElement = "--threads \"${SLURM_CPUS_PER_TASK:-1}\"";
constexpr const char* NeedsArray = ": \"${SLURM_ARRAY_TASK_ID:?this script runs as a Slurm job array}\"\n";

SlurmScripts ScriptsOf(const std::string& prefix, const BatchJob& array, const BatchJob& collect,
                       const std::string& workDir, const SlurmResources& resources) {
  SlurmScripts scripts;
  scripts.ArrayFile = prefix + ".sbatch";
  scripts.ArrayScript = ScriptText(array, workDir, resources);
  scripts.CollectFile = prefix + ".collect.sbatch";
  scripts.CollectScript = ScriptText(collect, workDir, resources);
  return scripts;
}

}  // namespace

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string CheckSlurmSettings(const std::string& workDir, const SlurmResources& resources) {
  if (!AllOf(resources.Partition, "_.,-")) {
    return "--partition \"" + resources.Partition + "\": a partition name has letters, digits and \"_.,-\" only";
  }
  const bool word = resources.Time == "UNLIMITED" || resources.Time == "INFINITE";
  const bool digits = std::all_of(resources.Time.begin(), resources.Time.end(),
                                  [](char c) { return (c >= '0' && c <= '9') || c == ':' || c == '-'; });
  if (!word && !digits) {
    return "--time \"" + resources.Time + "\": give minutes, H:MM:SS or D-HH:MM:SS";
  }
  if (resources.CpusPerTask < 1) return "--cpus-per-task needs a whole number of 1 or more";
  if (workDir.empty() || workDir.front() != '/') return "the working directory \"" + workDir + "\" is no absolute path";
  if (!AllOf(workDir, "/._+,:@=-")) {
    return "the working directory \"" + workDir +
           "\" holds characters that a batch script's #SBATCH line cannot carry (blanks, quotes, \"%\" and the "
           "like); run from a directory whose path has letters, digits and \"/._+,:@=-\" only";
  }
  return {};
}

SlurmScripts TableArrayScripts(const std::string& binary, const std::string& workDir, const std::string& prefix,
                               const std::vector<std::string>& tableArguments, int tasks,
                               const SlurmResources& resources) {
  BatchJob array;
  array.JobName = JobNameOf(prefix, "");
  array.Array = "0-" + std::to_string(tasks - 1);
  array.Log = "%x-%A_%a.out";
  array.Purpose = "One task of the table sweep per array element (" + std::to_string(tasks) +
                  " in all); a task whose output is there already is skipped.";
  array.Body = std::string(NeedsArray) + "exec " + Words(binary, tableArguments) + " --task \"$SLURM_ARRAY_TASK_ID\" " +
               ThreadsOfElement + "\n";

  BatchJob collect;
  collect.JobName = JobNameOf(prefix, "-collect");
  collect.Log = "%x-%j.out";
  collect.Purpose = "Assembles the table once every task has ended well.";
  collect.Body = "exec " + Words(binary, tableArguments) + " --collect\n";
  return ScriptsOf(prefix, array, collect, workDir, resources);
}

SlurmScripts RunArrayScripts(const std::string& binary, const std::string& workDir, const std::string& name,
                             const std::vector<RepRange>& ranges, const SlurmResources& resources) {
  BatchJob array;
  array.JobName = JobNameOf(name, "");
  array.Array = "0-" + std::to_string(ranges.size() - 1);
  array.Log = "%x-%A_%a.out";
  array.Purpose = "One range of the job's repetitions per array element (" + std::to_string(ranges.size()) +
                  " in all); a range whose shard is there already is skipped.";
  std::string body = NeedsArray;
  body += "case \"$SLURM_ARRAY_TASK_ID\" in\n";
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    body += "  " + std::to_string(i) + ") reps=" + FormatRepRange(ranges[i]) + " ;;\n";
  }
  body += "  *) echo \"no repetitions for array element $SLURM_ARRAY_TASK_ID\" >&2; exit 2 ;;\n";
  body += "esac\n";
  body += "exec " + Words(binary, {"run", name}) + " --reps \"$reps\" " + ThreadsOfElement + "\n";
  array.Body = body;

  BatchJob collect;
  collect.JobName = JobNameOf(name, "-collect");
  collect.Log = "%x-%j.out";
  collect.Purpose = "Merges the shards once every element has ended well.";
  collect.Body = "exec " + Words(binary, {"merge", name}) + "\n";
  return ScriptsOf(name, array, collect, workDir, resources);
}

std::string ScriptArgument(const std::string& file) { return file.starts_with('/') ? file : "./" + file; }

std::string SubmitCommands(const SlurmScripts& scripts) {
  // "sbatch --parsable" prints the job id, followed by ";cluster" on a
  // cluster of several.
  return "array=$(sbatch --parsable " + ShellQuote(ScriptArgument(scripts.ArrayFile)) +
         ") && sbatch --dependency=afterok:\"${array%%;*}\" " + ShellQuote(ScriptArgument(scripts.CollectFile)) + "\n";
}

}  // namespace mirvo

#include "app/slurm_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <CLI/CLI.hpp>

#include "app/batch_command.h"
#include "app/shard_command.h"
#include "app/table_command.h"
#include "run/thread_count.h"
#include "app/subcommand_words.h"
#include "run/table_tasks.h"
#include "formats/job_file.h"
#include "platform/error.h"
#include "platform/files/text_files.h"

namespace mirvo {
namespace {

struct Finished {
  int status = -1;      // the exit code, -1 when the program did not end normally
  std::string out;      // its standard output
  std::string problem;  // why it could not be started
};

// Runs a program found on PATH with these arguments, no shell between, its
// standard output captured and its standard error passed through.
Finished RunAndCapture(const std::vector<std::string>& argv) {
  Finished f;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    f.problem = std::strerror(errno);
    return f;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    f.problem = argv[0] + ": " + std::strerror(spawned);
    return f;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got > 0) {
      f.out.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return f;
}

// The job id that "sbatch --parsable" prints: digits, then ";cluster" on a
// cluster of several. Empty when the output holds none.
std::string JobIdOf(const std::string& parsable) {
  std::size_t n = 0;
  while (n < parsable.size() && parsable[n] >= '0' && parsable[n] <= '9') ++n;
  return parsable.substr(0, n);
}

std::string Submit(const std::vector<std::string>& argv, std::FILE* err) {
  const Finished f = RunAndCapture(argv);
  std::string id = JobIdOf(f.out);
  if (!f.problem.empty()) {
    std::fprintf(err, "mirvo slurm: sbatch cannot be run: %s\n", f.problem.c_str());
  } else if (f.status != 0 || id.empty()) {
    std::fprintf(err, "mirvo slurm: \"%s\" failed (exit code %d)\n", argv.back().c_str(), f.status);
  } else {
    return id;
  }
  return {};
}

// Prints the commands that submit the scripts, or runs them and prints the
// job ids: 0 when done, 1 when sbatch failed.
int SubmitOrTell(const SlurmScripts& scripts, std::size_t elements, bool submit, std::FILE* out, std::FILE* err) {
  std::fprintf(out, "Wrote \"%s\" (%zu array elements) and \"%s\".\n", scripts.ArrayFile.c_str(), elements,
               scripts.CollectFile.c_str());
  if (!submit) {
    std::fprintf(out, "Submit them from this directory with\n  %s", SubmitCommands(scripts).c_str());
    std::fflush(out);
    return 0;
  }
  std::fflush(out);
  const std::string array = Submit({"sbatch", "--parsable", ScriptArgument(scripts.ArrayFile)}, err);
  if (array.empty()) return 1;
  const std::string collect =
      Submit({"sbatch", "--parsable", "--dependency=afterok:" + array, ScriptArgument(scripts.CollectFile)}, err);
  if (collect.empty()) return 1;
  std::fprintf(out, "Submitted the array job %s and the collect job %s.\n", array.c_str(), collect.c_str());
  std::fflush(out);
  return 0;
}

}  // namespace

int RunSlurmRun(const SlurmRunRequest& request, const std::string& binary, const std::string& workDir,
                FileService& files, Clock& clock, std::FILE* out, std::FILE* err) {
  const Expected<std::string> jobName = JobNameOfArgument(request.Name);
  if (!jobName) {
    std::fprintf(err, "mirvo slurm: %s\n", jobName.Failure().Message().c_str());
    return 1;
  }
  const std::string& name = *jobName;
  std::string problem;
  problem = CheckSlurmSettings(workDir, request.Resources);
  if (!problem.empty()) {
    std::fprintf(err, "mirvo slurm: %s\n", problem.c_str());
    return 1;
  }
  RunContext context{files, clock};
  auto model = std::make_unique<SimModel>();
  ShardedJob job;
  problem = LoadShardedJob(context, name, *model, job);
  if (!problem.empty()) {
    std::fprintf(err, "mirvo slurm: %s\n", problem.c_str());
    return 1;
  }
  const std::vector<RepRange> ranges = SplitRepetitions(job.Expected.N, request.Tasks);
  if (ranges.empty()) {
    std::fprintf(err, "mirvo slurm: the job \"%s\" has no repetitions to share out\n", JobFileName(name).c_str());
    return 1;
  }
  const SlurmScripts scripts = RunArrayScripts(binary, workDir, name, ranges, request.Resources);
  WriteFileReplacing(files, scripts.ArrayFile, scripts.ArrayScript);
  WriteFileReplacing(files, scripts.CollectFile, scripts.CollectScript);
  return SubmitOrTell(scripts, ranges.size(), request.Submit, out, err);
}

int RunSlurmTable(const SlurmTableRequest& request, const std::string& binary, const std::string& workDir,
                  FileService& files, std::FILE* out, std::FILE* err) {
  const std::string command = "mirvo slurm table";
  for (const std::string& word : request.TableArguments) {
    // The scripts give these to each element themselves.
    for (const char* own : {"--task", "--collect", "--threads"}) {
      if (word == own || word.rfind(std::string(own) + "=", 0) == 0) {
        std::fprintf(err,
                     "%s: %s is the script's to give (each element's threads are --cpus-per-task)\n"
                     "Try \"mirvo slurm table --help\".\n",
                     command.c_str(), own);
        return 2;
      }
    }
  }
  TableRequest table;
  const int code = ResolveTableRequest(request.TableArguments, command, files, table, out, err);
  if (code >= 0) return code;
  const std::string problem = CheckSlurmSettings(workDir, request.Resources);
  if (!problem.empty()) {
    std::fprintf(err, "%s: %s\n", command.c_str(), problem.c_str());
    return 1;
  }
  if (!table.options.design.fixedStart) {
    std::fprintf(err,
                 "%s: \"%s.IN\" starts its generator from the clock; a sweep can be split into tasks only "
                 "with a fixed start (line 3 of the job file 1)\n",
                 command.c_str(), table.options.design.name.c_str());
    return 1;
  }
  const int asked =
      request.Tasks > 0 ? request.Tasks : static_cast<int>(table.options.dims.size() * table.options.lengths.size());
  const std::vector<SweepTask> tasks = SweepTasksOf(table.options, asked);
  std::vector<std::string> words = {"table"};
  words.insert(words.end(), request.TableArguments.begin(), request.TableArguments.end());
  words.push_back("--tasks");
  words.push_back(std::to_string(asked));
  const SlurmScripts scripts = TableArrayScripts(binary, workDir, table.options.prefix, words,
                                                 static_cast<int>(tasks.size()), request.Resources);
  WriteFileReplacing(files, scripts.ArrayFile, scripts.ArrayScript);
  WriteFileReplacing(files, scripts.CollectFile, scripts.CollectScript);
  return SubmitOrTell(scripts, tasks.size(), request.Submit, out, err);
}

int SlurmMain(const std::vector<std::string>& args, FileService& files, Clock& clock, std::FILE* out, std::FILE* err) {
  CLI::App app("Writes the batch scripts that run a job on a Slurm cluster as a job array.", "mirvo slurm");
  app.require_subcommand(1);
  SlurmRunRequest request;
  CLI::App* run = app.add_subcommand(
      "run",
      "Splits the job NAME.IN into K shards, one per array element (each \"mirvo run NAME --reps A-B\"), "
      "and a collect job (\"mirvo merge NAME\") that runs once every element has ended well.");
  run->add_option("NAME", request.Name, "the job file NAME.IN of the current directory")->required();
  run->add_option("--tasks", request.Tasks, "the number of array elements (at most N)")
      ->required()
      ->check(CLI::Range(1, 1000000));
  run->add_option("--partition", request.Resources.Partition, "the partition (default: the cluster's)");
  run->add_option("--time", request.Resources.Time, "the time limit of each element, as sbatch --time takes it");
  run->add_option("--cpus-per-task", request.Resources.CpusPerTask, "the processors of each element (default 1)")
      ->check(CLI::Range(1, MaxWorkers));
  run->add_flag("--submit", request.Submit, "submit the scripts with sbatch instead of printing the commands");
  SlurmTableRequest tableRequest;
  CLI::App* table = app.add_subcommand(
      "table",
      "Splits the table sweep of DESIGN into about K tasks, one per array element (each \"mirvo table "
      "DESIGN ... --tasks K --task I\"), and a collect job (\"mirvo table DESIGN ... --tasks K "
      "--collect\") that runs once every element has ended well. The other words are the options of "
      "mirvo table (mirvo table --help), given to every element as they stand.");
  table->allow_extras();
  table->add_option("--tasks", tableRequest.Tasks, "about how many array elements (default: one per cell)")
      ->check(CLI::Range(1, MaxTasks));
  table->add_option("--partition", tableRequest.Resources.Partition, "the partition (default: the cluster's)");
  table->add_option("--time", tableRequest.Resources.Time, "the time limit of each element, as sbatch --time takes it");
  table->add_option("--cpus-per-task", tableRequest.Resources.CpusPerTask, "the processors of each element (default 1)")
      ->check(CLI::Range(1, MaxWorkers));
  table->add_flag("--submit", tableRequest.Submit, "submit the scripts with sbatch instead of printing the commands");
  // The root's help is the chosen command's, named "mirvo slurm run".
  if (const auto ended = ParseSubcommandWords(app, args, "mirvo slurm", out, err)) return *ended;
  std::error_code error;
  const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    std::fprintf(err, "mirvo slurm: the program's own path cannot be found: %s\n", error.message().c_str());
    return 1;
  }
  const std::filesystem::path workDir = std::filesystem::current_path(error);
  if (error) {
    std::fprintf(err, "mirvo slurm: the current directory cannot be named: %s\n", error.message().c_str());
    return 1;
  }
  if (table->parsed()) {
    tableRequest.TableArguments = table->remaining();
    return RunSlurmTable(tableRequest, binary.string(), workDir.string(), files, out, err);
  }
  return RunSlurmRun(request, binary.string(), workDir.string(), files, clock, out, err);
}

}  // namespace mirvo

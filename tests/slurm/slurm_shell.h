#pragma once

// What the tests against a real Slurm share: shell commands, the ids and
// states the commands print, and the design and table they compare.

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model/job_model.h"
#include "session/program_state.h"
#include "support/golden_file.h"
#include "support/test_platform.h"

namespace mirvo::testing {

struct Shell {
  int code = -1;
  std::string out;  // standard output and error
};

// Runs a line of sh, its standard output and error captured together.
inline Shell RunShellLine(const std::string& line) {
  Shell s;
  std::FILE* pipe = ::popen(("{ " + line + "; } 2>&1").c_str(), "r");
  if (pipe == nullptr) return s;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) s.out.append(buffer, got);
  const int status = ::pclose(pipe);
  s.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return s;
}

inline std::string Mirvo() { return std::string("'") + MIRVO_BINARY + "'"; }

// The number after `words` in the text, or "".
inline std::string NumberAfter(const std::string& text, const std::string& words) {
  const std::size_t at = text.find(words);
  if (at == std::string::npos) return {};
  const std::size_t start = at + words.size();
  return text.substr(start, text.find_first_not_of("0123456789", start) - start);
}

// "Submitted the array job A and the collect job C."
inline std::vector<std::string> SubmittedIds(const std::string& out) {
  const std::string array = NumberAfter(out, "the array job ");
  const std::string collect = NumberAfter(out, "the collect job ");
  if (array.empty() || collect.empty()) return {};
  return {array, collect};
}

// Every value of "KEY=" in the text, in its order ("JobState=" of each
// element that "scontrol -o show job" lists).
inline std::vector<std::string> ValuesOf(const std::string& text, const std::string& key) {
  std::vector<std::string> values;
  const std::string word = key + "=";
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\n') continue;
    const std::size_t start = at + word.size();
    values.push_back(text.substr(start, text.find_first_of(" \n", start) - start));
  }
  return values;
}

// The three table files, as one text.
inline std::string TableFiles(const TempDir& dir, const std::string& prefix) {
  return ReadFileBytes(dir.File(prefix + ".table.md")) + ReadFileBytes(dir.File(prefix + ".table.csv")) +
         ReadFileBytes(dir.File(prefix + ".table.json"));
}

// p-r 2 with two conditional variables, an unrestricted constant and a
// restricted broken trend; one block of values, so the result holds
// quantiles.
inline std::string SlurmJobFile() {
  TestPlatform t;
  JobSpec& job = t.state.Job;
  job.N = 10000;
  job.T = 51;
  job.NonStat = 2;
  job.CondVarCount = 2;
  job.UnResCount = 1;
  job.ResCount = 1;
  job.UnRes(1).Piece(1) = {100, 100, 100};
  job.Res(1).Piece(1) = {0, 60, 60};
  job.Res(1).Piece(2) = {-30, 100, 100};
  WriteAndQueueJob(t.state, "D");
  return t.files.Contents("D.IN");
}

// Why a test cannot run without its cluster: it skips, or under CI=true,
// where a required component that silently skips proves nothing, fails.
inline bool RequiredHere() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

}  // namespace mirvo::testing

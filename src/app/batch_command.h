#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files/clock.h"
#include "platform/files/file_service.h"

namespace mirvo {

// The job name that a NAME argument of "run" stands for: NAME or NAME.IN
// (any case of ".IN", so that the shell's completion works). Empty when the
// argument names no job file of the current directory, a Refused error says
// why (the argument quoted first).
Expected<std::string> JobNameOfArgument(const std::string& argument);

// Runs the job files NAME.IN in order through the same pass over the queue
// as the interactive program, in passes of at most 30 jobs: the same value
// file and result files. The screen form of each report goes to `out` as
// plain lines; a progress bar goes to `err` when `errIsTerminal`. A job that
// cannot run gets one line on `err`. Gives the exit code: 0 when every job
// ran, 1 otherwise. A fatal error ends the program as in the interactive
// one. `threads` limits the threads of each job (0: MIRVO_THREADS, else
// every core; a setting that is no count gets a line on `err`).
int RunBatch(const std::vector<std::string>& names, FileService& files, Clock& clock, std::FILE* out, std::FILE* err,
             bool errIsTerminal, int threads = 0);

}  // namespace mirvo

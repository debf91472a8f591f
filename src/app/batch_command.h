#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/clock.h"
#include "platform/files/file_service.h"

namespace mirvo {

// The job name that a NAME argument of "run" stands for: NAME or NAME.IN
// (any case of ".IN", so that the shell's completion works). Empty when the
// argument names no job file of the current directory; `problem` says why.
std::string JobNameOfArgument(const std::string& argument, std::string& problem);

// Runs the job files NAME.IN in order through the same pass over the queue
// as the interactive program, in passes of at most 30 jobs: the same value
// file and result files. The screen form of each report goes to `out` as
// plain lines; a progress bar goes to `err` when `errIsTerminal`. A job that
// cannot run gets one line on `err`. Gives the exit code: 0 when every job
// ran, 1 otherwise. A fatal error ends the program as in the interactive
// one. `threads` limits the threads of each job (0: MIRVO_THREADS, else
// every core; a setting that is no count gets a line on `err`).
// When standard output or standard error fails (a full disk, a closed
// descriptor, a file size limit), the exit code is 101 and standard error
// says so where it can.
int RunBatch(const std::vector<std::string>& names, FileService& files, Clock& clock, std::FILE* out, std::FILE* err,
             bool errIsTerminal, int threads = 0);

// Flushes both streams and checks them: a failed write of either turns an
// exit code of 0 or 1 into 101, the write-failure number, with a line on
// `err` for `out`; another code (a run-time error) stays.
int CheckStandardStreams(int code, std::FILE* out, std::FILE* err);

}  // namespace mirvo

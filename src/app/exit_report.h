#pragma once

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/terminal/program_end.h"

namespace mirvo {

// How the program or one of its commands ends: the exit code and the report
// for standard error (none when empty).
struct ExitReport {
  int code = 0;
  std::string report;
};

// The one mapping of the program's errors to exit codes and reports, so
// that a failure ends every command alike. A run-time error exits with its
// number and "RUN TIME ERROR <number>: <message>" (a full disk: 101 and the
// file's name and the system's reason, from any command); refused or
// damaged input with 1 and "<command>: <message>", `command` being what the
// user typed ("mirvo table"; "mirvo" for the screen program).
ExitReport ExitReportOf(const Error& error, std::string_view command);

// Flushes both streams and checks them: a failed write of either turns an
// exit code of 0 or 1 into 101, the write-failure number, with a line on
// `err` for `out` (a full disk, a closed descriptor, a file size limit);
// another code (a run-time error) stays.
int CheckStandardStreams(int code, std::FILE* out, std::FILE* err);

// Runs `work`, which gives an exit code, and gives how it ended: its code,
// the mapped Error it failed with, the end it asked for through ProgramExit
// (Alt+X, a termination signal, with the signal's line), or running out of
// memory.
template <class Work>
ExitReport RunToEnd(std::string_view command, Work&& work) {
  try {
    return {work(), {}};
  } catch (const Error& error) {
    return ExitReportOf(error, command);
  } catch (const ProgramExit& end) {
    return {end.code, end.report};
  } catch (const std::bad_alloc&) {
    return ExitReportOf(Error::RunTime(OutOfMemoryError, "out of memory"), command);
  }
}

}  // namespace mirvo

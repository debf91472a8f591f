#pragma once

#include <stdexcept>
#include <string>

namespace mirvo {

// Ending the program unwinds to main through this exception, so that every
// way out (normal end, Alt+X, a fatal error) restores the terminal on the
// way and tests and fuzzers can catch it instead of losing the process.
struct ProgramExit : std::exception {
  int code;
  std::string report;  // printed on standard error once the terminal is restored
  ProgramExit(int exitCode, std::string text) : code(exitCode), report(std::move(text)) {}
  const char* what() const noexcept override { return report.c_str(); }
};

[[noreturn]] inline void EndProgram(int code, std::string report = {}) { throw ProgramExit(code, std::move(report)); }

}  // namespace mirvo

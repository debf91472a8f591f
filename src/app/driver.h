#pragma once

namespace mirvo {

struct ProgramState;

// The interactive program on the platform in `state`: the welcome screen,
// then, until the leave screen is confirmed, a pass over the queue, the
// queue-done screen when jobs ran, and Page 0. Ends the program with exit
// code 0 (EndProgram), so it never returns.
[[noreturn]] void RunDriver(ProgramState& state);

// `mirvo` without arguments: the terminal under a guard, pixel graphics
// detected, the files of the current directory and the system clock, and
// RunDriver on them. Gives the exit code, the terminal restored and any
// report written on standard error.
int RunInteractive();

}  // namespace mirvo

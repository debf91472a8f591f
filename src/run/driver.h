#pragma once

namespace mirvo {

struct ProgramState;

// The interactive program on the platform in `state`: the welcome screen,
// then, until the leave screen is confirmed, a pass over the queue, the
// queue-done screen when jobs ran, and Page 0. Ends the program with exit
// code 0 (EndProgram), so it never returns.
[[noreturn]] void RunDriver(ProgramState& state);

}  // namespace mirvo

/*
 * Resets the job and empties both lists through their counts.
 */
#include "run/program_state.h"

namespace mirvo {

void SetDefaults(ProgramState& state) {
  SetJobDefaults(state.Job);
  state.JobQueue.count = 0;
  state.DoneList.count = 0;
}

}  // namespace mirvo

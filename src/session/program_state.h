#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "model/job_model.h"
#include "model/job_queue.h"
#include "engine/sim_model.h"
#include "run/run_context.h"
#include "toolkit/screen_input.h"

namespace mirvo {

// Every record of the screen program lives here, from start to exit, and is
// passed by reference; nothing of it is global. The toolkit sees it as its
// ScreenInput; a run sees only RunContextOf it.
struct ProgramState : ScreenInput {
  explicit ProgramState(Platform p) : ScreenInput(p) {}

  JobSpec Job;
  // The job a pass loads each queued job into; what a job file leaves
  // unsaid stays as the job before left it.
  SimModel Model;
  JobList JobQueue;
  JobList DoneList;

  bool QuitProgram = false;
  bool LeaveMainMenu = false;
  std::uint8_t LastKey = 0;

  // The threads each job's repetitions run on: worked out by the program
  // from its command line, then MIRVO_THREADS, then the cores; never by a
  // job file.
  int Workers = 1;

  // Where help looks for "Mirvo.Hlp" when the current directory has none,
  // in this order: the installed copy, then the checkout's data/ folder for
  // a build run in place. An empty entry is skipped; tests point them at
  // their own files.
  std::array<std::string, 2> HelpDirectories{MIRVO_INSTALL_DATADIR, MIRVO_SOURCE_DATADIR};
};

// Every JobSpec field to its default, and both lists emptied.
void SetDefaults(ProgramState& state);

// What a run of the program's jobs works on: its files, clock and workers.
RunContext RunContextOf(ProgramState& state);

// A pass over the program's queue (RunQueuePass) with its model and lists.
class QueueDisplay;
int RunQueuedJobs(ProgramState& state, QueueDisplay& display);

// Writes the job file name + ".IN" from state.Job, then queues the name on
// state.JobQueue. False when the queue was full (the file stays written; a
// page shows message 14).
bool WriteAndQueueJob(ProgramState& state, const std::string& name);

}  // namespace mirvo

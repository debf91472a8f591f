#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/job_model.h"
#include "model/job_queue.h"
#include "engine/sim_model.h"

namespace mirvo {

class TextScreen;
class Keyboard;
class FileService;
class Clock;
class GraphicsService;

// The platform services a page or a run talks to; tests pass in-memory ones.
struct Platform {
  TextScreen& screen;
  Keyboard& keyboard;
  FileService& files;
  Clock& clock;
  GraphicsService* graphics = nullptr;  // null: no pixel graphics
};

// Every program-wide record lives here, from start to exit, and is passed by
// reference; nothing of it is global.
struct ProgramState {
  explicit ProgramState(Platform p) : platform(p) {}

  Platform platform;
  JobSpec Job;
  SimModel Model;
  JobList JobQueue;
  JobList DoneList;

  bool InputAccepted = false;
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

}  // namespace mirvo

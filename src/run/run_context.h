#pragma once

namespace mirvo {

class FileService;
class Clock;

// What the job service runs on: the directory's files, the clock, and the
// threads each job's repetitions run on. A headless caller builds one of its
// own; the screen program's comes from its state.
struct RunContext {
  FileService& files;
  Clock& clock;
  int workers = 1;
};

}  // namespace mirvo

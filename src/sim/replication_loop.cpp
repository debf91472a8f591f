#include "sim/replication_loop.h"

#include <string>

#include "files/text_files.h"
#include "platform/terminal/program_end.h"
#include "sim/matrix_kernels.h"
#include "sim/replication.h"

namespace mirvo {
namespace {

// The fault ends the program with its code as exit code, so that a script
// sees the failure; the text stays on the screen and goes to standard error.
[[noreturn]] void EndWithFault(const SingularMatrix& fault, RunProgress& progress) {
  const std::string text = MatrixFaultText(fault.code);
  progress.RunFault(text);
  EndProgram(fault.code, text);
}

}  // namespace

void WriteValue(TextOutput& out, float value) {
  out.WriteReal(value, 12, 6);
  out.WriteText("  ");
}

void RunReplications(SimModel& model, FileService& files, Clock& clock, RunProgress& progress) {
  ObtainJobSeries(model);
  try {
    PrepareJob(model, clock);
  } catch (const SingularMatrix& fault) {
    EndWithFault(fault, progress);
  }

  progress.RepetitionsStarting(model.N);
  TextWriter values(files, ValueFileName);
  for (std::int32_t rep = 1; rep <= model.N; ++rep) {
    float v = 0;
    try {
      v = RunRepetition(model, model.Work);
    } catch (const SingularMatrix& fault) {
      // The values of the repetitions before stay readable on disk.
      values.Flush();
      EndWithFault(fault, progress);
    }
    WriteValue(values, v);
    progress.RepetitionDone(rep);
  }
  progress.RepetitionsEnded();
  values.WriteLineEnd();
  values.Close();
  ReleaseJobSeries(model);
}

}  // namespace mirvo

// ReadJobFile on any bytes as a job file, the way Page 0 "3. Initialise
// Default Values" and Page 4 "2. Add a Job" read a hand-edited file.
#include <cstddef>
#include <cstdint>

#include "model/job_model.h"
#include "formats/job_file.h"
#include "run/job_admission.h"
#include "fuzz_platform.h"

using namespace mirvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NoKeys keys;
  FuzzPlatform p(keys);
  p.files.Put("FUZZ.IN", AsText(data, size));

  JobSpec& job = p.state.Job;
  const std::uint8_t code = ReadJobFile(p.files, "FUZZ", job);
  if (code != JobFileRead && code != JobFileMissing && code != JobFileBadFormat && code != JobFileBadPieceCount) {
    Finding("ReadJobFile gave a result code outside 0, 10, 11, 12");
  }
  if (job.JobName != "SIM") Finding("ReadJobFile changed the job name");
  // The pages look at the kind of every function of what was read, whatever
  // the values.
  for (int i = 1; i <= DriftGroupSize; ++i) {
    (void)DriftKindOf(job.UnRes(i));
    (void)DriftKindOf(job.Res(i));
  }
  if (code != JobFileRead) return 0;

  // What was read completely is saved again unchanged by the editor: the
  // written file must read back as the same job.
  WriteAndQueueJob(p.state, "BACK");
  JobSpec again;
  if (ReadJobFile(p.files, "BACK", again) != JobFileRead) Finding("a job written back does not read again");
  if (!(again == job)) Finding("a job written back reads as another job");
  return 0;
}

#pragma once

#include <cstdio>
#include <string>

#include "platform/files/clock.h"
#include "platform/files/file_service.h"
#include "engine/sim_model.h"
#include "cluster/shards.h"
#include "run/run_context.h"

namespace mirvo {

// A job made ready for its shards: the model loaded as for a run, and what
// every shard of it must agree with.
struct ShardedJob {
  std::string Name;
  ShardExpectation Expected;
};

// Loads the job file name + ".IN" into `model` as a run would and fills
// `job`. Empty when its shards can be computed or merged, else why not (the
// file cannot be read, the job cannot run, or it starts its generator from
// the clock, so that no two shards would draw from the same stream).
std::string LoadShardedJob(RunContext& context, const std::string& name, SimModel& model, ShardedJob& job);

// Whether the shard of `range` is on disk whole and belongs to the job:
// its sidecar reads, agrees with the job, and the values file has the size
// and checksum the sidecar gives. Empty when it does, else why not; the
// values' bytes go to `values` when it is given.
std::string CheckShardOnDisk(FileService& files, const ShardedJob& job, const RepRange& range,
                             std::string* values = nullptr);

// "mirvo run NAME --reps A-B": computes repetitions A to B of the job into
// ShardValuesName (through a temporary file renamed into place) and then
// writes its sidecar, so that a shard cut short leaves no file that looks
// finished. A shard that is on disk whole already is not computed again.
// Lines for the user go to `out`, problems to `err`, a progress bar to `err`
// when `errIsTerminal`. Gives 0 when the shard is there, 1 when it cannot be
// made; a fatal error ends the program as a run does.
int RunShard(const std::string& argument, const RepRange& range, FileService& files, Clock& clock, std::FILE* out,
             std::FILE* err, bool errIsTerminal, int threads = 0);

}  // namespace mirvo

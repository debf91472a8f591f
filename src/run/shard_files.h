#pragma once

#include <string>

#include "platform/files/file_service.h"
#include "cluster/shards.h"

namespace mirvo {

// Whether a shard is on disk whole and belongs where `expected` says: its
// sidecar `sidecarName` reads and agrees with `expected` and with the range
// `range` its name gives, and the values file `valuesName` has the size and
// checksum the sidecar gives. Empty when it does, else why not, naming the
// file; the values' bytes go to `values` when it is given.
// A sidecar of a range of a table's cell carries a checksum of its own
// (SealJson), which must match; one of mirvo run's shards has none.
enum class SidecarSeal { None, Required };

std::string CheckShardFiles(FileService& files, const std::string& sidecarName, const std::string& valuesName,
                            const RepRange& range, const ShardExpectation& expected, std::string* values = nullptr,
                            SidecarSeal seal = SidecarSeal::None);

}  // namespace mirvo

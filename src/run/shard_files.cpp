#include "run/shard_files.h"

#include "platform/checksum.h"
#include "platform/files/text_files.h"

namespace mirvo {
namespace {

// The file's name in double quotes, as the messages name files.
std::string Quoted(const std::string& name) {
  std::string quoted(1, '"');
  quoted += name;
  quoted += '"';
  return quoted;
}

}  // namespace

std::string CheckShardFiles(FileService& files, const std::string& sidecarName, const std::string& valuesName,
                            const RepRange& range, const ShardExpectation& expected, std::string* values,
                            SidecarSeal seal) {
  std::string sidecar;
  std::string reason;
  if (!ReadWholeFile(files, sidecarName, sidecar, reason, LargestSidecar)) {
    return Quoted(sidecarName) + " cannot be read: " + reason;
  }
  if (seal == SidecarSeal::Required && CheckSeal(sidecar) != SealState::Matches) {
    return Quoted(sidecarName) + " does not match its checksum (damaged, or of an older program)";
  }
  ShardRecord record;
  std::string problem = ParseShardSidecar(sidecar, record);
  if (problem.empty()) problem = ShardMismatch(record, range, expected);
  if (!problem.empty()) return Quoted(sidecarName) + ": " + problem;
  std::string bytes;
  if (!ReadWholeFile(files, valuesName, bytes, reason)) return Quoted(valuesName) + " cannot be read: " + reason;
  const std::string checksum = ChecksumText(Fnv1a64(bytes));
  if (bytes.size() != record.ValueBytes || checksum != record.ValuesChecksum) {
    return Quoted(valuesName) + ": its bytes are not those its sidecar describes (" + std::to_string(bytes.size()) +
           " bytes, " + checksum + "; the sidecar gives " + std::to_string(record.ValueBytes) + " bytes, " +
           record.ValuesChecksum + ")";
  }
  if (values != nullptr) *values = std::move(bytes);
  return {};
}

}  // namespace mirvo

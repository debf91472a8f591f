#include "support/kept_files.h"

#include <filesystem>

#include "engine/replication_loop.h"
#include "run/queue_pass.h"

namespace mirvo {

std::map<std::string, std::string> KeptFiles(const testing::TempDir& dir, const std::set<std::string>& alsoLeftOut) {
  std::map<std::string, std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name == ValueFileName || name == RunLockFileName || alsoLeftOut.count(name) != 0) continue;
    kept[name] = entry.is_regular_file() ? testing::ReadFileBytes(entry.path().string()) : std::string("<directory>");
  }
  return kept;
}

std::map<std::string, std::string> KeptFiles(const MemoryFiles& files) {
  std::map<std::string, std::string> kept;
  for (const std::string& name : files.Names()) {
    if (name != ValueFileName) kept[name] = files.Contents(name);
  }
  return kept;
}

}  // namespace mirvo

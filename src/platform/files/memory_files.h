#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/files/file_service.h"

namespace mirvo {

// The files of a directory held in memory, for tests. Failures that a real
// disk produces only with effort can be injected: a name that cannot be
// created or opened, a file whose writes fail after a number of bytes, and
// the free space reported.
class MemoryFiles : public FileService {
 public:
  std::unique_ptr<InputFile> OpenForReading(const std::string& name, std::string* reason = nullptr) override;
  std::unique_ptr<OutputFile> CreateForWriting(const std::string& name, std::string* reason = nullptr) override;
  bool Remove(const std::string& name, std::string* reason = nullptr) override;
  bool Rename(const std::string& from, const std::string& to, std::string* reason = nullptr) override;
  std::int64_t FreeSpace() override { return freeSpace_; }

  // Direct access for the test that prepares or inspects the directory.
  void Put(const std::string& name, std::string contents);
  bool Exists(const std::string& name) const { return files_.count(name) != 0; }
  // The bytes written so far (also while the file is still open); throws
  // std::out_of_range for a missing file.
  const std::string& Contents(const std::string& name) const { return *files_.at(name); }

  // Injected failures. The reason is what the service reports.
  void FailCreate(const std::string& name, std::string reason = "Permission denied");
  void FailOpen(const std::string& name, std::string reason = "Permission denied");
  // Every file created under `name` from now on accepts `bytes` bytes in
  // all and then fails, keeping what fitted, like a full disk.
  void FailWritesAfter(const std::string& name, std::size_t bytes, std::string reason = "No space left on device");
  void SetFreeSpace(std::int64_t bytes) { freeSpace_ = bytes; }

  // How many Write calls reached the files; shows whether a writer buffers.
  std::size_t WriteCalls() const { return writeCalls_; }

 private:
  struct WriteLimit {
    std::size_t bytes;
    std::string reason;
  };
  std::string Resolve(const std::string& name) const;

  std::map<std::string, std::shared_ptr<std::string>> files_;
  std::map<std::string, std::string> failCreate_;
  std::map<std::string, std::string> failOpen_;
  std::map<std::string, WriteLimit> writeLimits_;
  std::int64_t freeSpace_ = std::int64_t{1} << 40;
  std::size_t writeCalls_ = 0;

  friend class MemoryOutputFile;
};

}  // namespace mirvo

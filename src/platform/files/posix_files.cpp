#include "platform/files/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/files/file_names.h"

namespace mirvo {
namespace {

std::string SystemReason(int error) { return std::strerror(error); }

void SetReason(std::string* reason, int error) {
  if (reason != nullptr) *reason = SystemReason(error);
}

// Reads through a buffer of its own, so that taking a byte costs no system
// call.
class PosixInputFile : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd), buffer_(BufferSize) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  int Get() override {
    if (!Fill()) return -1;
    return static_cast<unsigned char>(buffer_[position_++]);
  }
  int Peek() override {
    if (!Fill()) return -1;
    return static_cast<unsigned char>(buffer_[position_]);
  }
  bool Failed() const override { return failed_; }
  std::string Error() const override { return error_; }

 private:
  static constexpr std::size_t BufferSize = 1 << 16;

  bool Fill() {
    if (position_ < filled_) return true;
    if (atEnd_ || failed_) return false;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got > 0) {
        position_ = 0;
        filled_ = static_cast<std::size_t>(got);
        return true;
      }
      if (got == 0) {
        atEnd_ = true;
        return false;
      }
      if (errno != EINTR) {
        failed_ = true;
        error_ = SystemReason(errno);
        return false;
      }
    }
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
  std::string error_;
};

// Writes go straight to the system; the text layer above buffers.
class PosixOutputFile : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  bool Write(std::string_view bytes) override {
    if (fd_ < 0) return Fail(EBADF);
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return Fail(errno);
      }
      // A write that takes nothing would loop for ever; a full device is
      // the usual cause.
      if (put == 0) return Fail(ENOSPC);
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }
  bool Flush() override { return fd_ >= 0 || Fail(EBADF); }
  bool Sync() override {
    if (fd_ < 0) return Fail(EBADF);
    while (::fsync(fd_) != 0) {
      if (errno == EINTR) continue;
      // A pipe or terminal holds nothing to put on a device.
      if (errno == EINVAL || errno == EROFS) return true;
      return Fail(errno);
    }
    return true;
  }
  bool Close() override {
    if (fd_ < 0) return Fail(EBADF);
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 || Fail(errno);
  }
  std::string Error() const override { return error_; }

 private:
  bool Fail(int error) {
    error_ = SystemReason(error);
    return false;
  }

  int fd_;
  std::string error_;
};

}  // namespace

PosixFiles::PosixFiles(std::string directory) : directory_(std::move(directory)) {}

std::string PosixFiles::PathOf(const std::string& name) const {
  if (directory_.empty() || directory_ == "." || (!name.empty() && name.front() == '/')) return name;
  return directory_ + "/" + name;
}

std::string FindNameIgnoringCase(const std::string& directory, const std::string& name) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate(entry->d_name);
    if (EqualIgnoringCase(candidate, name) && (found.empty() || candidate < found)) found = candidate;
  }
  ::closedir(dir);
  return found;
}

std::unique_ptr<InputFile> PosixFiles::OpenForReading(const std::string& name, std::string* reason) {
  std::string path = PathOf(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // Users type "sim" for a job saved as "SIM": look for the name in the
    // same directory without regard to case.
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string match = FindNameIgnoringCase(dir, base);
    if (!match.empty()) {
      path = slash == std::string::npos ? match : path.substr(0, slash + 1) + match;
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } else {
      errno = ENOENT;
    }
  }
  if (fd < 0) {
    SetReason(reason, errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    SetReason(reason, EISDIR);
    return nullptr;
  }
  return std::make_unique<PosixInputFile>(fd);
}

std::unique_ptr<OutputFile> PosixFiles::CreateForWriting(const std::string& name, std::string* reason) {
  const int fd = ::open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetReason(reason, errno);
    return nullptr;
  }
  return std::make_unique<PosixOutputFile>(fd);
}

bool PosixFiles::Remove(const std::string& name, std::string* reason) {
  if (::unlink(PathOf(name).c_str()) == 0) return true;
  SetReason(reason, errno);
  return false;
}

bool PosixFiles::Rename(const std::string& from, const std::string& to, std::string* reason) {
  if (std::rename(PathOf(from).c_str(), PathOf(to).c_str()) == 0) return true;
  SetReason(reason, errno);
  return false;
}

std::int64_t PosixFiles::FreeSpace() {
  struct statvfs info {};
  if (::statvfs(directory_.empty() ? "." : directory_.c_str(), &info) != 0) return -1;
  const unsigned long long blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  const unsigned long long blocks = info.f_bavail;
  constexpr auto limit = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
  if (blockSize != 0 && blocks > limit / blockSize) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(blocks * blockSize);
}

}  // namespace mirvo

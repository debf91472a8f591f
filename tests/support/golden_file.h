#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace mirvo::testing {

// Path of a file under tests/golden/.
std::string GoldenPath(const std::string& relative);

// The file's bytes; fails the test (and gives "") when it is missing.
std::string ReadGolden(const std::string& relative);

// Compares `actual` byte for byte with tests/golden/<relative>. With
// MIRVO_UPDATE_GOLDEN=1 the file is rewritten instead, to be reviewed in the
// diff; a missing golden file fails, it is never created silently. On a
// mismatch the message names the first differing line of both.
::testing::AssertionResult MatchesGolden(const std::string& relative, const std::string& actual);

// The contents with line `line` (1-based, lines split at "\n") replaced by
// "<masked>", for files whose date line depends on the clock.
std::string MaskLine(const std::string& contents, int line);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A fresh temporary directory that is the current one while the object
// lives, for commands that work in the current directory; the old one is
// current again afterwards.
class WorkingTempDir {
 public:
  WorkingTempDir();
  ~WorkingTempDir();
  WorkingTempDir(const WorkingTempDir&) = delete;
  WorkingTempDir& operator=(const WorkingTempDir&) = delete;
  const std::string& Path() const { return dir_.Path(); }

 private:
  std::string old_;
  TempDir dir_;
};

// The file's bytes; nothing when it cannot be opened.
std::optional<std::string> ReadFileIfAny(const std::string& path);
// The file's bytes; "" when it cannot be opened.
std::string ReadFileBytes(const std::string& path);
// Creates or overwrites the file; false when not every byte was written.
bool WriteFileBytes(const std::string& path, const std::string& contents);

}  // namespace mirvo::testing

#include "support/golden_file.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace mirvo::testing {
namespace {

std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start <= s.size()) {
    const auto end = s.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    lines.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Visible(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string GoldenPath(const std::string& relative) { return std::string(MIRVO_TEST_DIR) + "/golden/" + relative; }

std::optional<std::string> ReadFileIfAny(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ReadFileBytes(const std::string& path) { return ReadFileIfAny(path).value_or(""); }

bool WriteFileBytes(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  out.close();
  return static_cast<bool>(out);
}

std::string ReadGolden(const std::string& relative) {
  const std::string path = GoldenPath(relative);
  if (!std::filesystem::exists(path)) {
    ADD_FAILURE() << "missing golden file " << path;
    return {};
  }
  return ReadFileBytes(path);
}

::testing::AssertionResult MatchesGolden(const std::string& relative, const std::string& actual) {
  const std::string path = GoldenPath(relative);
  const char* update = std::getenv("MIRVO_UPDATE_GOLDEN");
  if (!std::filesystem::exists(path)) {
    return ::testing::AssertionFailure() << "missing golden file " << path
                                         << " (create it on purpose, then run with MIRVO_UPDATE_GOLDEN=1)";
  }
  if (update != nullptr && std::string(update) == "1") {
    WriteFileBytes(path, actual);
    return ::testing::AssertionSuccess();
  }
  const std::string expected = ReadFileBytes(path);
  if (expected == actual) return ::testing::AssertionSuccess();
  const auto want = SplitLines(expected);
  const auto got = SplitLines(actual);
  for (std::size_t k = 0; k < std::max(want.size(), got.size()); ++k) {
    const std::string w = k < want.size() ? want[k] : "<no line>";
    const std::string g = k < got.size() ? got[k] : "<no line>";
    if (w != g) {
      return ::testing::AssertionFailure()
             << relative << " differs at line " << k + 1 << "\n  expected: |" << Visible(w) << "|\n    actual: |"
             << Visible(g) << "|\n(" << expected.size() << " bytes expected, " << actual.size() << " actual)";
    }
  }
  return ::testing::AssertionFailure() << relative << " differs";
}

std::string MaskLine(const std::string& contents, int line) {
  auto lines = SplitLines(contents);
  if (line >= 1 && static_cast<std::size_t>(line) <= lines.size()) {
    const bool cr = !lines[line - 1].empty() && lines[line - 1].back() == '\r';
    lines[line - 1] = cr ? "<masked>\r" : "<masked>";
  }
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    out += lines[k];
  }
  return out;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mirvo-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

WorkingTempDir::WorkingTempDir() : old_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir_.Path());
}

WorkingTempDir::~WorkingTempDir() {
  std::error_code ignored;
  std::filesystem::current_path(old_, ignored);
}

}  // namespace mirvo::testing

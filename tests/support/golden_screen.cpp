#include "support/golden_screen.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "support/golden_file.h"

namespace mirvo {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

std::filesystem::path GoldenPath(std::string_view folder, std::string_view name, std::string_view suffix) {
  return std::filesystem::path(MIRVO_TEST_DIR) / "golden" / std::string(folder) /
         (std::string(name) + std::string(suffix));
}

bool WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  return testing::WriteFileBytes(path.string(), text);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Reads the two snapshot files back into a grid; a reason when they are
// not in the expected shape.
std::optional<ScreenGrid> ParseSnapshot(const std::string& charsText, const std::string& colorsText,
                                        std::string& reason) {
  ScreenGrid grid;
  const std::vector<std::string> chars = SplitLines(charsText);
  const std::vector<std::string> colors = SplitLines(colorsText);
  if (chars.size() != ScreenRows) {
    reason = "the characters file has " + std::to_string(chars.size()) + " lines, not 25";
    return std::nullopt;
  }
  if (colors.size() != 2 * ScreenRows + 1 || !colors[ScreenRows].empty()) {
    reason = "the colours file is not 25 lines, a blank line and 25 lines";
    return std::nullopt;
  }
  for (int y = 0; y < ScreenRows; ++y) {
    const std::string& c = chars[static_cast<std::size_t>(y)];
    const std::string& f = colors[static_cast<std::size_t>(y)];
    const std::string& b = colors[static_cast<std::size_t>(y + ScreenRows + 1)];
    if (c.size() != ScreenColumns + 2 || c.front() != '|' || c.back() != '|' || f.size() != ScreenColumns ||
        b.size() != ScreenColumns) {
      reason = "row " + std::to_string(y + 1) + " of the snapshot is not 80 cells wide";
      return std::nullopt;
    }
    grid.chars[static_cast<std::size_t>(y)] = c.substr(1, ScreenColumns);
    grid.textColors[static_cast<std::size_t>(y)] = f;
    grid.backgrounds[static_cast<std::size_t>(y)] = b;
  }
  return grid;
}

std::string DescribeMismatch(const ScreenGrid& expected, const ScreenGrid& actual) {
  std::ostringstream out;
  bool first = true;
  for (int y = 0; y < ScreenRows; ++y) {
    const auto row = static_cast<std::size_t>(y);
    for (int x = 0; x < ScreenColumns && first; ++x) {
      const auto col = static_cast<std::size_t>(x);
      if (expected.chars[row][col] != actual.chars[row][col] ||
          expected.textColors[row][col] != actual.textColors[row][col] ||
          expected.backgrounds[row][col] != actual.backgrounds[row][col]) {
        out << "first difference at column " << x + 1 << ", row " << y + 1 << ": expected '" << expected.chars[row][col]
            << "' colour " << expected.textColors[row][col] << " on " << expected.backgrounds[row][col] << ", got '"
            << actual.chars[row][col] << "' colour " << actual.textColors[row][col] << " on "
            << actual.backgrounds[row][col] << "\n";
        first = false;
      }
    }
  }
  auto rows = [&](const char* what, const std::array<std::string, ScreenRows>& e,
                  const std::array<std::string, ScreenRows>& a) {
    for (int y = 0; y < ScreenRows; ++y) {
      const auto row = static_cast<std::size_t>(y);
      if (e[row] == a[row]) continue;
      out << what << " row " << (y + 1 < 10 ? " " : "") << y + 1 << " expected |" << e[row] << "|\n"
          << what << " row " << (y + 1 < 10 ? " " : "") << y + 1 << "   actual |" << a[row] << "|\n";
    }
  };
  rows("chars     ", expected.chars, actual.chars);
  rows("text col. ", expected.textColors, actual.textColors);
  rows("background", expected.backgrounds, actual.backgrounds);
  return out.str();
}

}  // namespace

ScreenGrid::ScreenGrid() {
  for (auto& row : chars) row.assign(ScreenColumns, ' ');
  for (auto& row : textColors) row.assign(ScreenColumns, '7');
  for (auto& row : backgrounds) row.assign(ScreenColumns, '0');
}

ScreenGrid GridOf(const TextScreen& screen) {
  ScreenGrid grid;
  for (int y = 1; y <= ScreenRows; ++y) {
    for (int x = 1; x <= ScreenColumns; ++x) {
      const ScreenCell& cell = screen.Cell(x, y);
      const auto row = static_cast<std::size_t>(y - 1);
      const auto col = static_cast<std::size_t>(x - 1);
      grid.chars[row][col] = ShownCharacter(cell.ch);
      grid.textColors[row][col] = HexDigits[cell.textColor & 15];
      grid.backgrounds[row][col] = HexDigits[cell.background & 7];
    }
  }
  return grid;
}

std::string RowFrom(const ScreenGrid& grid, int y, int x) {
  return grid.chars[static_cast<std::size_t>(y - 1)].substr(static_cast<std::size_t>(x - 1));
}

std::string TextRow(const TextScreen& screen, int y) { return RowFrom(GridOf(screen), y); }

bool RowStartsWith(const TextScreen& screen, int y, const std::string& text) {
  return TextRow(screen, y).compare(0, text.size(), text) == 0;
}

std::string MessageLine(const TextScreen& screen) {
  const std::string row = TextRow(screen, 2);
  const auto first = row.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return row.substr(first, row.find_last_not_of(' ') - first + 1);
}

std::string CharsFileText(const ScreenGrid& grid) {
  std::string text;
  for (const std::string& row : grid.chars) text += "|" + row + "|\n";
  return text;
}

std::string ColorsFileText(const ScreenGrid& grid) {
  std::string text;
  for (const std::string& row : grid.textColors) text += row + "\n";
  text += "\n";
  for (const std::string& row : grid.backgrounds) text += row + "\n";
  return text;
}

::testing::AssertionResult ScreenMatchesGolden(const ScreenGrid& actual, std::string_view folder,
                                               std::string_view name) {
  const auto charsPath = GoldenPath(folder, name, ".chars.txt");
  const auto colorsPath = GoldenPath(folder, name, ".colors.txt");
  const char* update = std::getenv("MIRVO_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    if (!WriteWholeFile(charsPath, CharsFileText(actual)) || !WriteWholeFile(colorsPath, ColorsFileText(actual))) {
      return ::testing::AssertionFailure() << "could not write the snapshot " << charsPath;
    }
    return ::testing::AssertionSuccess();
  }
  const auto charsText = testing::ReadFileIfAny(charsPath.string());
  const auto colorsText = testing::ReadFileIfAny(colorsPath.string());
  if (!charsText || !colorsText) {
    return ::testing::AssertionFailure() << "no snapshot " << charsPath << " / " << colorsPath
                                         << " (run with MIRVO_UPDATE_GOLDEN=1 to create it, then review it)\n"
                                         << "actual screen:\n"
                                         << CharsFileText(actual);
  }
  std::string reason;
  const auto expected = ParseSnapshot(*charsText, *colorsText, reason);
  if (!expected) return ::testing::AssertionFailure() << "snapshot " << charsPath << ": " << reason;
  if (*expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "screen differs from snapshot " << folder << "/" << name << "\n"
                                       << DescribeMismatch(*expected, actual);
}

std::optional<ScreenGrid> ReadGolden(std::string_view folder, std::string_view name) {
  const auto charsText = testing::ReadFileIfAny(GoldenPath(folder, name, ".chars.txt").string());
  const auto colorsText = testing::ReadFileIfAny(GoldenPath(folder, name, ".colors.txt").string());
  if (!charsText || !colorsText) return std::nullopt;
  std::string reason;
  return ParseSnapshot(*charsText, *colorsText, reason);
}

}  // namespace mirvo

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/screen/text_screen.h"

namespace mirvo {

// The whole 80 x 25 screen as three grids of text: the characters as a
// terminal shows them, the text colours as hex digits 0-F and the
// backgrounds as digits 0-7. Unit tests take it from a TextScreen, the
// terminal tests from a tmux capture, so both compare against one format.
struct ScreenGrid {
  std::array<std::string, ScreenRows> chars;
  std::array<std::string, ScreenRows> textColors;
  std::array<std::string, ScreenRows> backgrounds;
  ScreenGrid();
  friend bool operator==(const ScreenGrid&, const ScreenGrid&) = default;
};

ScreenGrid GridOf(const TextScreen& screen);

// Row y (1-based) of a grid's characters from column x (1-based) on.
std::string RowFrom(const ScreenGrid& grid, int y, int x = 1);
// Row y (1-based) of the screen as the grid shows it, 80 characters.
std::string TextRow(const TextScreen& screen, int y);
bool RowStartsWith(const TextScreen& screen, int y, const std::string& text);
// The text on the message line (row 2) without the blanks around it.
std::string MessageLine(const TextScreen& screen);

// The snapshot files' contents: <case>.chars.txt holds 25 lines framed as
// |...|; <case>.colors.txt the text colour grid, a blank line and the
// background grid.
std::string CharsFileText(const ScreenGrid& grid);
std::string ColorsFileText(const ScreenGrid& grid);

// Compares against tests/golden/<folder>/<name>.chars.txt and .colors.txt.
// A missing or unreadable snapshot fails. With MIRVO_UPDATE_GOLDEN=1 in the
// environment the snapshot is rewritten instead (review the diff).
::testing::AssertionResult ScreenMatchesGolden(const ScreenGrid& actual, std::string_view folder,
                                               std::string_view name);

// The snapshot tests/golden/<folder>/<name> as a grid; nothing when it is
// missing or unreadable.
std::optional<ScreenGrid> ReadGolden(std::string_view folder, std::string_view name);

}  // namespace mirvo

#define EXPECT_SCREEN_GOLDEN(screen, folder, name) \
  EXPECT_TRUE(::mirvo::ScreenMatchesGolden(::mirvo::GridOf(screen), folder, name))

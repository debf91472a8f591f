#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mirvo {

struct ProgramState;
class TextScreen;

inline constexpr std::string_view VersionLine = "Version 1.4 - 18 April 1997";
inline constexpr int WelcomeBoxWidth = 50;

// The version line stands centred in the welcome box: the integer part of
// (box width - text length) / 2.
constexpr int VersionColumn(std::string_view text) { return (WelcomeBoxWidth - static_cast<int>(text.size())) / 2; }

// The four lines under the welcome and leave boxes, at column 4 of rows 22
// to 25; each ends before column 80, so the last one does not scroll.
inline constexpr std::array<std::string_view, 4> CreditLines = {
    "Mirvo - Monte Carlo distributions of trace-type cointegration statistics",
    "Free software under the MIT licence: see the file LICENSE.",
    "Documentation: \"?\" on every page, the help file Mirvo.Hlp and README.md.",
    "To report a problem, please open an issue in the project's issue tracker.",
};

// The welcome screen, shown once at start: waits for one key, read straight
// from the keyboard into LastKey, then SetDefaults.
void WelcomeScreen(ProgramState& state);

// Page 0, the main menu. Clears LeaveMainMenu on entry and returns once it
// is set: by "1. Start simulations" on Page 4, or by the leave screen.
void MainMenu(ProgramState& state);

// Asks whether to leave: "0" clears QuitProgram and LeaveMainMenu (back to
// Page 0), any other key sets both.
void LeaveScreen(ProgramState& state);

// After a pass that ran jobs: announces the end of the run over what the run
// left on the screen, then lists the DoneList's result files, a key press
// after each.
void QueueDoneScreen(ProgramState& state);

}  // namespace mirvo

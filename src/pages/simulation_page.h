#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mirvo {

struct ProgramState;
struct JobList;
class TextScreen;

// The queue list in a window of 34 columns by 20 rows at whole-screen
// (x, y): entries two per row, left to right, as " 1. NAME.EXT"; "The Queue
// is EMPTY !" when there are none. Entries are written in the current text
// colour. Afterwards the whole screen is current with background 0.
void ShowQueue(TextScreen& screen, std::uint8_t x, std::uint8_t y, const JobList& queue, std::string_view extension,
               std::uint8_t background);

// Page 4, "Page 4  *  Simulation": shows the JobQueue, adds a job whose
// file reads and would run, deletes a job by its number, and on "1. Start
// simulations" with a non-empty queue sets LeaveMainMenu and clears
// QuitProgram and the screen. Returns on "0" too.
void SimulationPage(ProgramState& state);

}  // namespace mirvo

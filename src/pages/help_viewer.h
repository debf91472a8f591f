#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mirvo {

struct ProgramState;
class InputFile;

inline constexpr const char* HelpFileName = "Mirvo.Hlp";

// The help file's index: line 28 + p holds the first and the last file line
// of the section of help page p = 1..HelpPageCount.
inline constexpr int HelpIndexBase = 28;
inline constexpr std::uint8_t HelpPageCount = 6;

// The help box shows this many file lines at a time.
inline constexpr int HelpBoxLines = 17;

// "Mirvo.Hlp" opened for reading: from the current directory (any letter
// case), else from each of state.HelpDirectories in turn. Null when none has
// it; `openedName` then stays as it was, else it receives the name opened.
std::unique_ptr<InputFile> OpenHelpFile(ProgramState& state, std::string* openedName = nullptr);

// The top line after one key of the viewer (Up, Down, PgUp, PgDn; any other
// key keeps it), for a section of lines first..last.
std::uint16_t ScrollHelp(std::uint8_t key, std::uint16_t top, std::uint16_t first, std::uint16_t last);

// Shows help page 1..6 until "0" is pressed. Without a help file, message 21
// and an immediate return; the caller draws its page again either way.
void ShowHelpPage(ProgramState& state, std::uint8_t page);

// The blue help box with file lines top .. at most top + 16, none after
// `last`; the caller's window, colours and cursor are kept. A help file that
// has gone since the viewer started ends the program as a file failure.
void ShowHelpLines(ProgramState& state, std::uint16_t top, std::uint16_t last);

}  // namespace mirvo

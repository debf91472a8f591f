#pragma once

#include <cstdint>
#include <string>

namespace mirvo {

struct ProgramState;

// How a message is shown (see ShowMessage).
enum class MessageKind : std::uint8_t { Plain, Warning, Wait, Fatal };

// Codes 1..MessageLast select a text of the table; 0 clears the line.
inline constexpr std::uint8_t MessageLast = 22;

// The text of a message code as it stands on the line (without the blanks
// around it and without the key request of the wait kind). Code 14 ends in
// the queue capacity. Empty for code 0.
std::string MessageText(std::uint8_t code);
MessageKind MessageKindOf(std::uint8_t code);

// Writes the message on screen row 2, white on red, and sets
// state.InputAccepted: true for 0 and for the warning, false otherwise. A
// wait-kind message waits for one key read straight from the keyboard (so
// Alt+X does not end the program there) and then clears the line again; the
// fatal kind waits for a key and ends the program with exit code 0. The
// caller's window, colours and cursor are kept.
void ShowMessage(ProgramState& state, std::uint8_t code);

// Shows the message for a failed read of a job file, by ReadJobFile's
// result code: 12 for a file that cannot be opened, 13 for a bad format, 19
// for a bad line 2. Shows nothing for a file that read.
void ShowJobFileMessage(ProgramState& state, std::uint8_t readResult);

}  // namespace mirvo

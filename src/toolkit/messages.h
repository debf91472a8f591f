#pragma once

#include <cstdint>
#include <string>

namespace mirvo {

struct ScreenInput;

// How a message is shown (see ShowMessage).
enum class MessageKind : std::uint8_t { Plain, Warning, Wait, Fatal };

// The messages of the message line, by the number each shows ("ERROR 7:
// ..."); None clears the line. The number is the one users know, so a
// value is never renumbered.
enum class Message : std::uint8_t {
  None = 0,
  NotLetters = 1,
  NotDigits = 2,
  NotLettersOrDigits = 3,
  NotFOrR = 4,
  NotCLOrM = 5,  // shows the number 4 as well
  OutOfRange = 6,
  TTooSmall = 7,
  NonStatBelowUnResDrift = 8,
  ZeroFunction = 9,
  NoQuantiles = 10,
  NoFreeSpace = 11,
  FileMissing = 12,
  BadFormat = 13,
  QueueFull = 14,
  QueueEmpty = 15,
  TooManyVariables = 16,
  NoGraphics = 17,
  LinearDependent = 18,
  BadPieceCount = 19,
  SourceChanged = 20,
  HelpMissing = 21,
  NonStatTooLarge = 22,
};

// The highest message number.
inline constexpr std::uint8_t MessageLast = static_cast<std::uint8_t>(Message::NonStatTooLarge);

// The text of a message as it stands on the line (without the blanks
// around it and without the key request of the wait kind). QueueFull ends
// in the queue capacity. Empty for None.
std::string MessageText(Message message);
MessageKind MessageKindOf(Message message);

// Writes the message on screen row 2, white on red, and sets
// state.InputAccepted: true for None and for the warning, false otherwise. A
// wait-kind message waits for one key read straight from the keyboard (so
// Alt+X does not end the program there) and then clears the line again; the
// fatal kind waits for a key and ends the program with exit code 0. The
// caller's window, colours and cursor are kept.
void ShowMessage(ScreenInput& state, Message message);

// Shows the message for a failed read of a job file, by ReadJobFile's
// result code: FileMissing for a file that cannot be opened, BadFormat for
// a bad format, BadPieceCount for a bad line 2. Shows nothing for a file that read.
void ShowJobFileMessage(ScreenInput& state, std::uint8_t readResult);

}  // namespace mirvo

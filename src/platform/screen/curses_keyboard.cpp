/*
 * Turns terminal bytes into the key codes that ReadKey hands out one byte at a time. ReadKey
 * loops: it handles signals, lets WaitForInput add bytes to input_ when there are too few, and has
 * DecodeKey take one key off the front. The age of the bytes in inputArrived_ decides when a lone
 * Esc stops waiting for a sequence.
 */
#include "platform/screen/curses_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "platform/screen/curses_display.h"
#include "platform/screen/key_decoder.h"
#include "platform/terminal/program_end.h"
#include "platform/terminal/terminal_guard.h"

namespace mirvo {

namespace {

int MillisecondsSince(std::chrono::steady_clock::time_point then) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - then).count());
}

}  // namespace

CursesKeyboard::CursesKeyboard(CursesDisplay& display, TerminalGuard& guard)
    : display_(display), guard_(guard), escDelayMs_(EscDelayFrom(std::getenv("ESCDELAY"))) {}

void CursesKeyboard::ServiceSignals() {
  // Never throw into an unwind that is already under way.
  if (std::uncaught_exceptions() == 0) EndOnTerminationSignal();
  display_.FollowResize();
}

// Returns without new input after a signal or a time-out, so the caller must loop and look again.
// A timeoutMs of -1 waits without limit.
void CursesKeyboard::WaitForInput(int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {guard_.WakeDescriptor(), POLLIN, 0}};
  const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
  if (poll(fds, count, timeoutMs) < 0) {
    if (errno == EINTR) return;
    EndProgram(1, "mirvo: waiting for a key failed.");
  }
  // Unread wake bytes would make every later poll return at once.
  if (count == 2 && (fds[1].revents & POLLIN) != 0) guard_.DrainWake();
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      // Bytes that join a pending sequence do not restart its time-out.
      if (input_.empty()) inputArrived_ = std::chrono::steady_clock::now();
      input_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      EndProgram(1, "mirvo: the terminal's input has ended.");
    }
  }
}

std::uint8_t CursesKeyboard::ReadKey() {
  // The second half of an extended key goes out before any redraw or signal check.
  if (queuedCount_ > 0) {
    --queuedCount_;
    return queued_[1];
  }
  display_.Push();
  for (;;) {
    ServiceSignals();
    if (input_.empty()) {
      WaitForInput(-1);
      continue;
    }
    const DecodedKey decoded = DecodeKey(input_, MillisecondsSince(inputArrived_), escDelayMs_);
    if (decoded.status == DecodeStatus::NeedMore) {
      // At least 1, because a negative time-out would make poll wait for ever once the delay has
      // just run out.
      WaitForInput(std::max(1, escDelayMs_ - MillisecondsSince(inputArrived_)));
      continue;
    }
    input_.erase(0, decoded.consumed);
    // Bytes left behind the key get a full delay of their own.
    inputArrived_ = std::chrono::steady_clock::now();
    if (decoded.status == DecodeStatus::Ignored) continue;
    const KeyBytes& key = decoded.key;
    if (display_.TooSmall()) {
      // The notice promises that Alt+X ends the program; the screens where
      // Alt+X is an ordinary key (welcome, queue done) cannot be seen now.
      if (key.count == 2 && key.bytes[1] == ScanAltX) EndProgram(0);
      continue;
    }
    // An extended key is 0 and then its scan code: this call returns the 0, the next one
    // queued_[1].
    if (key.count == 2) {
      queued_ = key.bytes;
      queuedCount_ = 1;
    }
    return key.bytes[0];
  }
}

}  // namespace mirvo

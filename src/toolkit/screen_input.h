#pragma once

#include "platform/platform.h"

namespace mirvo {

// What the toolkit's fields, menus and messages act on: the platform, whose
// screen and keyboard they use, and whether the last input was accepted.
// The screen program's state (session/) is one.
struct ScreenInput {
  explicit ScreenInput(Platform p) : platform(p) {}

  Platform platform;
  bool InputAccepted = false;
};

}  // namespace mirvo

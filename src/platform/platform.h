#pragma once

namespace mirvo {

class TextScreen;
class Keyboard;
class FileService;
class Clock;
class GraphicsService;

// The platform services the screen program talks to; tests pass in-memory
// ones.
struct Platform {
  TextScreen& screen;
  Keyboard& keyboard;
  FileService& files;
  Clock& clock;
  GraphicsService* graphics = nullptr;  // null: no pixel graphics
};

}  // namespace mirvo

#include "support/scripted_keys.h"

namespace mirvo {

ScriptedKeys& ScriptedKeys::Type(std::string_view chars) {
  for (char c : chars) bytes_.push_back(static_cast<std::uint8_t>(c));
  return *this;
}

ScriptedKeys& ScriptedKeys::Press(std::uint8_t code) {
  if (code >= 128) {
    bytes_.push_back(0);
    bytes_.push_back(static_cast<std::uint8_t>(code - 128));
  } else {
    bytes_.push_back(code);
  }
  return *this;
}

ScriptedKeys& ScriptedKeys::Press(std::initializer_list<std::uint8_t> codes) {
  for (std::uint8_t code : codes) Press(code);
  return *this;
}

ScriptedKeys& ScriptedKeys::Byte(std::uint8_t byte) {
  bytes_.push_back(byte);
  return *this;
}

std::uint8_t ScriptedKeys::ReadKey() {
  if (bytes_.empty()) throw KeysRanOut();
  ++reads_;
  const std::uint8_t byte = bytes_.front();
  bytes_.pop_front();
  return byte;
}

}  // namespace mirvo

// The readers of the terminal's replies to the graphics queries (device
// attributes, kitty graphics, text area in pixels, sixel limit) on any bytes,
// and the MIRVO_GRAPHICS value on the same bytes up to the first zero.
// Replies arrive in pieces, so what the readers find in the first part of
// the bytes they must still find, unchanged, in all of them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/graphics_detect.h"
#include "fuzz_platform.h"

using namespace mirvo;

namespace {

void CheckArea(const std::optional<PixelArea>& area, const char* what) {
  if (area && (area->width <= 0 || area->height <= 0)) Finding(what);
}

void CheckMode(std::string_view replies) {
  const GraphicsMode outside = DecideGraphicsMode(replies, false);
  const GraphicsMode inside = DecideGraphicsMode(replies, true);
  if (inside == GraphicsMode::Kitty) Finding("kitty graphics chosen inside tmux");
  const bool kitty = RepliesShowKitty(replies);
  const bool sixel = RepliesShowSixel(replies);
  if ((outside == GraphicsMode::Kitty) != kitty) Finding("kitty chosen against the kitty reply");
  if (!kitty && (outside == GraphicsMode::Sixel) != sixel) Finding("sixel chosen against the attributes");
  if ((inside == GraphicsMode::Sixel) != sixel) Finding("sixel chosen against the attributes inside tmux");
  if (sixel && !RepliesComplete(replies)) Finding("sixel seen in an attributes reply that does not count as one");
  CheckArea(RepliesTextArea(replies), "a text area of no pixels");
  CheckArea(RepliesSixelLimit(replies), "a sixel limit of no pixels");
}

void CheckPrefix(std::string_view part, std::string_view all) {
  if (RepliesComplete(part) && !RepliesComplete(all)) Finding("more replies make them incomplete");
  if (RepliesShowSixel(part) && !RepliesShowSixel(all)) Finding("more replies lose the sixel attribute");
  if (RepliesShowKitty(part) && !RepliesShowKitty(all)) Finding("more replies lose the kitty answer");
  if (RepliesRefuseImage(part, KittyQueryId) && !RepliesRefuseImage(all, KittyQueryId)) {
    Finding("more replies lose a refusal");
  }
  const auto area = RepliesTextArea(part);
  if (area && RepliesTextArea(all) != area) Finding("more replies change the text area");
  const auto limit = RepliesSixelLimit(part);
  if (limit && RepliesSixelLimit(all) != limit) Finding("more replies change the sixel limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string replies = AsText(data, size);
  CheckMode(replies);
  for (int j = 1; j < 8; ++j) {
    const std::size_t split = size * static_cast<std::size_t>(j) / 8;
    CheckPrefix(std::string_view(replies).substr(0, split), replies);
  }

  // std::string's c_str() ends at the first zero byte as getenv's value would.
  const std::string value = replies.c_str();
  if (const auto mode = GraphicsOverride(value.c_str())) {
    const std::string_view name = GraphicsModeName(*mode);
    if (name.size() != value.size()) Finding("a graphics mode named by a value of another length");
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = value[i];
      const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower != name[i]) Finding("a graphics mode named by another value");
    }
  }
  return 0;
}

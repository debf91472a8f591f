// The key decoder on any terminal bytes and any time since they arrived.
// The first byte of the input is the time in milliseconds, the second the
// escape delay less one; the rest are the bytes. They are taken apart as the
// key reader does: a key at a time, and when the decoder waits for more, once
// again as if the delay had passed.
#include "platform/screen/key_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_platform.h"

using namespace mirvo;

namespace {

bool Same(const DecodedKey& a, const DecodedKey& b) {
  return a.status == b.status && a.consumed == b.consumed && a.key == b.key;
}

// What every decoded key press must be: one byte that is no zero (a zero
// opens an extended key) and no byte of 128 up other than the foreign
// character's code, or a zero and a scan code that is not zero.
void CheckKey(const KeyBytes& key) {
  if (key.count == 1) {
    if (key.bytes[0] == 0) Finding("an ordinary key with the byte 0 poses as an extended key");
    if (key.bytes[0] >= 0x80 && key.bytes[0] != ForeignCharacter) Finding("an ordinary key above ASCII");
  } else if (key.count == 2) {
    if (key.bytes[0] != 0) Finding("an extended key that does not start with 0");
    if (key.bytes[1] == 0) Finding("an extended key without a scan code");
  } else {
    Finding("a key of neither one nor two bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int elapsedMs = data[0];
  const int escDelayMs = data[1] + 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);

  while (!rest.empty()) {
    DecodedKey key = DecodeKey(rest, elapsedMs, escDelayMs);
    const DecodedKey late = DecodeKey(rest, escDelayMs, escDelayMs);
    if (late.status == DecodeStatus::NeedMore) Finding("the decoder still waits after the escape delay");
    if (key.status == DecodeStatus::NeedMore) {
      if (elapsedMs >= escDelayMs) Finding("the decoder waits although the delay has passed");
      key = late;
    } else if (!Same(key, late)) {
      // The time decides only whether an unfinished sequence is waited for.
      Finding("a finished sequence decodes differently once the delay has passed");
    }
    if (key.consumed == 0 || key.consumed > rest.size()) Finding("a key uses none or more than the bytes there are");
    if (key.status == DecodeStatus::Key) CheckKey(key.key);
    rest.remove_prefix(key.consumed);
  }
  return 0;
}

/*
 * Turns a palette image into one string of kitty graphics commands. EncodeKitty looks up each
 * pixel's colour, lays the channels out as raw bytes, has Base64 turn them into text and cuts that
 * text into escape sequences. Nothing is written to the terminal here and no state is kept, so the
 * caller must send the string whole and in order.
 */
#include "platform/graphics/kitty_encoder.h"

#include <cstdint>
#include <vector>

#include "platform/text_output.h"

namespace mirvo {
namespace {

constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters; a rest of one or two bytes is padded with '='. The single
// byte 255 gives "/w==".
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += Base64Digits[(v >> 18) & 63];
    out += Base64Digits[(v >> 12) & 63];
    out += Base64Digits[(v >> 6) & 63];
    out += Base64Digits[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += Base64Digits[(v >> 18) & 63];
    out += Base64Digits[(v >> 12) & 63];
    out += rest == 2 ? Base64Digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::string EncodeKitty(const PixelImage& image, KittyFormat format, KittyReplies replies, int imageId) {
  const bool alpha = format == KittyFormat::Rgba32;
  std::vector<std::uint8_t> data;
  data.reserve(image.pixels.size() * (alpha ? 4 : 3));
  for (const std::uint8_t c : image.pixels) {
    const Rgb rgb = image.ColorOf(c);
    data.push_back(rgb.r);
    data.push_back(rgb.g);
    data.push_back(rgb.b);
    if (alpha) data.push_back(255);
  }
  const std::string payload = Base64(data);

  std::string out;
  std::size_t at = 0;
  // The body runs once even for an empty payload, so a command with m=0 still goes out. A 640 x
  // 480 picture in Rgb24 has 921600 bytes, thus 1228800 characters, exactly 300 chunks; the >=
  // test marks the 300th as last.
  do {
    const std::size_t length = payload.size() - at < KittyChunkSize ? payload.size() - at : KittyChunkSize;
    const bool last = at + length >= payload.size();
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=" + FormatInt(static_cast<int>(format)) + ",s=" + FormatInt(image.width) +
             ",v=" + FormatInt(image.height) + (imageId != 0 ? ",i=" + FormatInt(imageId) : std::string()) +
             ",q=" + FormatInt(static_cast<int>(replies)) + ",";
    }
    out += last ? "m=0;" : "m=1;";
    out.append(payload, at, length);
    out += "\x1b\\";
    at += length;
  } while (at < payload.size());
  return out;
}

// Matches only KittyImageId: a picture sent under another imageId, or under 0, stays.
std::string KittyDeletePicture() { return "\x1b_Ga=d,d=I,i=" + FormatInt(KittyImageId) + ",q=2\x1b\\"; }

}  // namespace mirvo

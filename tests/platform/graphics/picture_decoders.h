/*
 * Turns encoded pictures back into data that tests can compare. DecodeSixel and DecodeKitty walk
 * their input from front to back and stop at the first problem, which they describe in the
 * result's error field, so a caller must check that field before using the rest. DecodeSixel
 * yields register numbers and KittyPicture holds raw colour bytes, assembled from the payloads of
 * its commands through DecodeBase64. SampleCanvas supplies the drawing that the encoder and
 * service tests feed in.
 */
#pragma once

// Readers for what the sixel and kitty encoders write, kept apart from the
// encoders so that a test decodes with rules of its own rather than the
// encoder's.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/canvas.h"

namespace mirvo::testing {

struct SixelPicture {
  std::string error;  // empty when the sequence was read to its end
  // The first parameter after the introducer; 0 if there are no parameters, and -1 if decoding
  // failed before reaching them.
  int aspectParameter = -1;
  int width = 0;
  int height = 0;
  // Indexed by register number, as percent is; an entry of percent means something only where this
  // is true.
  std::array<bool, 256> defined{};
  std::array<std::array<int, 3>, 256> percent{};  // red, green, blue of each register
  std::vector<int> registers;                     // per pixel, -1 where nothing was painted
  bool newLineAfterLastBand = false;

  // Does no range check: x and y must lie inside width and height, or the index points at another
  // pixel or past the end.
  int At(int x, int y) const { return registers[static_cast<std::size_t>(y * width + x)]; }
};

namespace detail {

// Reads numbers separated by semicolons and leaves i on the first character that belongs to
// neither. "1;1;640;480" gives four values, and an omitted number counts as 0, so ";5" gives 0 and
// 5.
inline std::vector<int> ReadNumbers(std::string_view s, std::size_t& i) {
  std::vector<int> values{0};
  bool any = false;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
    if (s[i] == ';') {
      values.push_back(0);
    } else {
      values.back() = values.back() * 10 + (s[i] - '0');
      any = true;
    }
    ++i;
  }
  // Nothing read at all gives an empty list, so callers can tell a missing number from a written
  // 0.
  if (!any && values.size() == 1) values.clear();
  return values;
}

}  // namespace detail

// Expects ESC P, parameters and 'q', then handles one command per turn of the loop until ESC \.
// Colours are painted in passes over a band of six rows: '$' goes back to its left edge for the
// next pass, '-' moves to the band below.
inline SixelPicture DecodeSixel(std::string_view s) {
  SixelPicture p;
  if (s.substr(0, 2) != "\x1bP") {
    p.error = "no DCS introducer";
    return p;
  }
  std::size_t i = 2;
  const std::vector<int> head = detail::ReadNumbers(s, i);
  if (i >= s.size() || s[i] != 'q') {
    p.error = "no 'q' after the DCS parameters";
    return p;
  }
  ++i;
  p.aspectParameter = head.empty() ? 0 : head[0];
  int x = 0;
  int band = 0;
  int color = 0;
  bool endedWithNewLine = false;
  // Paints one column of six pixels count times, lowest bit at the top: '~' - '?' is 63 and fills
  // all six, '@' - '?' is 1 and sets only the top one. In band 2 the rows are 12 to 17.
  auto paint = [&](int bits, int count) {
    for (int n = 0; n < count; ++n, ++x) {
      for (int r = 0; r < 6; ++r) {
        // A clear bit leaves the pixel as it is, which keeps what an earlier pass painted in
        // another colour; x still moves on.
        if (((bits >> r) & 1) == 0) continue;
        const int y = band * 6 + r;
        // Width and height are 0 until the raster attributes are read, so painting before them is
        // reported here too.
        if (x >= p.width || y >= p.height) {
          p.error = "sixel outside the raster at x " + std::to_string(x) + ", y " + std::to_string(y);
          return;
        }
        p.registers[static_cast<std::size_t>(y * p.width + x)] = color;
      }
    }
  };
  while (i < s.size() && p.error.empty()) {
    const char c = s[i];
    if (c == '\x1b') {
      if (s.substr(i, 2) != "\x1b\\") p.error = "ESC inside the data";
      // Set only if '-' came directly before the terminator, since the flag is cleared at the
      // start of every other command.
      p.newLineAfterLastBand = endedWithNewLine;
      if (p.error.empty() && i + 2 != s.size()) p.error = "bytes after the string terminator";
      return p;
    }
    endedWithNewLine = false;
    ++i;
    if (c == '"') {
      const std::vector<int> v = detail::ReadNumbers(s, i);
      if (v.size() != 4 || v[0] != 1 || v[1] != 1) {
        p.error = "raster attributes are not 1;1;width;height";
        return p;
      }
      p.width = v[2];
      p.height = v[3];
      // -1 marks a pixel as unpainted, so a gap in the picture cannot pass for register 0.
      p.registers.assign(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height), -1);
    } else if (c == '#') {
      const std::vector<int> v = detail::ReadNumbers(s, i);
      // Five numbers define a register (number, 2 for RGB, three percentages) and leave the
      // current one unchanged; a single number selects the register to paint with.
      if (v.size() == 5) {
        if (v[1] != 2 || v[0] > 255) {
          p.error = "colour definition not in RGB percent";
          return p;
        }
        p.defined[static_cast<std::size_t>(v[0])] = true;
        p.percent[static_cast<std::size_t>(v[0])] = {v[2], v[3], v[4]};
      } else if (v.size() == 1 && v[0] <= 255) {
        color = v[0];
        if (!p.defined[static_cast<std::size_t>(color)]) p.error = "register used before its definition";
      } else {
        p.error = "bad colour introducer";
      }
    } else if (c == '!') {
      const std::vector<int> v = detail::ReadNumbers(s, i);
      // The count must be followed by the character to repeat: "!5~" paints five full columns.
      // That character is consumed after painting.
      if (v.size() != 1 || i >= s.size() || s[i] < '?' || s[i] > '~') {
        p.error = "bad repeat";
        return p;
      }
      paint(s[i] - '?', v[0]);
      ++i;
    } else if (c == '$') {
      x = 0;
    } else if (c == '-') {
      x = 0;
      ++band;
      endedWithNewLine = true;
    } else if (c >= '?' && c <= '~') {
      paint(c - '?', 1);
    } else {
      p.error = std::string("unexpected byte ") + std::to_string(static_cast<unsigned char>(c));
    }
  }
  // The input ran out before ESC \. An error found earlier is kept, as it is the more precise one.
  if (p.error.empty()) p.error = "no string terminator";
  return p;
}

struct KittyCommand {
  std::string keys;
  std::string payload;
};

struct KittyPicture {
  std::string error;
  std::vector<KittyCommand> commands;
  std::string firstKeys;
  // Like width and height, taken from the first command's keys; -1 if the key is absent there, as
  // in a delete command.
  int format = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> data;  // the decoded pixel bytes
};

// Decodes four characters at a time into up to three bytes. "AQI=" gives the bytes 1 and 2. On bad
// input it sets error and returns what was decoded so far; on success it leaves error untouched.
inline std::vector<std::uint8_t> DecodeBase64(std::string_view text, std::string& error) {
  std::vector<std::uint8_t> out;
  if (text.size() % 4 != 0) {
    error = "base64 length not a multiple of 4";
    return out;
  }
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int pad = 0;
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Padding counts only in the last two places of the last group; anywhere else '=' falls
      // through and is rejected as a bad character.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
        // The shift happens for padding as well, so the real bits end up in the same positions as
        // in a full group.
        v <<= 6;
        continue;
      }
      const int d = value(c);
      if (d < 0 || pad > 0) {
        error = "bad base64 character";
        return out;
      }
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Finds a numeric value in a list such as "a=T,f=24": "f" gives 24 and a missing key gives -1.
// Asking for "a" here would make std::stoi throw, so letter values must be checked as text.
inline int KeyValue(std::string_view keys, std::string_view key) {
  std::size_t at = 0;
  while (at < keys.size()) {
    std::size_t end = keys.find(',', at);
    if (end == std::string_view::npos) end = keys.size();
    const std::string_view pair = keys.substr(at, end - at);
    // Requires '=' right after the key, so a longer key that merely begins the same way does not
    // match.
    if (pair.size() > key.size() && pair.substr(0, key.size()) == key && pair[key.size()] == '=') {
      return std::stoi(std::string(pair.substr(key.size() + 1)));
    }
    at = end + 1;
  }
  return -1;
}

inline KittyPicture DecodeKitty(std::string_view s) {
  KittyPicture p;
  std::string payload;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.substr(i, 3) != "\x1b_G") {
      p.error = "bytes outside a graphics command";
      return p;
    }
    const std::size_t end = s.find("\x1b\\", i);
    if (end == std::string_view::npos) {
      p.error = "command without terminator";
      return p;
    }
    const std::string_view body = s.substr(i + 3, end - i - 3);
    const std::size_t semicolon = body.find(';');
    KittyCommand command;
    // Without a semicolon the position is npos and substr takes the whole body, so a command
    // without payload is all keys.
    command.keys = std::string(body.substr(0, semicolon));
    if (semicolon != std::string_view::npos) command.payload = std::string(body.substr(semicolon + 1));
    payload += command.payload;
    p.commands.push_back(command);
    i = end + 2;
  }
  if (p.commands.empty()) {
    p.error = "no command";
    return p;
  }
  p.firstKeys = p.commands.front().keys;
  p.format = KeyValue(p.firstKeys, "f");
  p.width = KeyValue(p.firstKeys, "s");
  p.height = KeyValue(p.firstKeys, "v");
  // The payloads are joined before decoding, since the chunks carry one continuous base64 text.
  // The chunks' m keys are not checked here; that is left to the tests.
  p.data = DecodeBase64(payload, p.error);
  return p;
}

// A canvas that uses all sixteen colours, in stripes, lines, a disc and
// text, with detail at one-pixel scale.
inline Canvas SampleCanvas() {
  Canvas canvas;
  for (int c = 0; c < 16; ++c) {
    canvas.SetFillColor(c);
    // Sixteen stripes of 40 pixels fill the width of 640. Their lower ends step up by one row
    // each, from 479 to 464, so an error of a single row shows.
    canvas.Bar(c * 40, 300, c * 40 + 39, 479 - c);
  }
  canvas.SetColor(ColorRed);
  canvas.SetLineThickness(ThickWidth);
  canvas.Line(0, 0, 639, 299);
  canvas.SetLineThickness(NormWidth);
  canvas.SetColor(ColorLightBlue);
  canvas.SetFillColor(ColorGreen);
  canvas.PieSlice(320, 150, 40);
  canvas.SetColor(ColorWhite);
  canvas.OutTextXY(3, 5, "LinePiece No 1: (0.00, 1.00) -> (1.00, 1.00)");
  // Sets every second pixel of row 299, cycling through the colours: x = 0 gets 0, x = 2 gets 1, x
  // = 32 gets 0 again. Neighbouring pixels thus differ at the finest scale.
  for (int x = 0; x < CanvasWidth; x += 2) canvas.PutPixel(x, 299, (x / 2) % 16);
  return canvas;
}

}  // namespace mirvo::testing

#include "platform/screen/key_decoder.h"

#include <charconv>
#include <cstring>

namespace mirvo {

namespace {

constexpr std::uint8_t Esc = 0x1b;
// A control sequence longer than this is no key; it is dropped.
constexpr std::size_t LongestSequence = 32;

DecodedKey Ordinary(std::uint8_t byte, std::size_t consumed) {
  DecodedKey d;
  d.status = DecodeStatus::Key;
  d.consumed = consumed;
  d.key.bytes = {byte, 0};
  d.key.count = 1;
  return d;
}

DecodedKey Extended(std::uint8_t scan, std::size_t consumed) {
  DecodedKey d;
  d.status = DecodeStatus::Key;
  d.consumed = consumed;
  d.key.bytes = {0, scan};
  d.key.count = 2;
  return d;
}

DecodedKey Ignore(std::size_t consumed) {
  DecodedKey d;
  d.status = DecodeStatus::Ignored;
  d.consumed = consumed;
  return d;
}

DecodedKey NeedMore() { return DecodedKey{}; }

// Scan codes of Alt with a letter or digit, from the PC keyboard layout.
std::uint8_t AltScan(std::uint8_t c) {
  static constexpr char Rows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') {
    for (std::size_t i = 0; i < sizeof Rows - 1; ++i) {
      if (Rows[i] == static_cast<char>(c)) return static_cast<std::uint8_t>(16 + i);
    }
  }
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + (c - '1'));
  if (c == '0') return 129;
  return 0;
}

// F1..F10 have the scan codes 59..68, F11 and F12 133 and 134.
std::uint8_t FunctionKeyScan(int n) {
  if (n >= 1 && n <= 10) return static_cast<std::uint8_t>(58 + n);
  if (n == 11) return 133;
  if (n == 12) return 134;
  return 0;
}

// The cursor keys end in the same byte after ESC [ and after ESC O (normal
// and application mode): their scan code, or 0 for another final byte.
std::uint8_t CursorKeyScan(char final) {
  switch (final) {
    case 'A':
      return ScanUp;
    case 'B':
      return ScanDown;
    case 'C':
      return ScanRight;
    case 'D':
      return ScanLeft;
    case 'H':
      return ScanHome;
    case 'F':
      return ScanEnd;
    default:
      return 0;
  }
}

int FirstParameter(std::string_view params) {
  int value = 0;
  const auto end = params.find(';');
  const std::string_view first = params.substr(0, end);
  if (first.empty()) return 1;
  const auto result = std::from_chars(first.data(), first.data() + first.size(), value);
  if (result.ec != std::errc() || result.ptr != first.data() + first.size()) return -1;
  return value;
}

// ESC [ parameters final.
DecodedKey DecodeCsi(std::string_view input, bool timedOut) {
  if (input.size() >= 3 && input[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (input.size() < 4) return timedOut ? Ignore(input.size()) : NeedMore();
    if (input[3] >= 'A' && input[3] <= 'E') return Extended(FunctionKeyScan(input[3] - 'A' + 1), 4);
    return Ignore(4);
  }
  std::size_t i = 2;
  while (i < input.size() && static_cast<std::uint8_t>(input[i]) >= 0x20 &&
         static_cast<std::uint8_t>(input[i]) <= 0x3f) {
    ++i;
  }
  if (i >= input.size()) {
    if (input.size() > LongestSequence) return Ignore(input.size());
    if (!timedOut) return NeedMore();
    return input.size() == 2 ? Extended(26, 2) : Ignore(input.size());  // a lone ESC [ is Alt+[
  }
  const auto final = static_cast<std::uint8_t>(input[i]);
  const std::size_t length = i + 1;
  if (final < 0x40 || final > 0x7e) return Ignore(i);  // broken off by another byte
  const std::string_view params = input.substr(2, i - 2);
  // Replies to terminal queries and other private sequences start with one
  // of < = > ?; none of them is a key.
  if (!params.empty() && params[0] >= '<' && params[0] <= '?') return Ignore(length);
  if (const std::uint8_t scan = CursorKeyScan(static_cast<char>(final)); scan != 0) return Extended(scan, length);
  switch (final) {
    case 'Z':
      return Extended(15, length);  // Shift+Tab
    case 'P':
    case 'Q':
    case 'S':
      // Modified F1, F2, F4 (ESC [ 1 ; m P). F3's form ESC [ 1 ; m R is left
      // out: it cannot be told from a cursor position report.
      if (params.size() >= 2 && params.substr(0, 2) == "1;") {
        return Extended(FunctionKeyScan(final == 'S' ? 4 : final - 'P' + 1), length);
      }
      return Ignore(length);
    case '~': {
      switch (FirstParameter(params)) {
        case 1:
        case 7:
          return Extended(ScanHome, length);
        case 2:
          return Extended(ScanIns, length);
        case 3:
          return Extended(ScanDel, length);
        case 4:
        case 8:
          return Extended(ScanEnd, length);
        case 5:
          return Extended(ScanPgUp, length);
        case 6:
          return Extended(ScanPgDn, length);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
          return Extended(FunctionKeyScan(FirstParameter(params) - 10), length);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
          return Extended(FunctionKeyScan(FirstParameter(params) - 11), length);
        case 23:
          return Extended(FunctionKeyScan(11), length);
        case 24:
          return Extended(FunctionKeyScan(12), length);
        default:
          return Ignore(length);
      }
    }
    default:
      return Ignore(length);
  }
}

// ESC O [modifier digits] final: cursor and keypad keys in application mode.
DecodedKey DecodeSs3(std::string_view input, bool timedOut) {
  std::size_t i = 2;
  while (i < input.size() && input[i] >= '0' && input[i] <= '9') ++i;
  if (i >= input.size()) {
    if (!timedOut) return NeedMore();
    return input.size() == 2 ? Extended(AltScan('o'), 2) : Ignore(input.size());  // a lone ESC O is Alt+O
  }
  const char final = input[i];
  const std::size_t length = i + 1;
  if (const std::uint8_t scan = CursorKeyScan(final); scan != 0) return Extended(scan, length);
  switch (final) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return Extended(FunctionKeyScan(final - 'P' + 1), length);
    case 'M':
      return Ordinary(13, length);
    case 'X':
      return Ordinary('=', length);
    default:
      break;
  }
  // The keypad's own keys in application mode: ESC O j .. y stand for * + , - . / 0 .. 9.
  if (final >= 'j' && final <= 'y') return Ordinary(static_cast<std::uint8_t>(final - 'j' + '*'), length);
  return Ignore(length);
}

// ESC P, ESC ], ESC ^ and ESC _ open a string (a terminal's reply) that
// runs to ESC \ or, for ESC ], to BEL as well.
DecodedKey DecodeStringSequence(std::string_view input, bool timedOut) {
  for (std::size_t i = 2; i < input.size(); ++i) {
    if (input[i] == '\a' && input[1] == ']') return Ignore(i + 1);
    if (input[i] == static_cast<char>(Esc) && i + 1 < input.size() && input[i + 1] == '\\') return Ignore(i + 2);
  }
  if (timedOut) {
    // A lone ESC P typed as Alt+P; a lone ESC ], ESC ^ or ESC _, which have
    // no Alt scan code, as the Esc key and then a key of its own.
    if (input.size() == 2) {
      const std::uint8_t scan = AltScan(static_cast<std::uint8_t>(input[1]));
      return scan != 0 ? Extended(scan, 2) : Ordinary(Esc, 1);
    }
    return Ignore(input.size());
  }
  return NeedMore();
}

DecodedKey DecodeEscape(std::string_view input, bool timedOut) {
  if (input.size() == 1) return timedOut ? Ordinary(Esc, 1) : NeedMore();
  const auto second = static_cast<std::uint8_t>(input[1]);
  switch (second) {
    case '[':
      return DecodeCsi(input, timedOut);
    case 'O':
      return DecodeSs3(input, timedOut);
    case 'P':
    case ']':
    case '^':
    case '_':
      return DecodeStringSequence(input, timedOut);
    default:
      break;
  }
  if (second == 'x' || second == 'X') return Extended(ScanAltX, 2);
  if (const std::uint8_t scan = AltScan(second); scan != 0) return Extended(scan, 2);
  // Esc followed by something else: the Esc key on its own; the next byte
  // is a key of its own.
  return Ordinary(Esc, 1);
}

// The length of the UTF-8 sequence that a lead byte opens, 0 when it
// opens none.
std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// xterm in a UTF-8 locale, with metaSendsEscape off (its default), sends
// Alt+x as the character 0xF8 with the meta bit, encoded in UTF-8: c3 b8
// ("\u00f8"), and Alt+Shift+X as c3 98. Other Alt letters stay foreign
// characters, as they are ordinary letters of other languages.
constexpr std::uint8_t Utf8Lead = 0xc3;
constexpr std::uint8_t Utf8AltX = 0xb8;
constexpr std::uint8_t Utf8AltShiftX = 0x98;

DecodedKey DecodeForeign(std::string_view input, bool timedOut) {
  const auto lead = static_cast<std::uint8_t>(input[0]);
  const std::size_t length = Utf8Length(lead);
  if (length == 0) return Ordinary(ForeignCharacter, 1);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= input.size()) return timedOut ? Ordinary(ForeignCharacter, 1) : NeedMore();
    if ((static_cast<std::uint8_t>(input[i]) & 0xc0) != 0x80) return Ordinary(ForeignCharacter, 1);
  }
  if (lead == Utf8Lead) {
    const auto second = static_cast<std::uint8_t>(input[1]);
    if (second == Utf8AltX || second == Utf8AltShiftX) return Extended(ScanAltX, 2);
  }
  return Ordinary(ForeignCharacter, length);
}

}  // namespace

int EscDelayFrom(const char* value) {
  if (value == nullptr || *value == '\0') return DefaultEscDelayMs;
  int ms = 0;
  const char* end = value + std::strlen(value);
  const auto result = std::from_chars(value, end, ms);
  if (result.ec != std::errc() || result.ptr != end || ms < 1 || ms > 10000) return DefaultEscDelayMs;
  return ms;
}

DecodedKey DecodeKey(std::string_view input, int elapsedMs, int escDelayMs) {
  if (input.empty()) return NeedMore();
  const bool timedOut = elapsedMs >= escDelayMs;
  const auto first = static_cast<std::uint8_t>(input[0]);
  if (first == Esc) return DecodeEscape(input, timedOut);
  if (first == 0) return Extended(3, 1);  // Ctrl+Space: a lone zero byte would pose as an extended key
  if (first == 127 || first == 8) return Ordinary(8, 1);
  if (first == '\r' || first == '\n') return Ordinary(13, 1);
  if (first < 0x80) return Ordinary(first, 1);
  if (first == 0xf8) return Extended(ScanAltX, 1);  // x with the meta bit
  return DecodeForeign(input, timedOut);
}

}  // namespace mirvo

#include "toolkit/field_input.h"

#include <algorithm>
#include <string_view>

#include "platform/screen/text_screen.h"
#include "platform/terminal/program_end.h"
#include "model/job_model.h"
#include "toolkit/messages.h"
#include "toolkit/screen_input.h"
#include "toolkit/screen_toolkit.h"

namespace mirvo {

namespace {

bool IsDigit(std::uint8_t key) { return key >= '0' && key <= '9'; }
bool IsLetter(std::uint8_t key) { return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z'); }

// Numbers typed into a field are at most a few digits long; a longer text
// saturates here so that the range check refuses it instead of overflowing.
constexpr std::int64_t NumberCeiling = 1'000'000'000'000;

std::int64_t ReadDecimalInteger(std::string_view text) {
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  std::int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    n = std::min(n * 10 + (text[i] - '0'), NumberCeiling);
  return negative ? -n : n;
}

// How the field shows its text (before blanking to maxLen).
std::string ShownText(FieldKind kind, const std::string& text) {
  switch (kind) {
    case FieldKind::FixedRandomField:
      if (text == "0") return "Randomized";
      if (text == "1") return "Fixed     ";
      return "";
    case FieldKind::DriftKindField:
      if (text.size() == 1 && text[0] >= '0' && text[0] <= '3') {
        static constexpr std::string_view Kinds[] = {"???     ", "Constant", "Linear  ", "Mixed   "};
        return std::string(Kinds[text[0] - '0']);
      }
      return "";
    case FieldKind::DecimalField: {
      // Sign, the units digit (held one above), ".", the decimals.
      std::string shown = text.substr(0, 1);
      if (text.size() >= 2) {
        shown += static_cast<char>(text[1] - 1);
        shown += '.';
        shown += text.substr(2);
      }
      return shown;
    }
    default:
      return text;
  }
}

void RedrawField(TextScreen& screen, std::uint8_t maxLen, FieldKind kind, const std::string& text) {
  // Writing the window's last cell would scroll a one-row window and wipe
  // the field, so nothing is written there, even for an oversized text.
  const std::size_t room = static_cast<std::size_t>(screen.WindowRight() - screen.WindowLeft());
  screen.GotoXY(1, 1);
  screen.WriteText(std::string(std::min<std::size_t>(maxLen, room), ' '));
  screen.GotoXY(1, 1);
  const std::string shown = ShownText(kind, text);
  screen.WriteText(std::string_view(shown).substr(0, room));
}

int ScreenColumnOf(FieldKind kind, std::size_t pos) {
  return static_cast<int>(kind == FieldKind::DecimalField && pos > 2 ? pos + 1 : pos);
}

// Puts c at pos: appended after the end, overwriting otherwise. At the
// position after a full field the last character is replaced, so the text
// never grows beyond maxLen.
void PutCharacter(std::string& text, std::size_t& pos, std::uint8_t maxLen, char c) {
  if (maxLen == 0) return;
  if (pos > text.size()) {
    if (text.size() < maxLen) {
      text.push_back(c);
      pos = text.size() + 1;
      return;
    }
    pos = text.size();
  }
  text[pos - 1] = c;
  ++pos;
}

}  // namespace

std::string KeyCodeName(std::uint8_t code) {
  switch (code) {
    case KeyBackspace:
      return "Backspace";
    case KeyEnter:
      return "Enter";
    case KeyEsc:
      return "Esc";
    case KeyAltX:
      return "Alt+X";
    case KeyHome:
      return "Home";
    case KeyUp:
      return "Up";
    case KeyPgUp:
      return "PgUp";
    case KeyLeft:
      return "Left";
    case KeyRight:
      return "Right";
    case KeyEnd:
      return "End";
    case KeyDown:
      return "Down";
    case KeyPgDn:
      return "PgDn";
    case KeyIns:
      return "Ins";
    case KeyDel:
      return "Del";
    default:
      break;
  }
  std::string name;
  if (code >= 32 && code < 127) {
    name += '\'';
    name += static_cast<char>(code);
    name += '\'';
  } else {
    name = "code ";
    name += FormatInt(code);
  }
  return name;
}

std::uint8_t ReadKeyCode(Keyboard& keyboard) {
  std::uint8_t code = keyboard.ReadKey();
  if (code == 0) code = ExtendedKey(keyboard.ReadKey());
  if (code == KeyAltX) EndProgram(0);
  return code;
}

std::uint8_t ReadKeyCode(ScreenInput& state) { return ReadKeyCode(state.platform.keyboard); }

std::uint8_t ReadWholeKey(Keyboard& keyboard) {
  const std::uint8_t key = keyboard.ReadKey();
  if (key == 0) keyboard.ReadKey();
  return key;
}

std::uint8_t ReadAnyKey(ScreenInput& state) {
  TextScreen& screen = state.platform.screen;
  screen.SetCursorShown(false);
  const std::uint8_t key = ReadWholeKey(state.platform.keyboard);
  screen.SetCursorShown(true);
  return key;
}

std::uint8_t ReadMenuChoice(ScreenInput& state, std::uint8_t maxItem) {
  TextScreen& screen = state.platform.screen;
  GotoXYColor(screen, 1, 25, LabelColor, EntryBackground);
  screen.WriteText(" >   ");
  screen.GotoXY(4, 25);
  for (;;) {
    const std::uint8_t key = ReadKeyCode(state);
    bool valid;
    if (maxItem < 255) {
      valid = (IsDigit(key) && key - '0' <= maxItem) || key == '?';
    } else {
      valid = key == '0' || key == KeyUp || key == KeyPgUp || key == KeyDown || key == KeyPgDn;
    }
    screen.WriteChar(static_cast<char>(key));
    screen.GotoXY(4, 25);
    if (valid) {
      screen.SetBackground(PageBackground);
      return key;
    }
  }
}

void EditField(ScreenInput& state, std::uint8_t maxLen, FieldKind kind, std::string& text) {
  TextScreen& screen = state.platform.screen;
  RedrawField(screen, maxLen, kind, text);
  std::size_t pos = kind == FieldKind::DecimalField ? 2 : 1;
  for (;;) {
    screen.GotoXY(ScreenColumnOf(kind, pos), 1);
    const std::uint8_t key = ReadKeyCode(state);
    switch (key) {
      case KeyBackspace:
        if (pos > 1) {
          --pos;
          text.erase(pos - 1, 1);
          RedrawField(screen, maxLen, kind, text);
        }
        continue;
      case KeyDel:
        if (pos <= text.size()) {
          text.erase(pos - 1, 1);
          RedrawField(screen, maxLen, kind, text);
        }
        continue;
      case KeyHome:
        pos = 1;
        continue;
      case KeyEnd:
        pos = text.size() + 1;
        continue;
      case KeyLeft:
        if (pos > 1) --pos;
        continue;
      case KeyRight:
        if (pos <= text.size()) ++pos;
        continue;
      case KeyUp:
      case KeyPgUp:
      case KeyDown:
      case KeyPgDn:
      case KeyIns:
        continue;
      case KeyEnter:
        RedrawField(screen, maxLen, kind, text);
        return;
      default:
        break;
    }
    switch (kind) {
      case FieldKind::DigitsField:
        if (IsDigit(key)) {
          PutCharacter(text, pos, maxLen, static_cast<char>(key));
        } else {
          ShowMessage(state, Message::NotDigits);
        }
        break;
      case FieldKind::NameField:
        if (IsDigit(key) || IsLetter(key)) {
          PutCharacter(text, pos, maxLen, static_cast<char>(key));
        } else {
          ShowMessage(state, Message::NotLettersOrDigits);
        }
        break;
      case FieldKind::FixedRandomField:
        if (key == '0' || key == 'r' || key == 'R') {
          text.assign(1, '0');
        } else if (key == '1' || key == 'f' || key == 'F') {
          text.assign(1, '1');
        } else {
          ShowMessage(state, Message::NotFOrR);
        }
        break;
      case FieldKind::DriftKindField:
        if (key == '1' || key == 'c' || key == 'C') {
          text.assign(1, '1');
        } else if (key == '2' || key == 'l' || key == 'L') {
          text.assign(1, '2');
        } else if (key == '3' || key == 'm' || key == 'M') {
          text.assign(1, '3');
        } else {
          ShowMessage(state, Message::NotCLOrM);
        }
        break;
      case FieldKind::DecimalField:
        if (pos == 1) {
          PutCharacter(text, pos, maxLen, key == '-' ? '-' : ' ');
        } else if (!IsDigit(key)) {
          ShowMessage(state, Message::NotDigits);
        } else if (pos == 2) {
          PutCharacter(text, pos, maxLen, static_cast<char>(key + 1));
        } else {
          PutCharacter(text, pos, maxLen, static_cast<char>(key));
        }
        break;
    }
    RedrawField(screen, maxLen, kind, text);
    if (pos > maxLen) pos = std::max<std::size_t>(maxLen, 1);
  }
}

std::string DecimalText(std::int32_t value) {
  const std::int64_t v = value;
  std::string text(1, v < 0 ? '-' : '+');
  text += FormatInt((v < 0 ? -v : v) + 100);
  return text;
}

std::int64_t DecimalValue(const std::string& text) {
  if (text.empty()) return 0;
  const bool negative = text[0] == '-';
  // Each character after the sign is one decimal place; the units digit
  // typed as 9 is held as ':' and so counts ten.
  std::int64_t n = 0;
  bool anyDigit = false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const int digit = text[i] >= '0' && text[i] <= ':' ? text[i] - '0' : 0;
    anyDigit = anyDigit || (text[i] >= '0' && text[i] <= ':');
    n = std::min(n * 10 + digit, NumberCeiling);
  }
  if (!anyDigit) return 0;
  n -= 100;
  return negative ? -n : n;
}

void EditNumber(ScreenInput& state, std::uint8_t maxLen, FieldKind kind, std::int32_t& value, std::int32_t min,
                std::int32_t max) {
  do {
    std::string text = kind == FieldKind::DecimalField ? DecimalText(value) : FormatInt(value);
    EditField(state, maxLen, kind, text);
    const std::int64_t n = kind == FieldKind::DecimalField ? DecimalValue(text) : ReadDecimalInteger(text);
    if (n < min || n > max) {
      ShowMessage(state, Message::OutOfRange);
    } else {
      ShowMessage(state, Message::None);
      value = static_cast<std::int32_t>(n);
    }
  } while (!state.InputAccepted);
}

void EditJobName(ScreenInput& state, std::uint8_t x, std::uint8_t y, std::string& name) {
  TextScreen& screen = state.platform.screen;
  OpenWindow(screen, x, y, 15, 1, EntryBackground);
  screen.ClearWindow();
  screen.GotoXY(2, 1);
  screen.WriteChar('>');
  screen.GotoXY(12, 1);
  screen.WriteText(".IN");
  OpenWindow(screen, static_cast<std::uint8_t>(x + 3), y, 9, 1, EntryBackground);
  std::string work = name;
  EditField(state, JobNameLength, FieldKind::NameField, work);
  if (!work.empty()) name = work;
}

void WriteDriftKind(TextScreen& screen, std::int32_t kind) {
  static constexpr std::string_view Kinds[] = {"???     ", "Constant", "Linear  ", "Mixed   "};
  screen.WriteText(Kinds[kind >= 0 && kind <= 3 ? kind : 0]);
}

void ShowDriftKind(TextScreen& screen, const DriftFunction& f, std::int32_t& kind) {
  kind = static_cast<std::int32_t>(DriftKindOf(f));
  WriteDriftKind(screen, kind);
}

}  // namespace mirvo

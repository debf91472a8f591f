#include "toolkit/field_input.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/job_model.h"
#include "toolkit/messages.h"
#include "support/golden_screen.h"
#include "support/memory_platform.h"

namespace mirvo {
namespace {

std::string KeyList(const std::vector<std::uint8_t>& keys) {
  std::string list;
  for (std::uint8_t k : keys) list += KeyCodeName(k) + " ";
  return list;
}

// A field box as the pages open it: green, one row, wider than the field.
void OpenFieldBox(TextScreen& screen, int maxLen) {
  ShowPageTitle(screen, "Fields");
  OpenWindow(screen, 20, 6, static_cast<std::uint8_t>(maxLen + 2), 1, 2);
  screen.SetTextColor(15);
  screen.ClearWindow();
}

// Records the cursor column at each key read, to check where the field
// puts the cursor.
class CursorKeys : public Keyboard {
 public:
  CursorKeys(const TextScreen& screen, ScriptedKeys& keys) : screen_(screen), keys_(keys) {}
  std::uint8_t ReadKey() override {
    if (!secondByte_) columns.push_back(screen_.WhereX());
    const std::uint8_t byte = keys_.ReadKey();
    secondByte_ = byte == 0 && !secondByte_;
    return byte;
  }
  std::vector<int> columns;

 private:
  const TextScreen& screen_;
  ScriptedKeys& keys_;
  bool secondByte_ = false;
};

TEST(ReadKeyCode, FoldsExtendedKeysIntoOneCode) {
  struct Row {
    std::vector<std::uint8_t> bytes;
    std::uint8_t code;
  } const rows[] = {{{'a'}, 'a'},        {{13}, KeyEnter},  {{8}, KeyBackspace}, {{27}, KeyEsc},
                    {{0, 71}, KeyHome},  {{0, 72}, KeyUp},  {{0, 73}, KeyPgUp},  {{0, 75}, KeyLeft},
                    {{0, 77}, KeyRight}, {{0, 79}, KeyEnd}, {{0, 80}, KeyDown},  {{0, 81}, KeyPgDn},
                    {{0, 82}, KeyIns},   {{0, 83}, KeyDel}, {{0, 59}, 187},      {{255}, 255}};
  for (const Row& r : rows) {
    ScriptedKeys keys;
    for (std::uint8_t b : r.bytes) keys.Byte(b);
    EXPECT_EQ(ReadKeyCode(keys), r.code) << KeyCodeName(r.code);
    EXPECT_EQ(keys.Remaining(), 0u) << KeyCodeName(r.code);
  }
}

TEST(ReadKeyCode, AltXEndsTheProgramWithCodeZero) {
  ScriptedKeys keys;
  keys.Byte(0).Byte(45).Type("a");
  EXPECT_EQ(ExitCodeOf([&] { ReadKeyCode(keys); }), 0);
  EXPECT_EQ(keys.Remaining(), 1u);
}

// The welcome, leave and queue-done screens, the message waits and the
// plot read keys this way: whatever is pressed, Alt+X too, is one key.
TEST(ReadWholeKey, TakesAnExtendedKeyWholeAndLeavesTheNextKey) {
  struct Row {
    std::vector<std::uint8_t> bytes;  // the key, then 'n'
    std::uint8_t first;
  } const rows[] = {{{'a', 'n'}, 'a'}, {{27, 'n'}, 27}, {{0, 72, 'n'}, 0}, {{0, 45, 'n'}, 0}, {{0, 0, 'n'}, 0}};
  for (const Row& r : rows) {
    ScriptedKeys keys;
    for (std::uint8_t b : r.bytes) keys.Byte(b);
    EXPECT_EQ(ExitCodeOf([&] { EXPECT_EQ(ReadWholeKey(keys), r.first); }), -1) << "byte " << int{r.bytes[1]};
    ASSERT_EQ(keys.Remaining(), 1u) << "byte " << int{r.bytes[1]};
    EXPECT_EQ(keys.ReadKey(), 'n');
  }
}

TEST(ReadMenuChoice, WithFourReturnsOnlyDigitsUpToFourAndHelp) {
  struct Row {
    std::vector<std::uint8_t> keys;
    std::uint8_t result;
  } const rows[] = {{{'0'}, '0'},
                    {{'4'}, '4'},
                    {{'?'}, '?'},
                    {{'5', '9', 'a', 'Q', KeyUp, KeyEnter, KeyEsc, '2'}, '2'},
                    {{'8', '1'}, '1'}};
  for (const Row& r : rows) {
    MemoryPlatform p;
    ShowPageTitle(p.screen, "Menu");
    for (std::uint8_t k : r.keys) p.keys.Press(k);
    EXPECT_EQ(ReadMenuChoice(p.state, 4), r.result) << KeyList(r.keys);
    EXPECT_EQ(p.keys.Remaining(), 0u) << KeyList(r.keys);
    EXPECT_EQ(p.screen.Background(), 0);
    EXPECT_EQ(p.screen.TextColor(), 15);
  }
}

TEST(ReadMenuChoice, EchoesEveryKeyAtColumnFour) {
  MemoryPlatform p;
  ShowPageTitle(p.screen, "Menu");
  p.keys.Type("7");
  EXPECT_TRUE(RunsOutOfKeys([&] { ReadMenuChoice(p.state, 4); }));
  EXPECT_EQ(TextRow(p.screen, 25).substr(0, 5), " > 7 ");
  EXPECT_EQ(p.screen.WhereX(), 4);
  EXPECT_EQ(p.screen.WhereY(), 25);
  p.keys.Type("x3");
  EXPECT_EQ(ReadMenuChoice(p.state, 4), '3');
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "menu_choice_4");
}

TEST(ReadMenuChoice, WithTwoFiftyFiveReturnsOnlyZeroAndTheScrollKeys) {
  for (std::uint8_t accepted : {std::uint8_t{'0'}, KeyUp, KeyPgUp, KeyDown, KeyPgDn}) {
    MemoryPlatform p;
    ShowPageTitle(p.screen, "Help");
    p.keys.Type("?1").Press({KeyLeft, KeyHome, KeyEnter, accepted});
    EXPECT_EQ(ReadMenuChoice(p.state, 255), accepted) << KeyCodeName(accepted);
    EXPECT_EQ(p.keys.Remaining(), 0u);
  }
  MemoryPlatform p;
  ShowPageTitle(p.screen, "Help");
  p.keys.Type("?");
  EXPECT_TRUE(RunsOutOfKeys([&] { ReadMenuChoice(p.state, 255); }));
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "menu_choice_255");
}

struct EditCase {
  const char* what;
  FieldKind kind;
  std::uint8_t maxLen;
  std::string text;
  std::vector<std::uint8_t> keys;  // Enter is added at the end
  std::string result;
  Message message;  // the message left on row 2, None for none
};

class EditFieldKeys : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditFieldKeys, GiveTheText) {
  const EditCase& c = GetParam();
  MemoryPlatform p;
  OpenFieldBox(p.screen, c.maxLen);
  for (std::uint8_t k : c.keys) p.keys.Press(k);
  p.keys.Press(KeyEnter);
  std::string text = c.text;
  EditField(p.state, c.maxLen, c.kind, text);
  EXPECT_EQ(text, c.result) << c.what << ": " << KeyList(c.keys);
  EXPECT_LE(text.size(), std::max<std::size_t>(c.maxLen, c.text.size())) << c.what;
  const std::string messageRow = TextRow(p.screen, 2);
  if (c.message == Message::None) {
    EXPECT_EQ(messageRow, std::string(80, ' ')) << c.what;
  } else {
    EXPECT_EQ(messageRow.substr(1, MessageText(c.message).size()), MessageText(c.message)) << c.what;
  }
}

constexpr auto Name = FieldKind::NameField;
constexpr auto Digits = FieldKind::DigitsField;
constexpr auto FixedRandom = FieldKind::FixedRandomField;
constexpr auto Kind = FieldKind::DriftKindField;
constexpr auto Decimal = FieldKind::DecimalField;

INSTANTIATE_TEST_SUITE_P(
    EditField, EditFieldKeys,
    ::testing::Values(
        EditCase{"Backspace at position 1 does nothing", Name, 8, "ABC", {KeyBackspace}, "ABC", Message::None},
        EditCase{"Del after the end does nothing", Name, 8, "ABC", {KeyEnd, KeyDel}, "ABC", Message::None},
        EditCase{"Del at the cursor", Name, 8, "ABC", {KeyDel}, "BC", Message::None},
        EditCase{"Backspace removes the left neighbour",
                 Name,
                 8,
                 "ABC",
                 {KeyRight, KeyRight, KeyBackspace},
                 "AC",
                 Message::None},
        EditCase{"typing overwrites, no insert mode", Name, 8, "ABCD", {KeyRight, 'x', 'y'}, "AxyD", Message::None},
        EditCase{"typing after the end appends", Name, 8, "AB", {KeyEnd, 'c', '9'}, "ABc9", Message::None},
        EditCase{"Right stops after the last character",
                 Name,
                 8,
                 "AB",
                 {KeyRight, KeyRight, KeyRight, KeyRight, 'c'},
                 "ABc",
                 Message::None},
        EditCase{"Left stops at position 1", Name, 8, "AB", {KeyLeft, KeyLeft, 'z'}, "zB", Message::None},
        EditCase{"a full field overwrites its eighth character",
                 Name,
                 8,
                 "",
                 {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'z'},
                 "abcdefgz",
                 Message::None},
        EditCase{"End on a full field, typed key replaces the last",
                 Name,
                 8,
                 "ABCDEFGH",
                 {KeyEnd, 'x', 'y'},
                 "ABCDEFGy",
                 Message::None},
        EditCase{"Right past a full field, typed key replaces the last",
                 Name,
                 8,
                 "ABCDEFGH",
                 {KeyEnd, KeyRight, KeyRight, 'q'},
                 "ABCDEFGq",
                 Message::None},
        EditCase{"a sign is not a name character", Name, 8, "AB", {'-'}, "AB", Message::NotLettersOrDigits},
        EditCase{"scroll keys and Ins are ignored",
                 Digits,
                 3,
                 "12",
                 {KeyUp, KeyPgUp, KeyDown, KeyPgDn, KeyIns, '9'},
                 "92",
                 Message::None},
        EditCase{"a letter is not a digit", Digits, 3, "400", {'a', '5'}, "500", Message::NotDigits},
        EditCase{"digits emptied with Del", Digits, 3, "400", {KeyDel, KeyDel, KeyDel, KeyDel}, "", Message::None},
        EditCase{"r gives Randomized", FixedRandom, 10, "1", {'r'}, "0", Message::None},
        EditCase{"F gives Fixed", FixedRandom, 10, "0", {'F'}, "1", Message::None},
        EditCase{"x is neither F nor R", FixedRandom, 10, "1", {'x'}, "1", Message::NotFOrR},
        EditCase{"m gives Mixed", Kind, 8, "0", {'m'}, "3", Message::None},
        EditCase{"C gives Constant", Kind, 8, "3", {'C'}, "1", Message::None},
        EditCase{"q is no drift kind", Kind, 8, "2", {'q'}, "2", Message::NotCLOrM},
        EditCase{"5 2 5 from zero", Decimal, 4, "+100", {'5', '2', '5'}, "+625", Message::None},
        EditCase{"plus at the sign gives a blank", Decimal, 4, "-137", {KeyHome, '+'}, " 137", Message::None},
        EditCase{"minus at the sign", Decimal, 4, "+137", {KeyHome, '-'}, "-137", Message::None},
        EditCase{"units digit 9 is held as the next character", Decimal, 4, "+100", {'9'}, "+:00", Message::None},
        EditCase{"a letter after the sign is refused", Decimal, 4, "+100", {'x'}, "+100", Message::NotDigits},
        EditCase{
            "the cursor stays on the last decimal", Decimal, 4, "+100", {'1', '2', '3', '4'}, "+224", Message::None}));

TEST(EditField, DecimalCursorSkipsThePoint) {
  MemoryPlatform p;
  ScriptedKeys& script = p.keys;
  CursorKeys keys(p.screen, script);
  ProgramState state(Platform{p.screen, keys, p.files, p.clock, nullptr});
  OpenFieldBox(p.screen, 4);
  script.Press({KeyRight, KeyRight, KeyRight, KeyHome, KeyEnter});
  std::string text = "+150";
  EditField(state, 4, FieldKind::DecimalField, text);
  // Positions 2, 3, 4, 5 (after the end), 1.
  EXPECT_EQ(keys.columns, (std::vector<int>{2, 4, 5, 6, 1}));
  EXPECT_EQ(TextRow(p.screen, 6).substr(19, 6), "+0.50 ");
}

TEST(EditField, AltXEndsTheProgram) {
  MemoryPlatform p;
  OpenFieldBox(p.screen, 8);
  p.keys.Type("ab").Press(KeyAltX);
  std::string text;
  EXPECT_EQ(ExitCodeOf([&] { EditField(p.state, 8, FieldKind::NameField, text); }), 0);
}

TEST(EditField, FullNameFieldOnScreen) {
  MemoryPlatform p;
  OpenFieldBox(p.screen, 8);
  p.keys.Type("abcdefghz").Press(KeyEnter);
  std::string text;
  EditField(p.state, 8, FieldKind::NameField, text);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "edit_field_full");
}

TEST(DecimalText, HoldsTheValuePlusOneHundred) {
  struct Row {
    std::int32_t value;
    const char* text;
  } const rows[] = {{0, "+100"}, {50, "+150"}, {-100, "-200"}, {-37, "-137"}, {100, "+200"}, {525, "+625"}};
  for (const Row& r : rows) {
    EXPECT_EQ(DecimalText(r.value), r.text) << r.value;
    EXPECT_EQ(DecimalValue(r.text), r.value) << r.text;
  }
}

TEST(DecimalValue, ReadsEditedTexts) {
  struct Row {
    const char* text;
    std::int64_t value;
  } const rows[] = {{"-250", -150}, {" 137", 37}, {"+:00", 900}, {"-:25", -925}, {"+", 0},
                    {"-", 0},       {"", 0},      {"+62", -38},  {"+1", -99}};
  for (const Row& r : rows) EXPECT_EQ(DecimalValue(r.text), r.value) << '"' << r.text << '"';
}

TEST(EditNumber, DecimalOutOfRangeIsRefusedAndShownAgain) {
  MemoryPlatform p;
  OpenFieldBox(p.screen, 4);
  p.keys.Type("525").Press(KeyEnter);
  std::int32_t value = 0;
  EXPECT_TRUE(RunsOutOfKeys([&] { EditNumber(p.state, 4, FieldKind::DecimalField, value, -100, 100); }));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(p.state.InputAccepted);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "decimal_refused");
}

TEST(EditNumber, DecimalShowsSignUnitsPointDecimals) {
  struct Row {
    std::int32_t value;
    const char* shown;
  } const rows[] = {{0, "+0.00"}, {50, "+0.50"}, {-100, "-1.00"}, {-37, "-0.37"}, {100, "+1.00"}};
  for (const Row& r : rows) {
    MemoryPlatform p;
    OpenFieldBox(p.screen, 4);
    p.keys.Press(KeyEnter);
    std::int32_t value = r.value;
    EditNumber(p.state, 4, FieldKind::DecimalField, value, -100, 100);
    EXPECT_EQ(TextRow(p.screen, 6).substr(19, 5), r.shown) << r.value;
    EXPECT_EQ(value, r.value);
  }
}

TEST(EditNumber, DecimalPlusSignMakesItPositive) {
  MemoryPlatform p;
  OpenFieldBox(p.screen, 4);
  ShowMessage(p.state, Message::OutOfRange);  // an earlier refusal, which the accepted entry clears
  p.keys.Press({KeyHome, '+', KeyEnter});
  std::int32_t value = -37;
  EditNumber(p.state, 4, FieldKind::DecimalField, value, -100, 100);
  EXPECT_EQ(value, 37);
  EXPECT_TRUE(p.state.InputAccepted);
  EXPECT_EQ(TextRow(p.screen, 2), std::string(80, ' '));
  EXPECT_EQ(TextRow(p.screen, 6).substr(19, 5), " 0.37");
}

TEST(EditNumber, UnitsNineIsOutOfEveryDriftRange) {
  MemoryPlatform p;
  OpenFieldBox(p.screen, 4);
  // +9.50 is refused and +0.50 comes back; then the sign is made minus.
  p.keys.Type("9").Press(KeyEnter).Press(KeyHome).Type("-").Press(KeyEnter);
  std::int32_t value = 50;
  EditNumber(p.state, 4, FieldKind::DecimalField, value, -100, 100);
  EXPECT_EQ(value, -50);
  EXPECT_EQ(p.keys.Remaining(), 0u);
}

TEST(EditNumber, EmptiedDigitsReadAsZero) {
  MemoryPlatform p;
  OpenFieldBox(p.screen, 2);
  p.keys.Press({KeyDel, KeyDel, KeyEnter});
  std::int32_t value = 17;
  EditNumber(p.state, 2, FieldKind::DigitsField, value, 0, 30);
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(p.state.InputAccepted);
}

TEST(EditNumber, DigitsOutOfRangeKeepTheOldValueUntilAnAcceptedEntry) {
  MemoryPlatform p;
  OpenFieldBox(p.screen, 7);
  p.keys.Type("9999999").Press(KeyEnter);  // above 1,000,000
  p.keys.Press({KeyDel, KeyDel}).Press(KeyEnter);
  std::int32_t value = 10000;
  EditNumber(p.state, 7, FieldKind::DigitsField, value, 0, 1000000);
  // 10000 is shown again; two Dels leave "000".
  EXPECT_EQ(value, 0);
}

TEST(EditNumber, DriftKindMGivesMixed) {
  MemoryPlatform p;
  OpenFieldBox(p.screen, 8);
  p.keys.Type("m").Press(KeyEnter);
  std::int32_t kind = 1;
  EditNumber(p.state, 1, FieldKind::DriftKindField, kind, 0, 3);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(TextRow(p.screen, 6).substr(19, 8), "Mixed   ");
}

TEST(EditJobName, BoxAndTypedName) {
  MemoryPlatform p;
  ShowPageTitle(p.screen, "Page 0");
  p.keys.Press({KeyDel, KeyDel, KeyDel}).Type("Run7b").Press(KeyEnter);
  std::string name = "SIM";
  EditJobName(p.state, 56, 6, name);
  EXPECT_EQ(name, "Run7b");
  EXPECT_EQ(p.screen.WindowLeft(), 59);
  EXPECT_EQ(p.screen.WindowRight(), 67);
  EXPECT_SCREEN_GOLDEN(p.screen, "ui", "job_name_box");
}

TEST(EditJobName, EmptyEntryKeepsTheName) {
  MemoryPlatform p;
  ShowPageTitle(p.screen, "Page 0");
  p.keys.Press({KeyDel, KeyDel, KeyDel, KeyEnter});
  std::string name = "SIM";
  EditJobName(p.state, 56, 8, name);
  EXPECT_EQ(name, "SIM");
}

TEST(WriteDriftKind, EightCharactersPerKind) {
  struct Row {
    std::int32_t kind;
    const char* text;
  } const rows[] = {{0, "???     "}, {1, "Constant"}, {2, "Linear  "},
                    {3, "Mixed   "}, {4, "???     "}, {-1, "???     "}};
  for (const Row& r : rows) {
    TextScreen screen;
    screen.WriteText("|");
    WriteDriftKind(screen, r.kind);
    screen.WriteText("|");
    EXPECT_EQ(TextRow(screen, 1).substr(0, 10), std::string("|") + r.text + "|") << r.kind;
  }
}

TEST(ShowDriftKind, TakesTheKindOfThePieceOne) {
  TextScreen screen;
  DriftFunction f;
  f.Piece(1) = LinePiece{50, 100, 50};
  f.Piece(2) = LinePiece{0, 100, 100};
  std::int32_t kind = 0;
  ShowDriftKind(screen, f, kind);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(TextRow(screen, 1).substr(0, 8), "Constant");
}

}  // namespace
}  // namespace mirvo

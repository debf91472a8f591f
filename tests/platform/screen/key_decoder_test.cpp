#include "platform/screen/key_decoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

std::string Visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1b) {
      out += "ESC ";
    } else if (b < 32 || b >= 127) {
      out += "\\x" + std::string(1, "0123456789abcdef"[b >> 4]) + "0123456789abcdef"[b & 15] + " ";
    } else {
      out += std::string(1, c) + " ";
    }
  }
  return out;
}

KeyBytes Plain(std::uint8_t b) { return KeyBytes{{b, 0}, 1}; }
KeyBytes Ext(std::uint8_t scan) { return KeyBytes{{0, scan}, 2}; }

struct KeyRow {
  std::string bytes;
  KeyBytes key;
};

TEST(DecodeKey, CompleteSequencesGiveTheirKeys) {
  const std::vector<KeyRow> rows = {{"a", Plain('a')},
                                    {"7", Plain('7')},
                                    {"?", Plain('?')},
                                    {"\r", Plain(13)},
                                    {"\n", Plain(13)},
                                    {"\x7f", Plain(8)},
                                    {"\b", Plain(8)},
                                    {"\t", Plain(9)},
                                    {std::string(1, '\0'), Ext(3)},
                                    {"\x1b[A", Ext(72)},
                                    {"\x1b[B", Ext(80)},
                                    {"\x1b[C", Ext(77)},
                                    {"\x1b[D", Ext(75)},
                                    {"\x1bOA", Ext(72)},
                                    {"\x1bOD", Ext(75)},
                                    {"\x1b[1;5A", Ext(72)},
                                    {"\x1b[H", Ext(71)},
                                    {"\x1b[F", Ext(79)},
                                    {"\x1bOH", Ext(71)},
                                    {"\x1bOF", Ext(79)},
                                    {"\x1b[1~", Ext(71)},
                                    {"\x1b[7~", Ext(71)},
                                    {"\x1b[4~", Ext(79)},
                                    {"\x1b[8~", Ext(79)},
                                    {"\x1b[5~", Ext(73)},
                                    {"\x1b[6~", Ext(81)},
                                    {"\x1b[2~", Ext(82)},
                                    {"\x1b[3~", Ext(83)},
                                    {"\x1b[3;2~", Ext(83)},
                                    {"\x1bOP", Ext(59)},
                                    {"\x1b[[A", Ext(59)},
                                    {"\x1b[15~", Ext(63)},
                                    {"\x1b[21~", Ext(68)},
                                    {"\x1b[24~", Ext(134)},
                                    {"\x1b[1;2P", Ext(59)},
                                    {"\x1bOM", Plain(13)},
                                    {"\x1bOp", Plain('0')},
                                    {"\x1bOy", Plain('9')},
                                    {"\x1bOk", Plain('+')},
                                    {"\x1bOm", Plain('-')},
                                    {"\x1b[Z", Ext(15)},
                                    {"\x1bx", Ext(45)},
                                    {"\x1bX", Ext(45)},
                                    {"\xf8", Ext(45)},
                                    {"\x1b"
                                     "a",
                                     Ext(30)},
                                    {"\x1bm", Ext(50)},
                                    {"\x1bq", Ext(16)},
                                    {"\x1b"
                                     "1",
                                     Ext(120)},
                                    {"\x1b"
                                     "0",
                                     Ext(129)},
                                    {"\xc3\xa9", Plain(255)},
                                    {"\xe2\x82\xac", Plain(255)},
                                    {"\xf0\x9f\x98\x80", Plain(255)},
                                    {"\xad", Plain(255)},
                                    // The meta bit's character in UTF-8 (xterm's default): Alt+x and
                                    // Alt+Shift+X; other such letters are letters of other languages.
                                    {"\xc3\xb8", Ext(45)},
                                    {"\xc3\x98", Ext(45)},
                                    {"\xc3\xa1", Plain(255)},
                                    {"\xc2\xb8", Plain(255)}};
  for (const KeyRow& r : rows) {
    const DecodedKey d = DecodeKey(r.bytes, 0, 50);
    EXPECT_EQ(d.status, DecodeStatus::Key) << Visible(r.bytes);
    EXPECT_EQ(d.consumed, r.bytes.size()) << Visible(r.bytes);
    EXPECT_EQ(d.key, r.key) << Visible(r.bytes) << " gave " << int{d.key.bytes[0]} << "," << int{d.key.bytes[1]};
  }
}

TEST(DecodeKey, TheFirstKeyOfSeveralTakesOnlyItsBytes) {
  struct Row {
    std::string bytes;
    std::size_t consumed;
    KeyBytes key;
  } const rows[] = {{"ab", 1, Plain('a')},
                    {"\x1b[Ax", 3, Ext(72)},
                    {"\x1b\x1b[A", 1, Plain(27)},  // Esc, then Up
                    {"\x1b\x01", 1, Plain(27)},
                    {"\xc3\xa9z", 2, Plain(255)},
                    {"\xc3z", 1, Plain(255)},  // a broken sequence: the stray byte alone
                    {"\xc3\xb8"
                     "7",
                     2, Ext(45)},
                    {"\x1b[5~\x1b[6~", 4, Ext(73)}};
  for (const Row& r : rows) {
    const DecodedKey d = DecodeKey(r.bytes, 0, 50);
    EXPECT_EQ(d.status, DecodeStatus::Key) << Visible(r.bytes);
    EXPECT_EQ(d.consumed, r.consumed) << Visible(r.bytes);
    EXPECT_EQ(d.key, r.key) << Visible(r.bytes);
  }
}

TEST(DecodeKey, PrefixesWaitUntilTheEscapeDelay) {
  for (const std::string prefix :
       {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1b[[", "\xc3", "\xe2\x82", "\x1b_Gi=1;OK"}) {
    EXPECT_EQ(DecodeKey(prefix, 0, 50).status, DecodeStatus::NeedMore) << Visible(prefix);
    EXPECT_EQ(DecodeKey(prefix, 49, 50).status, DecodeStatus::NeedMore) << Visible(prefix);
    EXPECT_NE(DecodeKey(prefix, 50, 50).status, DecodeStatus::NeedMore) << Visible(prefix);
  }
}

TEST(DecodeKey, AfterTheDelayEscIsTheEscKey) {
  const DecodedKey d = DecodeKey("\x1b", 50, 50);
  EXPECT_EQ(d.status, DecodeStatus::Key);
  EXPECT_EQ(d.key, Plain(27));
  EXPECT_EQ(d.consumed, 1u);
  // A lone ESC [ or ESC O typed by hand is Alt with that key, never an Esc
  // followed by a stray character.
  EXPECT_EQ(DecodeKey("\x1b[", 60, 50).key, Ext(26));
  EXPECT_EQ(DecodeKey("\x1bO", 60, 50).key, Ext(24));
  EXPECT_EQ(DecodeKey("\x1bP", 60, 50).key, Ext(25));
  // The openers of a terminal's string with no Alt key of their own: the Esc
  // key, never an extended key without a scan code.
  for (const std::string opener : {"\x1b]", "\x1b^", "\x1b_"}) {
    const DecodedKey lone = DecodeKey(opener, 60, 50);
    EXPECT_EQ(lone.key, Plain(27)) << Visible(opener);
    EXPECT_EQ(lone.consumed, 1u) << Visible(opener);
  }
  // A broken-off sequence is dropped whole.
  EXPECT_EQ(DecodeKey("\x1b[12", 60, 50).status, DecodeStatus::Ignored);
  EXPECT_EQ(DecodeKey("\x1b[12", 60, 50).consumed, 4u);
}

TEST(DecodeKey, TerminalRepliesAndUnknownSequencesAreNoKeys) {
  for (const std::string reply : {"\x1b[?62;4c", "\x1b[>41;354;0c", "\x1b[12;40R", "\x1b[99~", "\x1b[E",
                                  "\x1b_Gi=31;OK\x1b\\", "\x1b]11;rgb:0/0/0\a", "\x1bP1$r0m\x1b\\", "\x1bOz"}) {
    const DecodedKey d = DecodeKey(reply, 0, 50);
    EXPECT_EQ(d.status, DecodeStatus::Ignored) << Visible(reply);
    EXPECT_EQ(d.consumed, reply.size()) << Visible(reply);
  }
}

TEST(DecodeKey, ARunawaySequenceIsDropped) {
  const std::string runaway = "\x1b[" + std::string(40, '1');
  const DecodedKey d = DecodeKey(runaway, 0, 50);
  EXPECT_EQ(d.status, DecodeStatus::Ignored);
  EXPECT_EQ(d.consumed, runaway.size());
}

TEST(EscDelayFrom, HonoursTheUsersValue) {
  struct Row {
    const char* value;
    int ms;
  } const rows[] = {{nullptr, 50}, {"", 50},    {"25", 25},  {"1000", 1000}, {"0", 50},
                    {"-5", 50},    {"abc", 50}, {"12x", 50}, {"20000", 50}};
  for (const Row& r : rows) EXPECT_EQ(EscDelayFrom(r.value), r.ms) << (r.value ? r.value : "(unset)");
}

}  // namespace
}  // namespace mirvo

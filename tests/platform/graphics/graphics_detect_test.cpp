/*
 * Checks how the bytes a terminal sends back are read, first as literal strings and then through a
 * real exchange on a pseudo-terminal. The string tests hand fixed replies to the reading functions
 * and to DecideGraphicsMode, and check the text of the outgoing query. The scripted tests send
 * that query through ReadTerminalReplies to a FakeTerminal and feed what comes back to the same
 * decision. The last test puts a pipe where the terminal would be.
 */
#include "platform/graphics/graphics_detect.h"

#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/graphics/fake_terminal.h"
#include "support/case_names.h"

namespace mirvo {

// googletest finds this overload through the namespace of GraphicsMode, so it has to stay outside
// the unnamed namespace below, where that lookup would not see it.
void PrintTo(GraphicsMode mode, std::ostream* out) { *out << GraphicsModeName(mode); }

namespace {

using testing::FakeTerminal;

// One reply string and what each reader should make of it. The sixel and kitty flags judge the
// bytes alone; the two modes add whether tmux stands in between.
struct ReplyCase {
  const char* name;
  std::string replies;
  bool complete;
  bool sixel;
  bool kitty;
  GraphicsMode outsideTmux;
  GraphicsMode insideTmux;
  friend void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }
};

// The number 31 is the one GraphicsQuery puts into its kitty request; an OK for another number, as
// in the i=7 row, does not count.
const std::string KittyOk = "\x1b_Gi=31;OK\x1b\\";

class RepliesTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(RepliesTest, DecideTheMode) {
  const ReplyCase& c = GetParam();
  // Complete means that the attributes answer has arrived up to its final c; a limit answer alone
  // does not end the exchange.
  EXPECT_EQ(RepliesComplete(c.replies), c.complete) << c.name;
  EXPECT_EQ(RepliesShowSixel(c.replies), c.sixel) << c.name;
  EXPECT_EQ(RepliesShowKitty(c.replies), c.kitty) << c.name;
  // The same bytes are decided twice. In the row named "both", kitty wins outside tmux, while
  // inside it the kitty answer is passed over and sixel is taken.
  EXPECT_EQ(DecideGraphicsMode(c.replies, false), c.outsideTmux) << c.name;
  EXPECT_EQ(DecideGraphicsMode(c.replies, true), c.insideTmux) << c.name;
}

constexpr GraphicsMode None = GraphicsMode::None;
constexpr GraphicsMode Sixel = GraphicsMode::Sixel;
constexpr GraphicsMode Kitty = GraphicsMode::Kitty;

// The kitty row also holds a 4 in its text area answer, ESC [ 4;480;640 t, which must not pass for
// the sixel attribute. The row with typed keys puts other input ahead of the answer, so an answer
// has to be found further on in the bytes too, not just at their start.
INSTANTIATE_TEST_SUITE_P(
    Terminals, RepliesTest,
    ::testing::Values(ReplyCase{"xterm -ti vt340", "\x1b[?63;1;2;4;6;9;15;22c", true, true, false, Sixel, Sixel},
                      ReplyCase{"sixel second", "\x1b[?62;4c", true, true, false, Sixel, Sixel},
                      ReplyCase{"plain xterm", "\x1b[?64;1;2;6;9;15;18;21;22c", true, false, false, None, None},
                      ReplyCase{"vt100", "\x1b[?1;2c", true, false, false, None, None},
                      // Only a 4 after the first parameter counts, and only a whole 4.
                      ReplyCase{"4 as the first", "\x1b[?4;6c", true, false, false, None, None},
                      ReplyCase{"14 and 42", "\x1b[?62;14;42c", true, false, false, None, None},
                      ReplyCase{"kitty", KittyOk + "\x1b[4;480;640t\x1b[?62;c", true, false, true, Kitty, None},
                      ReplyCase{"kitty refuses", "\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[?62;c", true, false, false, None,
                                None},
                      ReplyCase{"other image number", "\x1b_Gi=7;OK\x1b\\\x1b[?62;c", true, false, false, None, None},
                      ReplyCase{"both", KittyOk + "\x1b[?62;4;22c", true, true, true, Kitty, Sixel},
                      ReplyCase{"keys typed meanwhile", "ab\x1b[A\x1b[?65;4;1c", true, true, false, Sixel, Sixel},
                      ReplyCase{"cut short", "\x1b[?62;4", false, false, false, None, None},
                      // xterm answers the sixel limit request before the attributes.
                      ReplyCase{"xterm with its limit", "\x1b[?2;0;1000;920S\x1b[?63;1;2;4;6;9;15;22c", true, true,
                                false, Sixel, Sixel},
                      ReplyCase{"limit alone", "\x1b[?2;0;1000;920S", false, false, false, None, None},
                      ReplyCase{"silence", "", false, false, false, None, None}),
    testing::CaseName());

// The answer gives height before width, but PixelArea takes width first: 480;800 becomes {800,
// 480}. A missing number, a zero size or a number too large for a 32-bit int gives no area at all.
TEST(RepliesTextArea, ReadsHeightThenWidth) {
  EXPECT_EQ(RepliesTextArea(KittyOk + "\x1b[4;480;800t\x1b[?62c"), (PixelArea{800, 480}));
  EXPECT_EQ(RepliesTextArea("\x1b[?62;4c"), std::nullopt);
  EXPECT_EQ(RepliesTextArea("\x1b[4;0;0t"), std::nullopt) << "a terminal that does not know says 0";
  EXPECT_EQ(RepliesTextArea("\x1b[4;480t"), std::nullopt);
  EXPECT_EQ(RepliesTextArea("\x1b[4;99999999999;5t"), std::nullopt);
}

struct LimitCase {
  const char* name;
  std::string replies;
  std::optional<PixelArea> limit;
  friend void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }
};

class SixelLimitTest : public ::testing::TestWithParam<LimitCase> {};

// Here width comes before height, the other way round from the text area. In ESC [ ? 2;0;1000;920
// S the 2 is the item, the 0 the status, and 1000 x 920 the limit.
TEST_P(SixelLimitTest, ReadsOnlyASuccessfulAnswer) {
  const LimitCase& c = GetParam();
  EXPECT_EQ(RepliesSixelLimit(c.replies), c.limit) << c.name;
}

// The row cut short ends in 92 with no final S; reading it anyway would give a height of 92
// instead of 920.
INSTANTIATE_TEST_SUITE_P(
    Terminals, SixelLimitTest,
    ::testing::Values(LimitCase{"xterm in a large window", "\x1b[4;840;1120t\x1b[?2;0;1000;920S\x1b[?63;4c",
                                PixelArea{1000, 920}},
                      LimitCase{"configured larger", "\x1b[?2;0;4096;4096S", PixelArea{4096, 4096}},
                      LimitCase{"no answer", "\x1b[4;840;1120t\x1b[?63;4c", std::nullopt},
                      // Status 1: no such item; 3: failure. Neither tells a size.
                      LimitCase{"error status", "\x1b[?2;1;0S\x1b[?62;4c", std::nullopt},
                      LimitCase{"failure", "\x1b[?2;3;0S", std::nullopt},
                      LimitCase{"a size of 0", "\x1b[?2;0;0;0S", std::nullopt},
                      LimitCase{"the colour registers' answer", "\x1b[?1;0;1024S", std::nullopt},
                      LimitCase{"cut short", "\x1b[?2;0;1000;92", std::nullopt},
                      LimitCase{"overlong", "\x1b[?2;0;99999999999;920S", std::nullopt}),
    testing::CaseName());

TEST(RepliesRefuseImage, AnyAnswerButOkForThatPicture) {
  EXPECT_TRUE(RepliesRefuseImage("\x1b_Gi=4242;ENOMEM:no room\x1b\\\x1b[?62c", 4242));
  EXPECT_TRUE(RepliesRefuseImage("\x1b_Gi=4242,p=1;EINVAL:bad\x1b\\", 4242)) << "keys before the message";
  EXPECT_FALSE(RepliesRefuseImage("\x1b_Gi=4242;OK\x1b\\", 4242));
  // 42420 begins with 4242, so the number has to be compared whole, not as a prefix.
  EXPECT_FALSE(RepliesRefuseImage("\x1b_Gi=42420;EINVAL:bad\x1b\\", 4242)) << "another number";
  EXPECT_FALSE(RepliesRefuseImage("\x1b_Gi=4242;ENOMEM", 4242)) << "cut short";
  EXPECT_FALSE(RepliesRefuseImage("\x1b[?62;22c", 4242));
  EXPECT_FALSE(RepliesRefuseImage("", 4242));
}

// std::nullopt leaves the choice to detection, while None is a choice of its own. Case is ignored,
// but the whole word must match.
TEST(GraphicsOverride, NamesAModeOrLeavesItToDetection) {
  EXPECT_EQ(GraphicsOverride("sixel"), Sixel);
  EXPECT_EQ(GraphicsOverride("SIXEL"), Sixel);
  EXPECT_EQ(GraphicsOverride("kitty"), Kitty);
  EXPECT_EQ(GraphicsOverride("none"), None);
  EXPECT_EQ(GraphicsOverride("None"), None);
  EXPECT_EQ(GraphicsOverride(""), std::nullopt);
  EXPECT_EQ(GraphicsOverride("vga"), std::nullopt);
  EXPECT_EQ(GraphicsOverride("sixels"), std::nullopt);
  // getenv gives a null pointer for a variable that is not set, so null has to be accepted like
  // the empty string.
  EXPECT_EQ(GraphicsOverride(nullptr), std::nullopt);
}

TEST(GraphicsQuery, AsksKittyOnlyOutsideTmuxAndEndsWithTheAttributes) {
  const std::string outside = GraphicsQuery(false);
  const std::string inside = GraphicsQuery(true);
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(outside.rfind("\x1b_Gi=31,", 0), 0u);
  EXPECT_EQ(inside.find("\x1b_G"), std::string::npos);
  EXPECT_NE(inside.find("\x1b[14t"), std::string::npos);
  for (const std::string& q : {outside, inside}) {
    EXPECT_NE(q.find("\x1b[?2;1;0S"), std::string::npos) << "the sixel limit is asked";
    // On a shorter string size() - 3 would wrap around and substr would throw.
    ASSERT_GE(q.size(), 3u);
    // The attributes request goes last because its answer marks the end of the replies.
    EXPECT_EQ(q.substr(q.size() - 3), "\x1b[c");
  }
}

struct ScriptedCase {
  const char* name;
  std::optional<std::string> reply;
  GraphicsMode mode;
  friend void PrintTo(const ScriptedCase& c, std::ostream* out) { *out << c.name; }
};

class ReadTerminalRepliesTest : public ::testing::TestWithParam<ScriptedCase> {};

TEST_P(ReadTerminalRepliesTest, CollectsTheRepliesOfAScriptedTerminal) {
  const ScriptedCase& c = GetParam();
  FakeTerminal terminal(c.reply);
  ASSERT_TRUE(terminal.Ready());
  termios before{};
  ASSERT_EQ(tcgetattr(terminal.Device(), &before), 0);
  const std::string replies =
      ReadTerminalReplies(terminal.Device(), terminal.Device(), GraphicsQuery(false), GraphicsQueryTimeoutMs);
  EXPECT_EQ(replies, c.reply.value_or("")) << c.name;
  EXPECT_EQ(DecideGraphicsMode(replies, false), c.mode) << c.name;
  // If echo were on while the answers arrive, the terminal device would send them back to the far
  // end, and they would show up here besides the query.
  EXPECT_EQ(terminal.Received(), GraphicsQuery(false)) << c.name << ": the query is sent, and not echoed";
  termios after{};
  ASSERT_EQ(tcgetattr(terminal.Device(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << c.name << ": the terminal's modes come back";
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Terminals, ReadTerminalRepliesTest,
                         ::testing::Values(ScriptedCase{"sixel", "\x1b[4;480;640t\x1b[?63;1;2;4;6;9;15;22c", Sixel},
                                           ScriptedCase{"kitty", KittyOk + "\x1b[4;480;640t\x1b[?62;22c", Kitty},
                                           ScriptedCase{"neither", "\x1b[?64;1;2;6;9;15;18;21;22c", None},
                                           // Nobody answers: the time-out ends the wait.
                                           ScriptedCase{"silent", std::nullopt, None}),
                         [](const ::testing::TestParamInfo<ScriptedCase>& scripted) {
                           // Test names may not hold spaces; these case names are single words and
                           // can be used as they are.
                           return std::string(scripted.param.name);
                         });

// The pipe's write end stands in as the output, so a query sent in spite of the missing terminal
// would be found in the pipe.
TEST(ReadTerminalReplies, AsksNothingWhenInputIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(ReadTerminalReplies(fds[0], fds[1], GraphicsQuery(false), GraphicsQueryTimeoutMs), "");
  char byte = 0;
  // The write end has to be closed first: with it open, read on an empty pipe would block, whereas
  // now it returns 0 at the end of the data.
  close(fds[1]);
  EXPECT_EQ(read(fds[0], &byte, 1), 0) << "nothing was written";
  close(fds[0]);
}

}  // namespace
}  // namespace mirvo

#include "pages/mixed_drift_page.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "toolkit/field_input.h"
#include "toolkit/messages.h"
#include "support/golden_screen.h"
#include "support/job_builders.h"
#include "support/memory_platform.h"

namespace mirvo {
namespace {

// The piece line of row k + 3 from column 4, up to its closing parenthesis.
std::string PieceLine(const TextScreen& screen, int k) {
  const std::string row = TextRow(screen, k + 3);
  const auto end = row.find(')', row.find("->"));
  if (end == std::string::npos) return row.substr(3);
  return row.substr(3, end - 2);
}

std::string Ends(const DriftFunction& f) {
  std::string ends;
  for (const LinePiece& p : f.pieces) ends += std::to_string(p.x2) + " ";
  return ends;
}

class MixedDriftPageTest : public ::testing::Test {
 protected:
  // Runs the page on the scripted keys; true when it returned, false when
  // it still waited for a key after the last one.
  bool Run() {
    return !RunsOutOfKeys([&] { MixedDriftPage(p.state, f, count); });
  }

  // A decimal entry: the sign at position 1, then the units digit and the
  // two decimals over the field's text, and Enter.
  void Decimal(int hundredths) {
    p.keys.Press(KeyHome).Type(hundredths < 0 ? "-" : "+");
    const int a = std::abs(hundredths);
    p.keys.Type(std::to_string(a / 100) + std::to_string(a / 10 % 10) + std::to_string(a % 10));
    p.keys.Press(KeyEnter);
  }
  // Chooses piece k, passes the "Input Of" preview with a key and enters
  // the three fields.
  void EditPiece(int k, int y1, int x2, int y2) {
    p.keys.Type(std::to_string(k)).Type(" ");
    Decimal(y1);
    Decimal(x2);
    Decimal(y2);
  }

  MemoryPlatform p;
  DriftFunction f = Drift({{0, 100, 0}});  // a function just given the kind Mixed
  std::int32_t count = 2;
};

TEST_F(MixedDriftPageTest, GoldenForAFreshMixedFunction) {
  ASSERT_FALSE(Run());
  EXPECT_SCREEN_GOLDEN(p.screen, "editor", "page3a_fresh");
}

TEST_F(MixedDriftPageTest, GoldenDuringTheInputOfPreview) {
  f = Drift({{50, 40, 30}, {30, 100, 30}});
  p.keys.Type("2");
  ASSERT_FALSE(Run());
  EXPECT_SCREEN_GOLDEN(p.screen, "editor", "page3a_input_of");
}

TEST_F(MixedDriftPageTest, BrokenTrendCreatesAFlatSecondPiece) {
  EditPiece(1, 50, 40, 30);
  ASSERT_FALSE(Run());
  EXPECT_EQ(f, Drift({{50, 40, 30}, {30, 100, 30}}));
  EXPECT_EQ(PieceLine(p.screen, 1), "1.  LinePiece No 1:  (0.00, 0.50) -> (0.40, 0.30)");
  EXPECT_EQ(PieceLine(p.screen, 2), "2.  LinePiece No 2:  (0.40, 0.30) -> (1.00, 0.30)");

  // Piece 2's end now lies in 0.41..1.00: with its y1 kept, the field with
  // the range box stands as the golden screen shows.
  p.keys.Type("2 ").Press(KeyEnter);
  ASSERT_FALSE(Run());
  EXPECT_SCREEN_GOLDEN(p.screen, "editor", "page3a_range_box");
}

TEST_F(MixedDriftPageTest, EndBoundsFollowTheNeighbouringPieces) {
  f = Drift({{50, 40, 30}, {30, 100, 30}});
  struct Case {
    const char* name;
    int piece;
    int refused;   // outside the bounds: message 6, entered again
    int accepted;  // the bound itself
  };
  const Case cases[] = {
      {"piece 2 above piece 1's end", 2, 40, 41},
      {"piece 1 from 0.01", 1, 0, 1},
      {"piece 1 at most piece 2's end", 1, 42, 41},
  };
  for (const Case& c : cases) {
    p.keys.Type(std::to_string(c.piece)).Type(" ").Press(KeyEnter);
    Decimal(c.refused);
    ASSERT_FALSE(Run()) << c.name;
    EXPECT_EQ(MessageLine(p.screen), MessageText(Message::OutOfRange)) << c.name;
    p.keys.Type(std::to_string(c.piece)).Type(" ").Press(KeyEnter);
    Decimal(c.refused);
    Decimal(c.accepted);
    p.keys.Press(KeyEnter);
    ASSERT_FALSE(Run()) << c.name;
    EXPECT_EQ(f.Piece(c.piece).x2, c.accepted) << c.name;
    EXPECT_EQ(MessageLine(p.screen), "") << c.name;
  }
  // Piece 2 at 0.41 got a flat continuation, piece 1 ended at 0.01 and then
  // at 0.41 again.
  EXPECT_EQ(f, Drift({{50, 41, 30}, {30, 41, 30}, {30, 100, 30}})) << Ends(f);
}

TEST_F(MixedDriftPageTest, EndsAtOneRemoveTheLaterPiecesFromTheEnd) {
  f = Drift({{10, 40, 20}, {30, 70, 40}, {50, 100, 60}});
  // Piece 1 may end at 0.70 at most.
  p.keys.Type("1 ").Press(KeyEnter);
  Decimal(71);
  ASSERT_FALSE(Run());
  EXPECT_EQ(MessageLine(p.screen), MessageText(Message::OutOfRange));
  EXPECT_EQ(TextRow(p.screen, 19).substr(28, 23), " Range: 0.01 -> 0.70   ");

  // Piece 2 may end at 1.00, which removes piece 3; then piece 1 may end
  // at 1.00, which removes piece 2.
  EditPiece(2, 30, 100, 40);
  ASSERT_FALSE(Run());
  EXPECT_EQ(f, Drift({{10, 40, 20}, {30, 100, 40}}));
  EXPECT_EQ(TextRow(p.screen, 6), std::string(80, ' '));
  EditPiece(1, 10, 100, 20);
  ASSERT_FALSE(Run());
  EXPECT_EQ(f, Drift({{10, 100, 20}}));
  EXPECT_EQ(TextRow(p.screen, 5), std::string(80, ' '));
}

TEST_F(MixedDriftPageTest, EqualEndsGiveAZeroLengthPiece) {
  f = Drift({{10, 40, 20}, {30, 70, 40}, {50, 100, 60}});
  EditPiece(1, 10, 70, 20);
  ASSERT_FALSE(Run());
  EXPECT_EQ(f, Drift({{10, 70, 20}, {30, 70, 40}, {50, 100, 60}}));
  EXPECT_EQ(PieceLine(p.screen, 2), "2.  LinePiece No 2:  (0.70, 0.30) -> (0.70, 0.40)");
  EXPECT_EQ(PieceLine(p.screen, 3), "3.  LinePiece No 3:  (0.70, 0.50) -> (1.00, 0.60)");
}

TEST_F(MixedDriftPageTest, PieceBetweenTwoEqualEndsKeepsItsOnlyEnd) {
  // Ends 0.40, 0.70, 0.80, 1.00; piece 2 set to 0.80 and then piece 1 to
  // 0.80 leaves piece 2 between two ends at 0.80. Its end may still be
  // entered: 0.80 is the only value that keeps the ends in order.
  f = Drift({{10, 40, 20}, {30, 70, 40}, {50, 80, 60}, {70, 100, 80}});
  EditPiece(2, 30, 80, 40);
  EditPiece(1, 10, 80, 20);
  p.keys.Type("2 ").Press(KeyEnter);
  ASSERT_FALSE(Run());
  EXPECT_EQ(TextRow(p.screen, 19).substr(28, 23), " Range: 0.80 -> 0.80   ");
  p.keys.Type("2 ").Press(KeyEnter).Press(KeyEnter).Press(KeyEnter);
  ASSERT_FALSE(Run());
  EXPECT_EQ(f, Drift({{10, 80, 20}, {30, 80, 40}, {50, 80, 60}, {70, 100, 80}})) << Ends(f);
  EXPECT_EQ(MessageLine(p.screen), "");
}

TEST_F(MixedDriftPageTest, SixthPieceBelowOneCreatesASeventhThatCannotBeChosen) {
  f = Drift({{10, 10, 20}, {30, 20, 40}, {50, 30, 60}, {70, 40, 80}, {90, 50, 100}, {-10, 100, -20}});
  EditPiece(6, -10, 90, -35);
  ASSERT_FALSE(Run());
  EXPECT_EQ(f.Piece(7), (LinePiece{-35, 100, -35}));
  EXPECT_SCREEN_GOLDEN(p.screen, "editor", "page3a_seven_pieces");

  // '7' plots; without pixel graphics that is message 17, waiting for its key.
  const DriftFunction before = f;
  p.keys.Type("7");
  ASSERT_FALSE(Run());
  EXPECT_EQ(MessageLine(p.screen), MessageText(Message::NoGraphics) + "  Press Any Key !");
  EXPECT_EQ(f, before);
}

TEST_F(MixedDriftPageTest, PiecesMayJump) {
  f = Drift({{50, 40, 30}, {30, 100, 30}});
  EditPiece(2, -80, 100, 90);
  ASSERT_FALSE(Run());
  EXPECT_EQ(f, Drift({{50, 40, 30}, {-80, 100, 90}}));
  EXPECT_EQ(PieceLine(p.screen, 2), "2.  LinePiece No 2:  (0.40,-0.80) -> (1.00, 0.90)");
}

TEST_F(MixedDriftPageTest, KeysForPiecesThatDoNotExistOnlyRedraw) {
  f = Drift({{50, 40, 30}, {30, 100, 30}});
  const DriftFunction before = f;
  p.keys.Type("3456");
  ASSERT_FALSE(Run());
  EXPECT_EQ(f, before);
  EXPECT_EQ(p.screen.Cell(29, 19).background, 0) << "no box";
}

TEST_F(MixedDriftPageTest, ZeroFunctionWarnsEscKeepsThePage) {
  p.keys.Type("0").Press(KeyEsc);
  ASSERT_FALSE(Run());
  EXPECT_EQ(count, 2);
  EXPECT_EQ(MessageLine(p.screen), "");
  EXPECT_EQ(TextRow(p.screen, 1).substr(0, 25), " Page 3a  *  Mixed Drift ");
}

TEST_F(MixedDriftPageTest, ZeroFunctionWarnsAnotherKeyLowersTheCount) {
  struct Case {
    const char* name;
    std::uint8_t code;
  };
  for (const Case c : {Case{"a letter", 'x'}, Case{"Enter", KeyEnter}, Case{"an arrow key", KeyUp}}) {
    count = 2;
    p.keys.Type("0").Press(c.code);
    ASSERT_TRUE(Run()) << c.name;
    EXPECT_EQ(count, 1) << c.name;
    EXPECT_EQ(MessageLine(p.screen), "") << c.name;
    EXPECT_EQ(p.keys.Remaining(), 0u) << c.name << ": the key is taken whole";
  }
}

TEST(ConfirmNonZeroFunction, LooksAtTheValuesOnly) {
  struct Case {
    const char* name;
    DriftFunction f;
    bool zero;
  };
  const Case cases[] = {
      {"fresh", Drift({{0, 100, 0}}), true},
      {"ends only", Drift({{0, 30, 0}, {0, 60, 0}, {0, 100, 0}}), true},
      {"y1 of piece 1", Drift({{1, 100, 0}}), false},
      {"y2 of piece 3", Drift({{0, 30, 0}, {0, 60, 0}, {0, 100, -1}}), false},
      {"y1 of a piece not in use", Drift({{0, 100, 0}, {0, 0, 0}, {5, 0, 0}}), false},
  };
  for (const Case& c : cases) {
    MemoryPlatform p;
    p.keys.Press(KeyEsc);
    std::int32_t count = 1;
    const bool leave = ConfirmNonZeroFunction(p.state, c.f, count);
    EXPECT_EQ(leave, !c.zero) << c.name;
    EXPECT_EQ(p.keys.Remaining(), c.zero ? 0u : 1u) << c.name << ": the warning reads a key";
    EXPECT_EQ(count, 1) << c.name;
  }
}

TEST(ConfirmNonZeroFunction, WarningNineStandsWhileTheKeyIsAwaited) {
  MemoryPlatform p;
  std::int32_t count = 1;
  const DriftFunction f = Drift({{0, 100, 0}});
  ASSERT_TRUE(RunsOutOfKeys([&] { ConfirmNonZeroFunction(p.state, f, count); }));
  EXPECT_EQ(MessageLine(p.screen), MessageText(Message::ZeroFunction));
  EXPECT_EQ(count, 1);
}

TEST_F(MixedDriftPageTest, HandEditedEndsOutsideTheIntervalAreBoundToIt) {
  // Piece 1 ends beyond 1.00 and after piece 2: its end may be entered in
  // 0.01..1.00.
  f = Drift({{10, 500, 20}, {30, 300, 40}});
  p.keys.Type("1 ").Press(KeyEnter);
  ASSERT_FALSE(Run());
  EXPECT_EQ(TextRow(p.screen, 19).substr(28, 23), " Range: 0.01 -> 1.00   ");
  p.keys.Type("1 ").Press(KeyEnter);
  Decimal(60);
  p.keys.Press(KeyEnter);
  ASSERT_FALSE(Run());
  EXPECT_EQ(f.Piece(1).x2, 60);
}

}  // namespace
}  // namespace mirvo

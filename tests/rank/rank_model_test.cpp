/*
 * Checks the path from the text of a term to the design job. ParseRankTerm turns a text into a
 * kind, a break row and line pieces; MakeRankModel joins the given terms to those of the case
 * letter and checks the whole; TermValue evaluates a term at one observation; and DesignJobOf
 * hands the pieces on as drift functions. The tests share one sample of twenty observations, so
 * each observation is 5 % of it and breaks can be followed by hand.
 */
#include "rank/rank_model.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"

namespace mirvo {
namespace {

// Twenty observations of two series with a quarterly time index.
RankData Quarterly() {
  RankData data;
  data.names = {"x", "y"};
  data.values.resize(20, 2);
  for (int t = 0; t < 20; ++t) {
    // t counts from 0 here, while break rows count from 1: t = 10 is observation 11 and gets the
    // label 2002Q3.
    data.timeIndex.push_back(std::to_string(2000 + t / 4).append("Q").append(std::to_string(t % 4 + 1)));
    data.values(t, 0) = 0.37 * t * t - 1.1 * t;
    data.values(t, 1) = 2.385 * t + (t % 3);
  }
  return data;
}

using Pieces = std::vector<std::array<int, 3>>;

TEST(ParseRankTerm, ReadsTermsAndTheirBreaks) {
  const RankData data = Quarterly();
  const struct {
    const char* text;
    TermKind kind;
    // The first observation of the new sub-sample, counted from 1; 0 for a term without a break of
    // its own, explicit pieces included.
    int breakRow;
    // Each piece is {start level, end point, end level} in hundredths. {0, 50, 0} and then {0,
    // 100, 50} stay at 0 for half the sample and rise to 0.5 at its end. Texts may use fractions
    // instead: 0.35 becomes 35.
    Pieces pieces;
  } cases[] = {
      {"constant", TermKind::Constant, 0, {{100, 100, 100}}},
      {"Linear", TermKind::Linear, 0, {{0, 100, 100}}},
      // 0.5 of 20 observations: the new sub-sample starts at 11; the
      // design's break at 10 / 20.
      {"broken_constant@0.5", TermKind::BrokenConstant, 11, {{0, 50, 0}, {100, 100, 100}}},
      {"broken_linear@0.5", TermKind::BrokenLinear, 11, {{0, 50, 0}, {0, 100, 50}}},
      // 2002Q3 is observation 11 too.
      {"broken_linear@2002Q3", TermKind::BrokenLinear, 11, {{0, 50, 0}, {0, 100, 50}}},
      {"broken_constant@2001Q2", TermKind::BrokenConstant, 6, {{0, 25, 0}, {100, 100, 100}}},
      {"(0,50,0)(100,100,100)", TermKind::Pieces, 0, {{0, 50, 0}, {100, 100, 100}}},
      {"(0, 0.35, 0.1)(-1, 1.0, 1)", TermKind::Pieces, 0, {{0, 35, 10}, {-100, 100, 100}}},
  };
  for (const auto& c : cases) {
    const RankTerm term = ParseRankTerm(c.text, data, 2);
    EXPECT_EQ(term.kind, c.kind) << c.text;
    EXPECT_EQ(term.breakRow, c.breakRow) << c.text;
    // A break row b ends the first piece at 100 * (b - 1) / 20: 2001Q2 is observation 6, hence 25.
    EXPECT_EQ(term.pieces, c.pieces) << c.text;
  }
}

TEST(ParseRankTerm, RefusesWhatNoDesignHolds) {
  const RankData data = Quarterly();
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"quadratic", "unknown term"},
      {"broken_linear@1.5", "strictly between 0 and 1"},
      {"broken_linear@0", "strictly between 0 and 1"},
      {"broken_linear@1999Q1", "neither a fraction of the sample nor a date"},
      {"broken_linear@0.05", "too short a sub-sample"},
      {"broken_constant@2004Q4", "too short a sub-sample"},
      {"(0,50,0)", "must end at 1"},
      {"(0,50,0)(1,40,1)(1,100,1)", "must rise"},
      {"(0,50)", "three values"},
      {"(0,50,0,1)(100,100,100)", "is not a number"},
      {"(0,50,0)(200,100,100)", "whole number of hundredths"},
      {"(0,0.333,0)(1,1,1)", "whole number of hundredths"},
      {"(0,50,0", "never closed"},
  };
  for (const auto& c : cases) {
    try {
      // A break at 0.05 leaves one observation before it, and 2004Q4, observation 20, leaves one
      // from it on; both are too few with the 2 passed here.
      ParseRankTerm(c.text, data, 2);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << "\n" << e.what();
    }
  }
}

TEST(MakeRankModel, PutsTheCaseFirstAndChecksTheWhole) {
  const RankData data = Quarterly();
  const RankModel d = MakeRankModel(data, 3, "d", {"broken_constant@0.5"}, {"broken_linear@0.5"}, {"y"});
  ASSERT_EQ(d.unrestricted.size(), 2u);
  EXPECT_EQ(d.unrestricted[0].text, "constant");
  ASSERT_EQ(d.restricted.size(), 2u);
  EXPECT_EQ(d.restricted[0].text, "linear");
  // Both broken terms start their sub-sample at 11, and the row is held once.
  EXPECT_EQ(d.breakRows, std::vector<int>{11});
  // Exogenous series are held as column indices from 0, so y is 1.
  EXPECT_EQ(d.exogenous, std::vector<int>{1});

  const struct {
    const char* caseLetter;
    std::vector<std::string> unrestricted;
    std::vector<std::string> exogenous;
    const char* message;
  } refused[] = {
      {"F", {}, {}, "unknown case"},
      {"C", {"constant"}, {}, "given twice"},
      {"E", {"broken_constant@0.5", "broken_linear@0.8"}, {}, "at most 3 unrestricted"},
      {"", {"broken_constant@0.5", "broken_linear@0.6"}, {}, "leave a sub-sample of no more than K"},
      {"", {}, {"z"}, "no series \"z\""},
      {"", {}, {"x", "y"}, "leaves no series"},
      {"", {}, {"x", "x"}, "named twice"},
  };
  for (const auto& c : refused) {
    try {
      // K is 3 here. Breaks at 0.5 and 0.6 start sub-samples at 11 and 13, which leaves two
      // observations between them. Case E brings a constant and a trend, so two broken terms
      // beside them make four, one above the limit.
      MakeRankModel(data, 3, c.caseLetter, c.unrestricted, {}, c.exogenous);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(TermValue, FollowsTheTermOverTheSample) {
  const RankData data = Quarterly();
  const RankTerm linear = ParseRankTerm("linear", data, 2);
  const RankTerm shift = ParseRankTerm("broken_constant@0.5", data, 2);
  const RankTerm kink = ParseRankTerm("broken_linear@0.5", data, 2);
  // The value jumps at half the sample. Observation 10 lies exactly there and still takes the end
  // of the first piece, 0.01; observation 11 is 5 / 50 into the second, which gives -1 + 0.05 =
  // -0.95.
  const RankTerm pieces = ParseRankTerm("(0,50,1)(-100,100,-50)", data, 2);
  const struct {
    int t;
    // linear is t / 20, and past the break kink is (t - 10) / 20, so observation 11 already has
    // 0.05 rather than 0.
    double linear, shift, kink, pieces;
  } cases[] = {
      {1, 0.05, 0, 0, 0.001},  // u = 5 %: a tenth of the way up to 0.01
      {10, 0.5, 0, 0, 0.01},
      {11, 0.55, 1, 0.05, -1 + 0.5 * 5 / 50},
      {20, 1.0, 1, 0.5, -0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(TermValue(linear, c.t, 20), c.linear) << c.t;
    EXPECT_DOUBLE_EQ(TermValue(shift, c.t, 20), c.shift) << c.t;
    EXPECT_DOUBLE_EQ(TermValue(kink, c.t, 20), c.kink) << c.t;
    EXPECT_NEAR(TermValue(pieces, c.t, 20), c.pieces, 1e-12) << c.t;
  }
}

TEST(DesignJobOf, HoldsTheTermsAsDriftFunctionsAndTheExogenousAsConditional) {
  const RankData data = Quarterly();
  const RankModel model = MakeRankModel(data, 2, "C", {}, {"linear", "broken_linear@2002Q3"}, {"y"});
  const JobSpec job = DesignJobOf(model, 1, 2000);
  EXPECT_EQ(job.NonStat, 1);
  EXPECT_EQ(job.N, 2000);
  EXPECT_EQ(job.FixedStart, 1);
  EXPECT_EQ(job.CondVarCount, 1);
  // Case C brings the one unrestricted constant; the two restricted functions are the terms given.
  EXPECT_EQ(job.UnResCount, 1);
  EXPECT_EQ(job.ResCount, 2);
  EXPECT_EQ(job.UnRes(1).Piece(1), (LinePiece{100, 100, 100}));
  EXPECT_EQ(job.Res(1).Piece(1), (LinePiece{0, 100, 100}));
  EXPECT_EQ(job.Res(2).Piece(1), (LinePiece{0, 50, 0}));
  EXPECT_EQ(job.Res(2).Piece(2), (LinePiece{0, 100, 50}));
  // Two pieces already reach 100, so the third must stay at its default.
  EXPECT_EQ(job.Res(2).Piece(3), (LinePiece{}));
  const std::string text = DesignJobText(model, 1, 2000);
  EXPECT_NE(text.find("2000          = N"), std::string::npos) << text;
  EXPECT_NE(text.find("1          = # conditional variables"), std::string::npos) << text;
}

}  // namespace
}  // namespace mirvo

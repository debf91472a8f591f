#include "model/job_model.h"

#include <gtest/gtest.h>

#include "session/program_state.h"

namespace mirvo {
namespace {

TEST(SetJobDefaults, GivesTheDefaultJob) {
  JobSpec job;
  job.N = 5;
  job.UnRes(2).Piece(3) = LinePiece{1, 2, 3};
  SetJobDefaults(job);
  EXPECT_EQ(job.JobName, "SIM");
  EXPECT_EQ(job.FixedStart, 1);
  EXPECT_EQ(job.N, 10000);
  EXPECT_EQ(job.T, 400);
  EXPECT_EQ(job.NonStat, 1);
  EXPECT_EQ(job.ResCount, 0);
  EXPECT_EQ(job.UnResCount, 0);
  EXPECT_EQ(job.CondVarCount, 0);
  for (int i = 1; i <= DriftGroupSize; ++i) {
    EXPECT_EQ(DriftKindOf(job.UnRes(i)), DriftKind::None);
    EXPECT_EQ(DriftKindOf(job.Res(i)), DriftKind::None);
  }
}

struct KindCase {
  LinePiece first;
  DriftKind kind;
};

class DriftKindOfTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(DriftKindOfTest, LooksAtPieceOneOnly) {
  DriftFunction f;
  f.Piece(1) = GetParam().first;
  // Later pieces never change the kind.
  f.Piece(2) = LinePiece{-40, 100, 70};
  EXPECT_EQ(DriftKindOf(f), GetParam().kind)
      << "piece 1 = (" << GetParam().first.y1 << ", " << GetParam().first.x2 << ", " << GetParam().first.y2 << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, DriftKindOfTest,
    ::testing::Values(KindCase{{0, 0, 0}, DriftKind::None}, KindCase{{100, 100, 100}, DriftKind::Constant},
                      KindCase{{50, 100, 50}, DriftKind::Constant}, KindCase{{0, 100, 100}, DriftKind::Linear},
                      KindCase{{0, 100, 0}, DriftKind::Mixed}, KindCase{{-50, 100, -50}, DriftKind::Mixed},
                      KindCase{{0, 100, 50}, DriftKind::Mixed}, KindCase{{100, 40, 100}, DriftKind::Mixed}));

TEST(DriftFunction, PieceNumbersOutsideOneToSevenAreRefused) {
  DriftFunction f;
  EXPECT_THROW(f.Piece(0), std::out_of_range);
  EXPECT_THROW(f.Piece(8), std::out_of_range);
  EXPECT_NO_THROW(f.Piece(7));
}

}  // namespace
}  // namespace mirvo

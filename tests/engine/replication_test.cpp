#include "engine/replication.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/drift_regressors.h"
#include "engine/matrix_kernels.h"
#include "engine/random_numbers.h"

// Counts heap allocations while a test asks for it: a repetition must not
// allocate at all.
namespace {
std::atomic<bool> countAllocations{false};
std::atomic<long> allocationCount{0};
}  // namespace

void* operator new(std::size_t size) {
  if (countAllocations) ++allocationCount;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Not inlined, so the compiler does not pair the free with a new it knows.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace mirvo {
namespace {

CompactDrift Drift(std::initializer_list<CompactPiece> pieces) {
  CompactDrift d;
  int k = 1;
  for (const CompactPiece& p : pieces) d.Piece(k++) = p;
  return d;
}

const CompactDrift Constant = Drift({{100, 100, 100}});
const CompactDrift HalfConstant = Drift({{50, 100, 50}});
const CompactDrift Linear = Drift({{0, 100, 100}});
const CompactDrift BrokenLinear = Drift({{0, 40, 60}, {-20, 100, 50}});
const CompactDrift ZeroInUse = Drift({{0, 100, 0}});
// Linear from 0 to 100 with a kink: flat up to the break point, then rising.
const CompactDrift KinkAt25 = Drift({{0, 25, 0}, {0, 100, 100}});
const CompactDrift KinkAt50 = Drift({{0, 50, 0}, {0, 100, 100}});
const CompactDrift KinkAt75 = Drift({{0, 75, 0}, {0, 100, 100}});

class FixedClock : public Clock {
 public:
  DateTime Now() override { return time; }
  DateTime time;
};

struct Shape {
  const char* name;
  int T, nonStat, condVars;
  std::vector<CompactDrift> unRes, res;
};

// A model as the run reader leaves it, with its series obtained.
void FillModel(SimModel& m, const Shape& s) {
  m.FixedStart = true;
  m.N = 10;
  m.T = static_cast<std::uint16_t>(s.T);
  m.NonStat = static_cast<std::uint8_t>(s.nonStat);
  m.CondVarCount = static_cast<std::uint8_t>(s.condVars);
  m.WalkCount = static_cast<std::uint8_t>(s.nonStat + s.condVars);
  m.UnResCount = static_cast<std::uint8_t>(s.unRes.size());
  m.ResCount = static_cast<std::uint8_t>(s.res.size());
  m.LevelCount = static_cast<std::uint8_t>(m.WalkCount + m.ResCount);
  for (std::size_t i = 0; i < s.unRes.size(); ++i) m.UnResDrift[i] = s.unRes[i];
  for (std::size_t i = 0; i < s.res.size(); ++i) m.ResDrift[i] = s.res[i];
}

class Replication : public ::testing::Test {
 protected:
  void Prepare(const Shape& s) {
    ReleaseJobSeries(model);
    FillModel(model, s);
    ObtainJobSeries(model);
    PrepareJob(model, clock);
  }
  SimModel model;
  FixedClock clock;
};

TEST_F(Replication, PrepareJobSeedsFromZeroOrFromTheClock) {
  Prepare({"fixed", 400, 1, 0, {}, {}});
  EXPECT_EQ(model.JobSeed, 0u);
  EXPECT_EQ(model.Work.Generator.SeedState, 0u);

  clock.time.hour = 13;
  clock.time.minute = 45;
  clock.time.second = 27;
  clock.time.hundredths = 61;
  ReleaseJobSeries(model);
  FillModel(model, {"clock", 400, 1, 0, {}, {}});
  model.FixedStart = false;
  ObtainJobSeries(model);
  PrepareJob(model, clock);
  EXPECT_EQ(model.JobSeed, ((27u * 256 + 61) << 16) + (13u * 256 + 45));
  EXPECT_EQ(model.Work.Generator.SeedState, model.JobSeed);
}

TEST_F(Replication, PrepareJobDropsZeroFunctionsAndRecountsLevels) {
  Prepare({"drops", 400, 2, 1, {ZeroInUse, Constant}, {ZeroInUse, Linear}});
  EXPECT_EQ(model.UnResCount, 1);
  EXPECT_EQ(model.ResCount, 1);
  EXPECT_EQ(model.LevelCount, 4);
  EXPECT_EQ(model.UnResReg[1](5), 100.0f) << "the constant moved to the front";
  EXPECT_EQ(model.ResReg[1](200), 50.0f) << "the linear moved to the front";
  EXPECT_EQ(model.UnResGramInv(1, 1), 1.0 / (400 * 10000.0));
}

TEST_F(Replication, PrepareJobRaisesError20ForDependentDrift) {
  FillModel(model, {"dependent", 400, 2, 0, {Constant, HalfConstant}, {}});
  ObtainJobSeries(model);
  EXPECT_THROW(PrepareJob(model, clock), SingularMatrix);
}

TEST_F(Replication, ModelsBeyondTheEngineAreRefused) {
  struct Case {
    const char* name;
    void (*spoil)(SimModel&);
  } cases[] = {
      {"T 801", [](SimModel& m) { m.T = 801; }},
      {"T 1", [](SimModel& m) { m.T = 1; }},
      {"NonStat 0",
       [](SimModel& m) {
         m.NonStat = 0;
         m.WalkCount = 0;
         m.LevelCount = 0;
       }},
      {"walks 18",
       [](SimModel& m) {
         m.NonStat = 18;
         m.WalkCount = 18;
         m.LevelCount = 18;
       }},
      {"walk count disagrees",
       [](SimModel& m) {
         m.WalkCount = 3;
         m.LevelCount = 3;
       }},
      {"level count disagrees", [](SimModel& m) { m.LevelCount = 9; }},
      {"levels 21",
       [](SimModel& m) {
         m.NonStat = 17;
         m.WalkCount = 17;
         m.ResCount = 4;
         m.LevelCount = 21;
       }},
      {"unrestricted above NonStat", [](SimModel& m) { m.UnResCount = 3; }},
      {"restricted 4",
       [](SimModel& m) {
         m.ResCount = 4;
         m.LevelCount = 6;
       }},
  };
  for (const Case& c : cases) {
    SimModel m;
    FillModel(m, {"base", 400, 2, 0, {}, {}});
    ASSERT_TRUE(FitsEngine(m));
    c.spoil(m);
    EXPECT_FALSE(FitsEngine(m)) << c.name;
    EXPECT_THROW(ObtainJobSeries(m), std::invalid_argument) << c.name;
    EXPECT_THROW(PrepareJob(m, clock), std::invalid_argument) << c.name;
  }
}

TEST_F(Replication, WalksHoldTheInnovationsUpToTheStepBefore) {
  Prepare({"walks", 7, 3, 1, {}, {}});
  DrawInnovations(model.Work.Generator, model.Work.Innov, model.WalkCount, model.T);
  BuildLevels(model, model.Work);
  for (int i = 1; i <= 4; ++i) {
    float walk = 0.0f;
    for (int t = 1; t <= 7; ++t) {
      EXPECT_EQ(model.Work.Levels[i](t), walk) << "walk " << i << " t " << t;
      walk += model.Work.Innov[i](t);
    }
  }
}

TEST_F(Replication, WalksWithAndWithoutDriftFollowTheirDefinition) {
  // The walks run several at a time, those with drift beside the others and
  // the rest eight to a pass: every mix must give the walks of the
  // definition, to the bit. The expected levels are the definition's walks,
  // the restricted drift, and the drift regression of them.
  const Shape cases[] = {
      {"ten walks without drift: two passes", 37, 10, 0, {}, {}},
      {"three with drift, fourteen without", 50, 3, 14, {Constant, Linear, BrokenLinear}, {KinkAt50}},
      {"one with drift, eight without", 21, 9, 0, {Linear}, {}},
      {"two with drift, none without", 8, 2, 0, {Constant, Linear}, {}},
      {"one with drift, sixteen without", 64, 17, 0, {BrokenLinear}, {Constant}},
  };
  for (const Shape& c : cases) {
    Prepare(c);
    DrawInnovations(model.Work.Generator, model.Work.Innov, model.WalkCount, model.T);
    BuildLevels(model, model.Work);
    SeriesSet expected;
    AllocSeries(expected, model.LevelCount);
    for (int i = 1; i <= model.WalkCount; ++i) {
      float walk = 0.0f;
      for (int t = 1; t <= model.T; ++t) {
        expected[i](t) = walk;
        const double drift = i <= model.UnResCount ? model.UnResReg[i](t) : 0.0;
        walk = static_cast<float>(static_cast<double>(walk) + (static_cast<double>(model.Work.Innov[i](t)) + drift));
      }
    }
    for (int i = model.WalkCount + 1; i <= model.LevelCount; ++i) {
      for (int t = 1; t <= model.T; ++t) expected[i](t) = model.ResReg[i - model.WalkCount](t);
    }
    if (model.UnResCount > 0) {
      ResidualizeOnDrift(expected, model.UnResReg, expected, model.T, model.LevelCount, model.UnResCount,
                         model.UnResGramInv);
    }
    for (int i = 1; i <= model.LevelCount; ++i) {
      for (int t = 1; t <= model.T; ++t) {
        ASSERT_EQ(model.Work.Levels[i](t), expected[i](t)) << c.name << ": level " << i << " t " << t;
      }
    }
  }
}

TEST_F(Replication, RestrictedConstantIsNeitherLaggedNorCorrected) {
  Prepare({"restricted", 50, 1, 0, {}, {Constant}});
  ASSERT_EQ(model.LevelCount, 2);
  DrawInnovations(model.Work.Generator, model.Work.Innov, model.WalkCount, model.T);
  BuildLevels(model, model.Work);
  for (int t = 1; t <= 50; ++t) EXPECT_EQ(model.Work.Levels[2](t), 100.0f) << "t " << t;
}

TEST_F(Replication, UnrestrictedConstantDrivesWalkOneAndLeavesMeansZero) {
  const int T = 300;
  Prepare({"unrestricted", T, 2, 1, {Constant}, {Linear}});
  DrawInnovations(model.Work.Generator, model.Work.Innov, model.WalkCount, model.T);
  BuildLevels(model, model.Work);
  for (int i = 1; i <= model.LevelCount; ++i) {
    double sum = 0.0, scale = 0.0;
    for (int t = 1; t <= T; ++t) {
      sum += model.Work.Levels[i](t);
      scale = std::max(scale, std::fabs(static_cast<double>(model.Work.Levels[i](t))));
    }
    EXPECT_NEAR(sum / T, 0.0, 1e-5 * scale) << "level " << i;
  }
  // Demeaning keeps the rise over the sample: the innovations plus, for walk
  // 1 only, 100 per step.
  for (int i = 1; i <= model.WalkCount; ++i) {
    double innovations = 0.0;
    for (int t = 1; t < T; ++t) innovations += model.Work.Innov[i](t);
    const double rise = model.Work.Levels[i](T) - model.Work.Levels[i](1);
    EXPECT_NEAR(rise, innovations + (i == 1 ? 100.0 * (T - 1) : 0.0), 0.05) << "walk " << i;
  }
}

TEST_F(Replication, TwoStepsGiveTheLastInnovationSquared) {
  Prepare({"T 2", 2, 1, 0, {}, {}});
  const float v = RunRepetition(model, model.Work);
  const double e2 = model.Work.Innov[1](2);
  EXPECT_NEAR(v, e2 * e2, 1e-6 * e2 * e2);
  EXPECT_EQ(model.Work.Levels[1](2), model.Work.Innov[1](1));
}

// trace(H' G^-1 H) by Gaussian elimination in long double, from the levels
// and innovations the repetition left behind.
double IndependentStatistic(const SimModel& m, const RepetitionWork& w) {
  const int n = m.LevelCount, p = m.NonStat, T = m.T;
  std::vector<std::vector<long double>> a(n, std::vector<long double>(n + p, 0.0L));
  for (int i = 0; i < n; ++i) {
    for (int t = 1; t <= T; ++t) {
      const long double s = w.Levels[i + 1](t);
      for (int j = 0; j < n; ++j) a[i][j] += s * w.Levels[j + 1](t);
      for (int j = 0; j < p; ++j) a[i][n + j] += s * w.Innov[j + 1](t);
    }
  }
  const std::vector<std::vector<long double>> h = a;
  for (int k = 0; k < n; ++k) {
    int pivot = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
    }
    std::swap(a[k], a[pivot]);
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      const long double f = a[i][k] / a[k][k];
      for (int j = k; j < n + p; ++j) a[i][j] -= f * a[k][j];
    }
  }
  long double v = 0.0L;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < p; ++j) v += h[i][n + j] * (a[i][n + j] / a[i][i]);
  }
  return static_cast<double>(v);
}

const Shape Shapes[] = {
    {"S", 400, 1, 0, {}, {}},
    {"M", 400, 5, 0, {Constant}, {Linear}},
    // Restricted functions in the span of the unrestricted ones would leave
    // zero levels, so the restricted group holds three other broken lines.
    {"L", 800, 17, 0, {Constant, Linear, BrokenLinear}, {KinkAt25, KinkAt50, KinkAt75}},
    {"conditional variables", 101, 2, 3, {Linear}, {Constant}},
    {"odd T, restricted only", 33, 3, 0, {}, {BrokenLinear, Linear}},
};

TEST_F(Replication, StatisticAgreesWithAnIndependentSolve) {
  for (const Shape& s : Shapes) {
    Prepare(s);
    for (int rep = 1; rep <= 3; ++rep) {
      const float v = RunRepetition(model, model.Work);
      const double ref = IndependentStatistic(model, model.Work);
      EXPECT_NEAR(v, ref, 1e-4 * ref) << s.name << " repetition " << rep;
    }
  }
}

TEST_F(Replication, SmallJobsGiveTheValuesOfTheStepsOneByOne) {
  // A repetition of a job with one or two level series and no unrestricted
  // drift runs the levels and the statistic in one pass; it must give the
  // levels and the value of BuildLevels and TraceStatistic, to the bit, and
  // fail where they fail.
  const Shape cases[] = {
      {"S", 400, 1, 0, {}, {}},
      {"two directions, odd T", 33, 2, 0, {}, {}},
      {"a direction and a conditional variable", 57, 1, 1, {}, {}},
      {"a walk and a restricted constant", 100, 1, 0, {}, {Constant}},
      {"T 2", 2, 1, 0, {}, {}},
      {"two directions over three steps", 3, 2, 0, {}, {}},
      {"two directions over two steps: singular", 2, 2, 0, {}, {}},
  };
  for (const Shape& c : cases) {
    Prepare(c);
    RepetitionWork steps;
    ObtainRepetitionWork(steps, model);
    steps.Generator = model.Work.Generator;
    for (int rep = 1; rep <= 40; ++rep) {
      float fused = 0.0f, stepwise = 0.0f;
      bool fusedFails = false, stepwiseFails = false;
      try {
        fused = RunRepetition(model, model.Work);
      } catch (const SingularMatrix&) {
        fusedFails = true;
      }
      DrawInnovations(steps.Generator, steps.Innov, model.WalkCount, model.T);
      BuildLevels(model, steps);
      try {
        stepwise = TraceStatistic(model, steps);
      } catch (const SingularMatrix&) {
        stepwiseFails = true;
      }
      ASSERT_EQ(fusedFails, stepwiseFails) << c.name << " repetition " << rep;
      ASSERT_EQ(fused, stepwise) << c.name << " repetition " << rep;
      for (int i = 1; i <= model.LevelCount; ++i) {
        for (int t = 1; t <= model.T; ++t) {
          ASSERT_EQ(model.Work.Levels[i](t), steps.Levels[i](t)) << c.name << " level " << i << " t " << t;
        }
      }
    }
  }
}

TEST_F(Replication, RestrictedInTheSpanOfTheUnrestrictedRaisesError20) {
  Prepare({"span", 400, 1, 0, {Constant}, {HalfConstant}});
  EXPECT_THROW(RunRepetition(model, model.Work), SingularMatrix);
}

TEST_F(Replication, JumpToRepetitionMatchesTheSequentialRun) {
  for (const Shape& s : Shapes) {
    Prepare(s);
    std::vector<float> values;
    std::vector<std::uint32_t> states;
    for (int rep = 1; rep <= 5; ++rep) {
      values.push_back(RunRepetition(model, model.Work));
      states.push_back(model.Work.Generator.SeedState);
    }
    RepetitionWork own;
    ObtainRepetitionWork(own, model);
    for (int rep : {4, 1, 5, 2}) {
      StartRepetition(model, own, rep);
      EXPECT_EQ(RunRepetition(model, own), values[rep - 1]) << s.name << " repetition " << rep;
      EXPECT_EQ(own.Generator.SeedState, states[rep - 1]) << s.name << " repetition " << rep;
    }
  }
  EXPECT_THROW(StartRepetition(model, model.Work, 0), std::out_of_range);
}

TEST_F(Replication, SameWalkCountAndLengthSeeTheSameInnovations) {
  Prepare({"plain", 123, 4, 0, {}, {}});
  for (int rep = 0; rep < 3; ++rep) RunRepetition(model, model.Work);
  std::vector<float> first(model.Work.Innov[4].values.begin() + 2, model.Work.Innov[4].values.begin() + 125);
  Prepare({"with drift", 123, 2, 2, {Linear}, {Constant}});
  for (int rep = 0; rep < 3; ++rep) RunRepetition(model, model.Work);
  std::vector<float> second(model.Work.Innov[4].values.begin() + 2, model.Work.Innov[4].values.begin() + 125);
  EXPECT_EQ(first, second);
}

TEST_F(Replication, RepetitionAllocatesNothing) {
  for (const Shape& s : Shapes) {
    Prepare(s);
    allocationCount = 0;
    countAllocations = true;
    for (int rep = 0; rep < 3; ++rep) RunRepetition(model, model.Work);
    countAllocations = false;
    EXPECT_EQ(allocationCount, 0) << s.name;
  }
}

// The first values of the fixed start, as this engine writes them to the
// value file. They agree with the independent solve above; any change to the
// kernels must leave them unchanged to the last digit.
TEST_F(Replication, FixedStartValuesStayTheSame) {
  struct Case {
    const Shape* shape;
    const char* expected[3];
  } cases[] = {
      {&Shapes[0], {"    0.181680", "    0.129015", "    0.167288"}},
      {&Shapes[1], {"   79.148796", "   75.104774", "   58.337177"}},
      {&Shapes[2], {"  784.750549", "  733.829346", "  799.880310"}},
      {&Shapes[3], {"   26.068834", "   15.368077", "   15.246755"}},
  };
  for (const Case& c : cases) {
    Prepare(*c.shape);
    for (int rep = 0; rep < 3; ++rep) {
      char text[32];
      std::snprintf(text, sizeof text, "%12.6f", RunRepetition(model, model.Work));
      EXPECT_STREQ(text, c.expected[rep]) << c.shape->name << " repetition " << rep + 1;
    }
  }
}

}  // namespace
}  // namespace mirvo

namespace mirvo {
namespace {

// C'C of c's leading block, the matrix whose trace is the statistic.
TEST(MaxEigenvalueStatistic, IsTheLargestEigenvalueOfTheCrossProduct) {
  const struct {
    const char* what;
    int levels, dims;
    std::vector<double> c;  // row by row
    double largest;
  } cases[] = {
      // C'C = diag(9, 4): the eigenvalues are the diagonal.
      {"orthogonal columns", 2, 2, {3, 0, 0, 2}, 9},
      // C'C = [[2, 2], [2, 2]]: eigenvalues 4 and 0, the trace is 4 too.
      {"rank one", 2, 2, {1, 1, 1, 1}, 4},
      // C'C = [[1, 0.5], [0.5, 1]] from C = [[1, 0], [0.5, sqrt(0.75)]]: 1.5 and 0.5.
      {"two series, correlated", 2, 2, {1, 0, 0.5, std::sqrt(0.75)}, 1.5},
      // Three levels, two directions: C'C = [[1 + 4 + 0, 0 + 2·1 + 0], [2, 0 + 1 + 9]]
      // = [[5, 2], [2, 10]]: (15 + sqrt(25 + 16)) / 2.
      {"more levels than directions", 3, 2, {1, 0, 2, 1, 0, 3}, (15 + std::sqrt(41.0)) / 2},
      // diag(2.25, 6.25, 0.01): the largest is the middle one.
      {"three directions", 3, 3, {1.5, 0, 0, 0, 2.5, 0, 0, 0, 0.1}, 6.25},
  };
  for (const auto& k : cases) {
    Matrix c;
    for (int i = 1; i <= k.levels; ++i) {
      for (int j = 1; j <= k.dims; ++j) c(i, j) = k.c[static_cast<std::size_t>((i - 1) * k.dims + (j - 1))];
    }
    const float trace = SumOfSquares(c, k.levels, k.dims);
    const float largest = MaxEigenvalueStatistic(c, k.levels, k.dims, trace);
    EXPECT_NEAR(largest, k.largest, 1e-5 * k.largest) << k.what;
    EXPECT_LE(largest, trace * (1 + 1e-6f)) << k.what;
  }
  // One direction: the one number is the trace, returned as it is.
  Matrix one;
  one(1, 1) = 0.1;
  one(2, 1) = 0.3;
  EXPECT_EQ(MaxEigenvalueStatistic(one, 2, 1, 0.123f), 0.123f);
  EXPECT_THROW(MaxEigenvalueStatistic(one, 21, 1, 0), std::out_of_range);
  EXPECT_THROW(MaxEigenvalueStatistic(one, 2, 0, 0), std::out_of_range);
}

}  // namespace
}  // namespace mirvo

namespace mirvo {
namespace {

// Regressor series of the drift functions at T, as PrepareJob builds them.
struct Regressors {
  SeriesSet set;
  std::uint8_t count = 0;
  Regressors(std::vector<CompactDrift> drifts, int T) {
    count = static_cast<std::uint8_t>(drifts.size());
    std::array<CompactDrift, DriftGroupSize> defs{};
    std::copy(drifts.begin(), drifts.end(), defs.begin());
    AllocSeries(set, count);
    BuildDriftRegressors(set, T, count, defs);
  }
  ~Regressors() { FreeSeries(set, SeriesSetCapacity); }
  Regressors(const Regressors&) = delete;
  Regressors& operator=(const Regressors&) = delete;
};

CompactDrift DriftOf(std::initializer_list<CompactPiece> pieces) {
  CompactDrift d;
  int k = 1;
  for (const CompactPiece& p : pieces) d.Piece(k++) = p;
  return d;
}

TEST(DrivingTerms, AreTheTermsWhoseTrendsTheRegressorsDoNotAbsorb) {
  const CompactDrift constant = DriftOf({{100, 100, 100}});
  const CompactDrift linear = DriftOf({{0, 100, 100}});
  const CompactDrift shiftAt50 = DriftOf({{0, 50, 0}, {100, 100, 100}});
  const CompactDrift shiftAt70 = DriftOf({{0, 70, 0}, {100, 100, 100}});
  const CompactDrift kinkAt50 = DriftOf({{0, 50, 0}, {0, 100, 50}});
  const CompactDrift kinkAt40 = DriftOf({{0, 40, 0}, {0, 100, 60}});
  const struct {
    const char* what;
    std::vector<CompactDrift> unRes, res;
    std::vector<int> driving;
  } cases[] = {
      // The constant's trend t lies in the span of the linear regressor.
      {"constant and trend", {constant, linear}, {}, {2}},
      {"trend and constant", {linear, constant}, {}, {1}},
      // Each constant's trend is a restricted trend.
      {"broken constants beside broken trends", {constant, shiftAt50}, {linear, kinkAt50}, {}},
      {"broken constants beside a trend broken elsewhere", {constant, shiftAt50}, {linear, kinkAt40}, {2}},
      {"two shifts", {constant, shiftAt50, shiftAt70}, {linear, kinkAt40}, {2, 3}},
      {"a constant alone", {constant}, {}, {1}},
      {"two trends", {linear, DriftOf({{0, 50, 0}, {0, 100, 100}})}, {}, {1, 2}},
  };
  for (const auto& c : cases) {
    for (int T : {20, 333, 800}) {
      const Regressors unRes(c.unRes, T);
      const Regressors res(c.res, T);
      EXPECT_EQ(DrivingTerms(unRes.set, unRes.count, res.set, res.count, T), c.driving) << c.what << ", T " << T;
    }
  }
}

TEST(PrepareJob, PutsTheDrivingTermFirstWhenTheTermsOutnumberTheWalks) {
  FixedClock clock;
  SimModel model;
  model.FixedStart = true;
  model.T = 100;
  model.NonStat = 1;
  model.WalkCount = 1;
  model.LevelCount = 1;
  model.UnResCount = 2;
  model.UnResDrift[0] = DriftOf({{100, 100, 100}});
  model.UnResDrift[1] = DriftOf({{0, 100, 100}});
  EXPECT_FALSE(FitsEngine(model));
  EXPECT_THROW(PrepareJob(model, clock), std::invalid_argument);
  model.SurplusUnRes = true;
  EXPECT_EQ(CheckSurplusTerms(model), "");
  ObtainJobSeries(model);
  PrepareJob(model, clock);
  EXPECT_EQ(model.DrivenCount, 1);
  // The trend first, the constant after it.
  EXPECT_FLOAT_EQ(model.UnResReg[1].Data()[99], 100.0f);
  EXPECT_FLOAT_EQ(model.UnResReg[2].Data()[0], 100.0f);
  EXPECT_FLOAT_EQ(model.UnResReg[1].Data()[0], 1.0f);
  ReleaseJobSeries(model);
}

}  // namespace
}  // namespace mirvo

#pragma once

#include <array>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "model/job_model.h"
#include "rank/rank_data.h"

namespace mirvo {

enum class TermKind { Constant, Linear, BrokenConstant, BrokenLinear, Pieces };

// One deterministic term of the model, as given and as the design's drift
// function holds it.
struct RankTerm {
  TermKind kind = TermKind::Constant;
  std::string text;  // as the user wrote it, e.g. "broken_linear@2008Q3"
  // The first observation (1-based) of the sub-sample that a broken term
  // starts; 0 for the others.
  int breakRow = 0;
  // The drift function of the design: pieces (y1, x2, y2) in hundredths of
  // the time axis, the break rounded to the nearest hundredth.
  std::vector<std::array<int, 3>> pieces;
};

// Everything that fixes the regression beside the data.
struct RankModel {
  int lags = 2;  // K: the VAR's order in levels, K - 1 lagged differences
  std::vector<RankTerm> unrestricted;
  std::vector<RankTerm> restricted;
  std::vector<int> exogenous;  // 0-based columns of the weakly exogenous series
  // The first observation of each later sub-sample, increasing: the first K
  // of each get impulse dummies.
  std::vector<int> breakRows;
};

// The five standard models by their letters: A none; B a restricted
// constant; C an unrestricted constant; D an unrestricted constant and a
// restricted trend; E an unrestricted constant and trend. The term names
// for each group go to `unrestricted` and `restricted`; false for any other
// letter.
bool CaseTerms(const std::string& letter, std::vector<std::string>& unrestricted, std::vector<std::string>& restricted);

// A term from its text: constant, linear, broken_constant@AT,
// broken_linear@AT (AT a fraction of the sample strictly between 0 and 1,
// or a label of the data's time index, the first observation of the new
// sub-sample), or pieces "(y1,x2,y2)(y1,x2,y2)..." in hundredths, or in
// fractions where any value has a decimal point. Error::Refused naming
// the term otherwise.
RankTerm ParseRankTerm(const std::string& text, const RankData& data, int lags);

// The model of the terms: the case's terms first, then the named ones;
// exogenous series by their names. Checks that no term is given twice, the
// groups fit a design (at most DriftGroupSize each), an exogenous series
// leaves at least one modelled, and fills the breaks. Error::Refused.
RankModel MakeRankModel(const RankData& data, int lags, const std::string& caseLetter,
                        const std::vector<std::string>& unrestricted, const std::vector<std::string>& restricted,
                        const std::vector<std::string>& exogenous);

// The value of a term at observation t of n (1-based). Trends run on t / n,
// so that their coefficients keep the data's scale.
double TermValue(const RankTerm& term, int t, int n);

// The job record whose drift functions are the model's terms (unrestricted
// as unrestricted, restricted as restricted; the impulse dummies are left
// out, as they do not change the limit), with the exogenous series as
// conditional variables, p-r = dims, a fixed start and N repetitions.
JobSpec DesignJobOf(const RankModel& model, int dims, std::int32_t N);

// The 21 lines of that job record's job file.
std::string DesignJobText(const RankModel& model, int dims, std::int32_t N);

// The terms in words: "constant, broken_linear@0.50 (from observation 101)".
std::string DescribeTerms(const std::vector<RankTerm>& terms, const RankData& data);

}  // namespace mirvo

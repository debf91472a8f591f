/*
 * Turns the text of deterministic terms into a checked RankModel, and gives that model two uses:
 * the terms' values at each observation, and the job record of the matching simulation design.
 * MakeRankModel expands the case letter with CaseTerms, parses each name with ParseRankTerm
 * against the data, then checks the terms against one another. A parsed broken term carries its
 * break twice, as an exact row and as a drift function in hundredths; TermValue works from the
 * row, DesignJobOf from the hundredths. Bad input ends in a thrown Error::Refused, so no
 * half-checked model is returned.
 */
#include "rank/rank_model.h"

#include <algorithm>
#include <cmath>

#include "platform/error.h"
#include "platform/files/memory_files.h"
#include "platform/number_text.h"
#include "formats/job_file.h"

namespace mirvo {
namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
  // of non-ASCII text can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "(y1,x2,y2)(y1,x2,y2)": the pieces in hundredths; fractions where any
// value has a decimal point, as the Python module reads them.
std::vector<std::array<int, 3>> ParsePieces(const std::string& text) {
  // Builds the error and leaves the throw to the caller, so each refusal below quotes the whole
  // term and ends with the same reminder of the syntax.
  const auto bad = [&](const std::string& why) {
    return Error::Refused("the term \"" + text + "\": " + why +
                          " (pieces are (y1,x2,y2)(y1,x2,y2)..., like (0,50,0)(100,100,100))");
  };
  // One decimal point anywhere puts the whole term in fractions: in (0,0.5,0)(1,1,1) the plain 1
  // means 100 hundredths. Without a point, (0,1,1) ends at one hundredth and is refused further
  // down, because the last piece must reach 100.
  const bool fraction = text.find('.') != std::string::npos;
  std::vector<std::array<int, 3>> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (text[i] != '(') throw bad("a piece must start with (");
    const std::size_t close = text.find(')', i);
    if (close == std::string::npos) throw bad("a piece is never closed");
    const std::string inside = text.substr(i + 1, close - i - 1);
    std::array<int, 3> piece{};
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
      // The first two values end at a comma; the third takes the rest of the piece, so a surplus
      // comma stays in its text and goes to ParseReal with it.
      const std::size_t comma = k < 2 ? inside.find(',', start) : inside.size();
      if (comma == std::string::npos) throw bad("a piece has three values");
      std::string item = inside.substr(start, comma - start);
      item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
      double v = 0;
      if (!ParseReal(item, v)) throw bad("\"" + item + "\" is not a number");
      const double scaled = fraction ? v * 100.0 : v;
      // The tolerance is for binary fractions: 0.29 * 100 gives 28.999999999999996, which has to
      // count as 29. A value such as 0.125 scales to 12.5 and is refused, since the design holds
      // whole hundredths only.
      if (std::abs(scaled - std::round(scaled)) > 1e-6 || std::abs(scaled) > 100.0) {
        throw bad("\"" + item + "\" is no whole number of hundredths from -1 to 1");
      }
      piece[static_cast<std::size_t>(k)] = static_cast<int>(std::lround(scaled));
      start = comma + 1;
    }
    pieces.push_back(piece);
    i = close + 1;
  }
  // Text of blanks alone gets here with no piece. The upper limit is what lets DesignJobOf number
  // the pieces 1 to DimLinepiece without a check of its own.
  if (pieces.empty() || pieces.size() > static_cast<std::size_t>(DimLinepiece)) {
    throw bad("a drift function has 1 to " + std::to_string(DimLinepiece) + " pieces");
  }
  // Carries the end of the piece before, where the next piece begins; after the loop it is the end
  // of the last piece. That must be 100 because observation n lies at 100 hundredths in TermValue.
  int previous = 0;
  for (const auto& piece : pieces) {
    if (piece[1] < previous || piece[1] < 1) throw bad("the pieces' ends must rise from above 0");
    previous = piece[1];
  }
  if (previous != 100) throw bad("the last piece must end at 1 (100 hundredths)");
  return pieces;
}

// The first observation of the sub-sample that AT starts: a label of the
// time index, or a fraction of the n observations.
int BreakRowOf(const std::string& term, const std::string& at, const RankData& data, int lags) {
  // A label of the time index is tried before a number, so an index whose labels look like
  // fractions still wins. Only text that matches no row is read as a fraction.
  const int n = static_cast<int>(data.values.rows());
  int row = RowOfTimeIndex(data, at);
  double fraction = 0;
  if (row == 0) {
    if (!ParseReal(at, fraction)) {
      throw Error::Refused("the term \"" + term + "\": \"" + at + "\" is " +
                           (data.timeIndex.empty() ? "not a fraction of the sample, and the data have no time index"
                                                   : "neither a fraction of the sample nor a date of the data"));
    }
    if (!(fraction > 0 && fraction < 1)) {
      throw Error::Refused("the term \"" + term + "\": the break must lie strictly between 0 and 1");
    }
    // The fraction is the share of observations before the break, hence the + 1: 0.5 of n = 200
    // gives row 101, with 100 observations on each side.
    row = static_cast<int>(std::lround(fraction * n)) + 1;
  }
  // Each sub-sample keeps K observations for its start and one beyond.
  if (row < lags + 2 || row > n - lags) {
    throw Error::Refused("the term \"" + term + "\": the break at observation " + std::to_string(row) +
                         " leaves too short a sub-sample (with K = " + std::to_string(lags) + ", from observation " +
                         std::to_string(lags + 2) + " to " + std::to_string(n - lags) + ")");
  }
  return row;
}

}  // namespace

bool CaseTerms(const std::string& letter, std::vector<std::string>& unrestricted,
               std::vector<std::string>& restricted) {
  // Text that is not exactly one character becomes the empty string, matches no letter and returns
  // false. Names are appended, so what the caller's lists already hold stays, and a false return
  // leaves both untouched.
  const std::string upper = letter.size() == 1 ? std::string(1, static_cast<char>(std::toupper(letter[0]))) : "";
  if (upper == "A") return true;
  if (upper == "B") {
    restricted.emplace_back("constant");
  } else if (upper == "C") {
    unrestricted.emplace_back("constant");
  } else if (upper == "D") {
    unrestricted.emplace_back("constant");
    restricted.emplace_back("linear");
  } else if (upper == "E") {
    unrestricted.emplace_back("constant");
    unrestricted.emplace_back("linear");
  } else {
    return false;
  }
  return true;
}

RankTerm ParseRankTerm(const std::string& text, const RankData& data, int lags) {
  RankTerm term;
  term.text = text;
  // Without an @ the position is npos, and substr then gives the whole text as the name. Only the
  // name is put in lower case; the part after the @ goes to BreakRowOf as written, since it may be
  // a label of the data.
  const std::size_t at = text.find('@');
  const std::string name = Lower(text.substr(0, at));
  // Pieces are recognised by their opening parenthesis, before any name is compared. The drift
  // function is then the user's own, and breakRow stays 0, so a jump written as pieces adds no
  // sub-sample and no impulse dummies.
  if (!text.empty() && text[0] == '(') {
    term.kind = TermKind::Pieces;
    term.pieces = ParsePieces(text);
    return term;
  }
  if (at == std::string::npos) {
    if (name == "constant") {
      term.kind = TermKind::Constant;
      term.pieces = {{100, 100, 100}};
      return term;
    }
    if (name == "linear") {
      term.kind = TermKind::Linear;
      term.pieces = {{0, 100, 100}};
      return term;
    }
  } else if (name == "broken_constant" || name == "broken_linear") {
    term.kind = name == "broken_constant" ? TermKind::BrokenConstant : TermKind::BrokenLinear;
    term.breakRow = BreakRowOf(text, text.substr(at + 1), data, lags);
    const double n = static_cast<double>(data.values.rows());
    // The drift function's break is the share of observations before breakRow: row 101 of 200
    // gives b = 50. The clamp keeps both pieces wider than zero when a break near an edge of a
    // long sample rounds to 0 or 100, as row 4 of 1000 does.
    const int b = std::clamp(static_cast<int>(std::lround(100.0 * (term.breakRow - 1) / n)), 1, 99);
    // The broken trend climbs by 100 - b over the rest of the axis, the same slope as the full
    // trend: for b = 50 it ends at 50 hundredths, or 0.5.
    term.pieces = term.kind == TermKind::BrokenConstant ? std::vector<std::array<int, 3>>{{0, b, 0}, {100, 100, 100}}
                                                        : std::vector<std::array<int, 3>>{{0, b, 0}, {0, 100, 100 - b}};
    return term;
  }
  throw Error::Refused("unknown term \"" + text +
                       "\": give constant, linear, broken_constant@AT, broken_linear@AT or pieces (y1,x2,y2)...");
}

RankModel MakeRankModel(const RankData& data, int lags, const std::string& caseLetter,
                        const std::vector<std::string>& unrestricted, const std::vector<std::string>& restricted,
                        const std::vector<std::string>& exogenous) {
  if (lags < 1) throw Error::Refused("the VAR's order K must be at least 1");
  std::vector<std::string> u;
  std::vector<std::string> r;
  // An empty letter means no case at all, so the model consists of the named terms only.
  if (!caseLetter.empty() && !CaseTerms(caseLetter, u, r)) {
    throw Error::Refused("unknown case \"" + caseLetter + "\": give A, B, C, D or E");
  }
  u.insert(u.end(), unrestricted.begin(), unrestricted.end());
  r.insert(r.end(), restricted.begin(), restricted.end());
  RankModel model;
  model.lags = lags;
  for (const std::string& text : u) model.unrestricted.push_back(ParseRankTerm(text, data, lags));
  for (const std::string& text : r) model.restricted.push_back(ParseRankTerm(text, data, lags));
  // The pointers reach into the model's two vectors, so those must be complete before this point;
  // adding a term later could move the elements.
  std::vector<const RankTerm*> all;
  for (const RankTerm& t : model.unrestricted) all.push_back(&t);
  for (const RankTerm& t : model.restricted) all.push_back(&t);
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // Terms are compared by shape, not by text, and across both groups: "linear" and
      // "(0,100,100)" count as the same term. The row is compared too, because in a long sample
      // two different breaks can round to the same hundredth.
      if (all[i]->pieces == all[j]->pieces && all[i]->breakRow == all[j]->breakRow) {
        throw Error::Refused("the term \"" + all[i]->text + "\" is given twice (\"" + all[j]->text + "\")");
      }
    }
    if (all[i]->breakRow > 0) model.breakRows.push_back(all[i]->breakRow);
  }
  std::sort(model.breakRows.begin(), model.breakRows.end());
  // A broken constant and a broken trend at the same row start one sub-sample, so the row is kept
  // once. The sort has to come first, as std::unique drops only neighbouring duplicates, and the
  // distance check below relies on it too.
  model.breakRows.erase(std::unique(model.breakRows.begin(), model.breakRows.end()), model.breakRows.end());
  for (std::size_t i = 1; i < model.breakRows.size(); ++i) {
    // The first K observations of a sub-sample get impulse dummies, so at least one more must
    // follow before the next break. With K = 2, breaks at 101 and 103 are refused, 101 and 104
    // accepted.
    if (model.breakRows[i] - model.breakRows[i - 1] <= lags) {
      throw Error::Refused("the breaks at observations " + std::to_string(model.breakRows[i - 1]) + " and " +
                           std::to_string(model.breakRows[i]) +
                           " leave a sub-sample of no more than K = " + std::to_string(lags) + " observations");
    }
  }
  const auto tooMany = [](const char* group, std::size_t count) {
    return Error::Refused(std::string("a design holds at most ") + std::to_string(DriftGroupSize) + " " + group +
                          " terms, not " + std::to_string(count));
  };
  if (model.unrestricted.size() > static_cast<std::size_t>(DriftGroupSize)) {
    throw tooMany("unrestricted", model.unrestricted.size());
  }
  if (model.restricted.size() > static_cast<std::size_t>(DriftGroupSize)) {
    throw tooMany("restricted", model.restricted.size());
  }
  for (const std::string& name : exogenous) {
    const auto at = std::find(data.names.begin(), data.names.end(), name);
    if (at == data.names.end()) throw Error::Refused("--exogenous: the data have no series \"" + name + "\"");
    const int column = static_cast<int>(at - data.names.begin());
    if (std::find(model.exogenous.begin(), model.exogenous.end(), column) != model.exogenous.end()) {
      throw Error::Refused("--exogenous: the series \"" + name + "\" is named twice");
    }
    model.exogenous.push_back(column);
  }
  // Puts the columns in the data's order, whatever order the names were given in.
  std::sort(model.exogenous.begin(), model.exogenous.end());
  if (model.exogenous.size() >= data.names.size()) {
    throw Error::Refused("--exogenous leaves no series to model");
  }
  return model;
}

double TermValue(const RankTerm& term, int t, int n) {
  const double scale = static_cast<double>(n);
  switch (term.kind) {
    case TermKind::Constant:
      return 1.0;
    case TermKind::Linear:
      return t / scale;
    case TermKind::BrokenConstant:
      return t >= term.breakRow ? 1.0 : 0.0;
    case TermKind::BrokenLinear:
      // The trend starts at 1 / n on the break row itself, not at 0: with n = 200 and a break at
      // 101, observation 101 gives 0.005 and observation 150 gives 0.25.
      return t >= term.breakRow ? (t - term.breakRow + 1) / scale : 0.0;
    case TermKind::Pieces:
      break;
  }
  // The piece whose span holds t / n, from the end of the one before.
  const double u = 100.0 * t / scale;
  double x1 = 0;
  for (const auto& piece : term.pieces) {
    const double x2 = piece[1];
    // An observation exactly on a boundary belongs to the piece that ends there. For
    // (0,50,0)(100,100,100) and n = 200, t = 100 gives 0 and t = 101 gives 1, as broken_constant
    // does with breakRow 101. The last piece takes whatever lies beyond its end.
    if (u <= x2 || &piece == &term.pieces.back()) {
      // Linear interpolation between the piece's two values; a piece of no width gives its end
      // value instead of a division by zero.
      const double share = x2 > x1 ? (u - x1) / (x2 - x1) : 1.0;
      return (piece[0] + share * (piece[2] - piece[0])) / 100.0;
    }
    x1 = x2;
  }
  return 0.0;
}

JobSpec DesignJobOf(const RankModel& model, int dims, std::int32_t N) {
  JobSpec job;
  job.JobName = "RANK";
  job.FixedStart = 1;
  job.N = N;
  job.T = 400;
  job.NonStat = dims;
  job.CondVarCount = static_cast<std::int32_t>(model.exogenous.size());
  // Copies the hundredths unchanged into the job's drift function. Pieces and terms are numbered
  // from 1 in the job but from 0 in the vectors, hence each + 1.
  const auto fill = [](DriftFunction& f, const RankTerm& term) {
    for (std::size_t k = 0; k < term.pieces.size(); ++k) {
      LinePiece& piece = f.Piece(static_cast<int>(k) + 1);
      piece.y1 = term.pieces[k][0];
      piece.x2 = term.pieces[k][1];
      piece.y2 = term.pieces[k][2];
    }
  };
  job.UnResCount = static_cast<std::int32_t>(model.unrestricted.size());
  job.ResCount = static_cast<std::int32_t>(model.restricted.size());
  for (std::size_t i = 0; i < model.unrestricted.size(); ++i) {
    fill(job.UnRes(static_cast<int>(i) + 1), model.unrestricted[i]);
  }
  for (std::size_t i = 0; i < model.restricted.size(); ++i) fill(job.Res(static_cast<int>(i) + 1), model.restricted[i]);
  return job;
}

std::string DesignJobText(const RankModel& model, int dims, std::int32_t N) {
  // The text is made by the ordinary job file writer into memory and read back under the same job
  // name, so it cannot drift from what that writer produces.
  MemoryFiles files;
  const JobSpec job = DesignJobOf(model, dims, N);
  WriteJobSpec(files, job, job.JobName);
  return files.Contents(JobFileName(job.JobName));
}

std::string DescribeTerms(const std::vector<RankTerm>& terms, const RankData& data) {
  if (terms.empty()) return "none";
  std::string out;
  for (const RankTerm& term : terms) {
    if (!out.empty()) out += ", ";
    out += term.text;
    if (term.breakRow > 0) {
      const auto row = static_cast<std::size_t>(term.breakRow);
      out += " (from observation " + std::to_string(row);
      // breakRow counts from 1 and the labels from 0. Of the data only the time index is read, so
      // a caller may pass a RankData without values.
      if (!data.timeIndex.empty()) out += ", " + data.timeIndex[row - 1];
      out += ")";
    }
  }
  return out;
}

}  // namespace mirvo

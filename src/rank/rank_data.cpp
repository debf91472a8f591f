/*
 * Turns comma-separated text into named series for the rank test. SplitRecords cuts the text into
 * records in one pass; ReadRankData then checks the header and the widths, decides whether the
 * first column is a time index, picks the series and parses their values, throwing Error::Refused
 * at the first problem. RowOfTimeIndex later looks a label up in the result, while SplitList
 * stands apart and splits a list given as text.
 */
#include "rank/rank_data.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/error.h"
#include "platform/number_text.h"

namespace mirvo {
namespace {

// Text of nothing but white space becomes empty, which the blank-line and empty-name tests rely
// on. The cast is needed because isspace is undefined for negative char values.
std::string Trim(const std::string& text) {
  std::size_t a = 0;
  std::size_t b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a])) != 0) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])) != 0) --b;
  return text.substr(a, b - a);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A field as a user means it: quotes taken off and control characters
// shown as ?, so that a message never carries them to the terminal.
std::string Shown(const std::string& field) {
  // Cuts by bytes: a field of 40 is shown whole, one of 41 loses its last byte and gains the dots.
  std::string out = field.substr(0, 40);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return field.size() > 40 ? out + "..." : out;
}

// One record of the file, its fields unquoted; `line` is where it starts.
struct Record {
  int line = 0;
  std::vector<std::string> fields;
};

std::vector<Record> SplitRecords(const std::string& text) {
  std::vector<Record> records;
  std::size_t i = 0;
  // A byte order mark that some spreadsheets write.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) i = 3;
  int line = 1;
  while (i < text.size()) {
    Record record;
    record.line = line;
    std::string field;
    bool quoted = false;
    bool ended = false;
    while (i < text.size() && !ended) {
      const char c = text[i++];
      if (quoted) {
        // Inside quotes a doubled quote stands for one, so "a""b" reads as a"b; a single one
        // closes the quoted stretch.
        if (c == '"' && i < text.size() && text[i] == '"') {
          field.push_back('"');
          ++i;
        } else if (c == '"') {
          quoted = false;
        } else {
          // A line break inside quotes is part of the field, but it still counts, or the line
          // numbers of later records would be too low.
          if (c == '\n') ++line;
          field.push_back(c);
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        record.fields.push_back(Trim(field));
        field.clear();
      } else if (c == '\n' || c == '\r') {
        // CR LF is taken as one line end, so that `line` goes up once; a lone CR ends the record
        // too.
        if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
        ++line;
        ended = true;
      } else {
        field.push_back(c);
      }
    }
    if (quoted) throw Error::Refused("line " + std::to_string(record.line) + ": a quote is never closed");
    // The last field has no comma after it, so it is added here, also when the text stops without
    // a line end.
    record.fields.push_back(Trim(field));
    // Blank lines (a trailing line end, an empty last line) hold no row.
    if (record.fields.size() == 1 && record.fields[0].empty()) continue;
    records.push_back(std::move(record));
  }
  return records;
}

bool IsTimeName(const std::string& name) {
  const std::string lower = Lower(name);
  return lower == "date" || lower == "time" || lower == "obs" || lower == "period";
}

}  // namespace

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  int depth = 0;
  for (const char c : text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // Commas inside parentheses do not split: "a,f(3,4),b" gives three items. Testing for <= 0
    // keeps a stray closing parenthesis from stopping later splits.
    if (c == ',' && depth <= 0) {
      items.push_back(Trim(item));
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  // Empty text gives no items, but "a," gives "a" and an empty item, so the caller can see the
  // trailing comma.
  if (!Trim(item).empty() || !items.empty()) items.push_back(Trim(item));
  return items;
}

RankData ReadRankData(const std::string& text, const std::vector<std::string>& columns) {
  const std::vector<Record> records = SplitRecords(text);
  if (records.empty()) throw Error::Refused("the file is empty: it needs a header row and the observations");
  const std::vector<std::string>& header = records[0].fields;
  const std::size_t width = header.size();
  for (std::size_t c = 0; c < width; ++c) {
    if (header[c].empty()) {
      throw Error::Refused("line " + std::to_string(records[0].line) + ": column " + std::to_string(c + 1) +
                           " of the header has no name");
    }
    // Names are compared exactly, case included. They must be unique because requested columns are
    // found by name, and the search stops at the first match.
    for (std::size_t d = 0; d < c; ++d) {
      if (header[d] == header[c]) {
        throw Error::Refused("line " + std::to_string(records[0].line) + ": the column name \"" + Shown(header[c]) +
                             "\" is used twice");
      }
    }
  }
  if (records.size() < 3) throw Error::Refused("the file has fewer than two observations");
  // Equal widths are what let the parsing below index the fields by header position without a
  // check.
  for (const Record& record : records) {
    if (record.fields.size() != width) {
      throw Error::Refused("line " + std::to_string(record.line) + " has " + std::to_string(record.fields.size()) +
                           " fields, the header " + std::to_string(width));
    }
  }

  double probe = 0;
  // The first column is a time index by its name, or because its first observation is not a
  // number. A column headed "obs" is therefore an index even when it holds 1, 2, 3.
  const bool hasTime = IsTimeName(header[0]) || !ParseReal(records[1].fields[0], probe);
  std::vector<std::size_t> chosen;
  if (columns.empty()) {
    for (std::size_t c = hasTime ? 1 : 0; c < width; ++c) chosen.push_back(c);
  } else {
    // Series keep the order in which they are asked for, not that of the file. It matters later:
    // EstimateAtRank normalises beta on the first series.
    for (const std::string& name : columns) {
      const auto at = std::find(header.begin(), header.end(), name);
      if (at == header.end()) throw Error::Refused("the file has no column \"" + Shown(name) + "\"");
      const auto c = static_cast<std::size_t>(at - header.begin());
      if (hasTime && c == 0) {
        throw Error::Refused("\"" + Shown(name) + "\" is the file's time index, not a series");
      }
      if (std::find(chosen.begin(), chosen.end(), c) != chosen.end()) {
        throw Error::Refused("the column \"" + Shown(name) + "\" is asked for twice");
      }
      chosen.push_back(c);
    }
  }
  if (chosen.empty()) throw Error::Refused("the file has no series beside its time index");
  if (chosen.size() > static_cast<std::size_t>(MaxRankSeries)) {
    throw Error::Refused("the file has " + std::to_string(chosen.size()) + " series; a rank test takes at most " +
                         std::to_string(MaxRankSeries) + " (name some with --columns)");
  }

  RankData data;
  const auto n = static_cast<Eigen::Index>(records.size() - 1);
  data.values.resize(n, static_cast<Eigen::Index>(chosen.size()));
  for (std::size_t k = 0; k < chosen.size(); ++k) data.names.push_back(header[chosen[k]]);
  if (hasTime) data.timeName = header[0];
  for (Eigen::Index row = 0; row < n; ++row) {
    // Record 0 is the header, so observation row 0 is record 1.
    const Record& record = records[static_cast<std::size_t>(row) + 1];
    if (hasTime) data.timeIndex.push_back(record.fields[0]);
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const std::string& field = record.fields[chosen[k]];
      double value = 0;
      if (!ParseReal(field, value)) {
        std::string what = "is empty";
        if (Lower(field) == "na") {
          what = "is NA (missing)";
        } else if (!field.empty()) {
          what = std::string("\"").append(Shown(field)).append("\" is not a number");
        }
        throw Error::Refused("line " + std::to_string(record.line) + ", column \"" + Shown(header[chosen[k]]) +
                             "\": the value " + what);
      }
      data.values(row, static_cast<Eigen::Index>(k)) = value;
    }
  }
  // An exact comparison with the first value. A modelled series that never moves would have only
  // zero differences and make S00 singular.
  for (Eigen::Index k = 0; k < data.values.cols(); ++k) {
    if ((data.values.col(k).array() == data.values(0, k)).all()) {
      throw Error::Refused("the series \"" + Shown(data.names[static_cast<std::size_t>(k)]) +
                           "\" is constant; it cannot be a series of the system");
    }
  }
  return data;
}

// Counts from 1, like the observations t in BuildRankSystem, which leaves 0 to mean not found;
// without a time index the answer is 0. The first of several equal labels wins.
int RowOfTimeIndex(const RankData& data, const std::string& label) {
  for (std::size_t row = 0; row < data.timeIndex.size(); ++row) {
    if (data.timeIndex[row] == label) return static_cast<int>(row) + 1;
  }
  return 0;
}

}  // namespace mirvo

/*
 * Checks the reader that turns the text of a comma-separated table into named series and a time
 * index, and the splitter of lists. Accepted texts are compared by names, index, row count and one
 * value. Refused ones must throw an Error whose message contains the given fragment, so the
 * wording around it is free to change.
 */
#include "rank/rank_data.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"

namespace mirvo {
namespace {

TEST(ReadRankData, FindsTheTimeIndexAndTheSeries) {
  const struct {
    const char* text;
    std::vector<std::string> columns;
    std::vector<std::string> names;
    std::vector<std::string> timeIndex;
    double last;  // the last value of the last series
  } cases[] = {
      {"a,b\n1.5,2\n2.25,-3e-1\n", {}, {"a", "b"}, {}, -0.3},
      // A numeric first column named as a time index is one.
      {"Year,a\n1990,2.385\n1991,1.25\n", {}, {"Year", "a"}, {}, 1.25},
      {"obs,a\n1990,2.385\n1991,1.25\n", {}, {"a"}, {"1990", "1991"}, 1.25},
      {"quarter,x,y\n1990Q1,1,2\n1990Q2,3,4.5\n", {}, {"x", "y"}, {"1990Q1", "1990Q2"}, 4.5},
      // Quotes, CRLF line ends, blanks around fields, a blank last line, a BOM.
      {"\xEF\xBB\xBF\"date\",\"x, y\"\r\n\"2001-01\", 7 \r\n2001-02,8\r\n\r\n",
       {},
       {"x, y"},
       {"2001-01", "2001-02"},
       8},
      {"t,a,b,c\nq1,1,2,3\nq2,4,5,6\n", {"c", "a"}, {"c", "a"}, {"q1", "q2"}, 4},
  };
  for (const auto& c : cases) {
    const RankData data = ReadRankData(c.text, c.columns);
    EXPECT_EQ(data.names, c.names) << c.text;
    EXPECT_EQ(data.timeIndex, c.timeIndex) << c.text;
    // The blank last line of the quoted text must not count as a third observation.
    EXPECT_EQ(data.values.rows(), 2) << c.text;
    // The last column shows the order too: with c and then a asked for, the second row ends in a's
    // 4, not in c's 6.
    EXPECT_DOUBLE_EQ(data.values(1, data.values.cols() - 1), c.last) << c.text;
  }
}

TEST(ReadRankData, NamesTheLineAndColumnOfWhatItRefuses) {
  std::string wide = "date";
  std::string row1 = "1";
  std::string row2 = "2";
  // Eighteen series, one above the limit. The second row holds k * k + 1, which differs from k for
  // each k, so no series is constant and only the count can be refused.
  for (int k = 0; k < 18; ++k) {
    wide.append(",s").append(std::to_string(k));
    row1.append(",").append(std::to_string(k));
    row2.append(",").append(std::to_string(k * k + 1));
  }
  const struct {
    std::string text;
    std::vector<std::string> columns;
    const char* message;
  } cases[] = {
      {"", {}, "empty"},
      {"a,b\n1,2\n", {}, "fewer than two observations"},
      {"a,b\n1,2\n3,NA\n4,5\n", {}, "line 3, column \"b\": the value is NA"},
      {"a,b\n1,2\n3,\n4,5\n", {}, "line 3, column \"b\": the value is empty"},
      {"a,b\n1,2\n3,4x\n4,5\n", {}, "line 3, column \"b\": the value \"4x\" is not a number"},
      {"a,b\n1,2\n3,inf\n4,5\n", {}, "\"inf\" is not a number"},
      {"a,b\n1,2\n3\n", {}, "line 3 has 1 fields, the header 2"},
      {"a,a\n1,2\n3,4\n", {}, "\"a\" is used twice"},
      {"a,\n1,2\n3,4\n", {}, "column 2 of the header has no name"},
      {"a,b\n1,2\n1,3\n1,4\n", {}, "\"a\" is constant"},
      {"date\n1990\n1991\n", {}, "no series"},
      {"a,b\n1,2\n3,4\n", {"c"}, "no column \"c\""},
      {"a,b\n1,2\n3,4\n", {"a", "a"}, "asked for twice"},
      {"date,a\nq1,2\nq2,4\n", {"date"}, "time index, not a series"},
      {"a,\"b\n1,2\n", {}, "quote is never closed"},
      {wide + "\n" + row1 + "\n" + row2 + "\n", {}, "18 series; a rank test takes at most 17"},
  };
  for (const auto& c : cases) {
    try {
      ReadRankData(c.text, c.columns);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << "\n" << e.what();
    }
  }
}

TEST(ReadRankData, ShowsNoControlCharacterOfTheFile) {
  try {
    // The bad field begins with an escape byte. A refusal that quotes the field must not pass that
    // byte on to a terminal.
    ReadRankData("a,b\n1,2\n3,\x1b[2J\n", {});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).find('\x1b'), std::string::npos) << e.what();
  }
}

TEST(SplitList, SplitsAtCommasOutsideParentheses) {
  EXPECT_EQ(SplitList(""), std::vector<std::string>{});
  EXPECT_EQ(SplitList("a, b ,c"), (std::vector<std::string>{"a", "b", "c"}));
  // A split at every comma would give six items here; the four commas inside parentheses belong to
  // the term.
  EXPECT_EQ(SplitList("constant,(0,50,0)(100,100,100)"),
            (std::vector<std::string>{"constant", "(0,50,0)(100,100,100)"}));
  // A comma at the end still separates, so one more item follows it.
  EXPECT_EQ(SplitList("a,"), (std::vector<std::string>{"a", ""}));
}

}  // namespace
}  // namespace mirvo

#include "platform/files/file_names.h"

#include <gtest/gtest.h>

namespace mirvo {
namespace {

TEST(EqualIgnoringCase, FoldsOnlyTheLettersAToZ) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // '@' and '`' lie just outside A-Z and a-z, and so do '[' and '{';
  // Latin-1 letters are not folded.
  const Case cases[] = {
      {"SIM.IN", "SIM.IN", true},    {"sim.in", "SIM.IN", true},   {"Sim.In", "sIM.iN", true}, {"", "", true},
      {"SIM.IN", "SIM.I", false},    {"SIM.IN", "SIM.OUT", false}, {"A@", "a`", false},        {"[.IN", "{.IN", false},
      {"\xc4.IN", "\xe4.IN", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal) << '"' << c.a << "\" and \"" << c.b << '"';
    EXPECT_EQ(EqualIgnoringCase(c.b, c.a), c.equal) << '"' << c.b << "\" and \"" << c.a << '"';
  }
}

TEST(ShownName, EscapesControlCharactersAsLsDoes) {
  const struct {
    std::string name;
    const char* shown;
  } cases[] = {
      {"SIM.OUT", "SIM.OUT"},           {"a\nb", "a\\nb"},
      {"\x1b[2J", "\\033[2J"},          {"tab\there", "tab\\there"},
      {"back\\slash", "back\\\\slash"}, {std::string("nul\0x", 5), "nul\\000x"},
      {"del\x7f", "del\\177"},          {"\r\a\b\v\f", "\\r\\a\\b\\v\\f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays
  };
  for (const auto& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.shown;
}

TEST(TemporaryStemOf, StaysInTheDirectoryOfItsFile) {
  EXPECT_EQ(TemporaryStemOf("SIM.OUT"), ".SIM.OUT.tmp");
  EXPECT_EQ(TemporaryStemOf("T.cells/d1-T50.json"), "T.cells/.d1-T50.json.tmp");
  EXPECT_EQ(BaseNameOf("a/b/c"), "c");
  EXPECT_EQ(BaseNameOf("a/"), "");
}

}  // namespace
}  // namespace mirvo

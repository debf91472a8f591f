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

}  // namespace
}  // namespace mirvo

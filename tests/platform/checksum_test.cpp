#include "platform/checksum.h"

#include <string>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

TEST(Fnv1a64, IsTheKnownHashOfItsReferenceTexts) {
  EXPECT_EQ(ChecksumText(Fnv1a64("")), "fnv1a64:cbf29ce484222325");
  EXPECT_EQ(ChecksumText(Fnv1a64("a")), "fnv1a64:af63dc4c8601ec8c");
  EXPECT_EQ(Fnv1a64("bc", Fnv1a64("a")), Fnv1a64("abc"));
}

// The seal covers every byte but its own: a change anywhere breaks it, a
// text without one is told apart from a broken one.
TEST(SealJson, MatchesOnlyTheTextItSealed) {
  const std::string text = "{\n \"a\": [1, 2.5],\n \"b\": \"x\"\n}\n";
  const std::string sealed = SealJson(text);
  EXPECT_EQ(sealed.find(",\"checksum\":\"fnv1a64:"), text.find("\n}"));
  EXPECT_EQ(sealed.substr(sealed.size() - 4), "\"\n}\n");
  EXPECT_EQ(CheckSeal(sealed), SealState::Matches);
  EXPECT_EQ(CheckSeal(text), SealState::Missing);
  for (std::size_t at = 0; at < sealed.size(); ++at) {
    std::string changed = sealed;
    changed[at] = changed[at] == '1' ? '2' : '1';
    EXPECT_NE(CheckSeal(changed), SealState::Matches) << "byte " << at;
  }
  EXPECT_EQ(CheckSeal(sealed + "x"), SealState::Broken);
  EXPECT_EQ(CheckSeal(sealed.substr(0, sealed.size() - 4)), SealState::Broken);
}

}  // namespace
}  // namespace mirvo

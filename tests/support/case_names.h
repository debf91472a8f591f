#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace mirvo::testing {

// Names the instances of a parameterised test after their case's `name`,
// keeping its letters and digits only: "thick point" gives "thickpoint", as
// GoogleTest takes no blanks and test names here carry no underscores.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
      if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    }
    return name;
  }
};

}  // namespace mirvo::testing

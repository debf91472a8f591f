#pragma once

#include <string_view>

namespace mirvo {

// Whether two file names are the same but for the letter case of A-Z, the
// rule by which both file services find "sim.in" for "SIM.IN". Other bytes
// must match exactly, so the outcome does not depend on a locale.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace mirvo

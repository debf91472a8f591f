#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mirvo {

// FNV-1a, 64 bits (offset basis 14695981039346656037, prime 1099511628211):
// the checksum of job files, values, cells and tables. It guards against
// mix-ups and damage, not against someone who forges a file on purpose.
inline constexpr std::uint64_t Fnv1aOffsetBasis = 14695981039346656037ull;
std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash = Fnv1aOffsetBasis);

// The 16 lower-case hexadecimal digits of a hash.
std::string HashDigits(std::uint64_t hash);

// "fnv1a64:" and HashDigits.
std::string ChecksumText(std::uint64_t hash);

// A JSON object's text (of one member or more) sealed with its checksum:
// its last member becomes "checksum", ChecksumText of every other byte of
// the text, so that a file changed anywhere (one digit) no longer matches,
// whatever its fields.
std::string SealJson(std::string_view json);

enum class SealState {
  Matches,  // the seal is there and the text is the one sealed
  Missing,  // no seal: a file of an older program, or not one of ours
  Broken,   // a seal that the text does not match: damage
};

// Whether `text` carries SealJson's seal and matches it.
SealState CheckSeal(std::string_view text);

}  // namespace mirvo

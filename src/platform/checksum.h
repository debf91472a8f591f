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

}  // namespace mirvo

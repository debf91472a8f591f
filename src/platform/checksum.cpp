#include "platform/checksum.h"

namespace mirvo {

std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string HashDigits(std::uint64_t hash) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (std::size_t i = 16; i-- > 0; hash >>= 4) text[i] = Digits[hash & 15];
  return text;
}

std::string ChecksumText(std::uint64_t hash) { return "fnv1a64:" + HashDigits(hash); }

}  // namespace mirvo

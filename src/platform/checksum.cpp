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

namespace {

constexpr std::string_view SealStart = ",\"checksum\":\"fnv1a64:";
constexpr std::size_t SealLength = SealStart.size() + 16 + 1;  // the digits and the closing quote

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string SealJson(std::string_view json) {
  // Before the object's closing brace, after its last member.
  std::size_t close = json.rfind('}');
  if (close == std::string_view::npos) close = json.size();
  std::size_t end = close;
  while (end > 0 && IsBlank(json[end - 1])) --end;
  const std::uint64_t hash = Fnv1a64(json.substr(end), Fnv1a64(json.substr(0, end)));
  std::string sealed(json.substr(0, end));
  sealed += SealStart;
  sealed += HashDigits(hash);
  sealed += '"';
  sealed += json.substr(end);
  return sealed;
}

SealState CheckSeal(std::string_view text) {
  const std::size_t at = text.rfind(SealStart);
  if (at == std::string_view::npos) return SealState::Missing;
  // Nothing but blanks between the seal and the closing brace, and nothing
  // but blanks after it.
  std::size_t after = at + SealLength;
  if (after > text.size() || text[after - 1] != '"') return SealState::Broken;
  std::size_t i = after;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i == text.size() || text[i] != '}') return SealState::Broken;
  for (++i; i < text.size(); ++i) {
    if (!IsBlank(text[i])) return SealState::Broken;
  }
  const std::string_view digits = text.substr(at + SealStart.size(), 16);
  const std::uint64_t hash = Fnv1a64(text.substr(after), Fnv1a64(text.substr(0, at)));
  return digits == HashDigits(hash) ? SealState::Matches : SealState::Broken;
}

}  // namespace mirvo

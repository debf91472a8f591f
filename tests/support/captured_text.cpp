#include "support/captured_text.h"

namespace mirvo {

std::string ReadAll(InputFile& file) {
  std::string bytes;
  for (int c = file.Get(); c >= 0; c = file.Get()) bytes.push_back(static_cast<char>(c));
  return bytes;
}

std::string ContentsOf(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text.push_back(static_cast<char>(c));
  return text;
}

}  // namespace mirvo

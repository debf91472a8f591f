#include "support/captured_text.h"

#include <memory>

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

Outcome Captured(const std::function<int(std::FILE* out, std::FILE* err)>& command) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
  Outcome o;
  o.code = command(out.get(), err.get());
  o.out = ContentsOf(out.get());
  o.err = ContentsOf(err.get());
  return o;
}

}  // namespace mirvo

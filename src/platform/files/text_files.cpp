#include "platform/files/text_files.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "platform/files/file_names.h"
#include "platform/terminal/terminal_guard.h"

namespace mirvo {
namespace {

constexpr std::size_t LineCapacity = 255;
constexpr std::size_t MaxTokenLength = 400;

bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }
bool IsBlank(int c) { return c == ' ' || c == '\t'; }
bool EndsNumber(int c) { return c < 0 || IsBlank(c) || IsLineEnd(c); }

}  // namespace

void FileFailure(int errorNumber, std::string_view operation, const std::string& fileName, const std::string& reason) {
  throw Error::File(errorNumber, operation, fileName, reason);
}

TextReader::TextReader(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

std::string TextReader::NextToken() {
  while (IsBlank(file_->Peek()) || IsLineEnd(file_->Peek())) file_->Get();
  std::string token;
  bool tooLong = false;
  while (!EndsNumber(file_->Peek())) {
    const int c = file_->Get();
    if (token.size() < MaxTokenLength) {
      token.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
  // A runaway token is taken whole but reads as no number at all.
  return tooLong ? std::string("?") : token;
}

bool TextReader::ReadNumber(std::int32_t& value) {
  const std::string token = NextToken();
  if (file_->Failed()) return false;
  if (token.empty()) {
    value = 0;
    return true;
  }
  std::string_view digits(token);
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  std::int64_t magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    // Saturates above the 32-bit range, which the test below refuses.
    if (magnitude <= std::numeric_limits<std::int32_t>::max()) magnitude = magnitude * 10 + (c - '0');
  }
  const std::int64_t result = negative ? -magnitude : magnitude;
  if (result < std::numeric_limits<std::int32_t>::min() || result > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  value = static_cast<std::int32_t>(result);
  return true;
}

bool TextReader::ReadReal(float& value) {
  const std::string token = NextToken();
  if (file_->Failed()) return false;
  if (token.empty()) {
    value = 0;
    return true;
  }
  std::string_view text(token);
  // from_chars takes a minus sign but no plus sign.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return false;
  }
  // from_chars rounds the exact decimal value once, to the nearest single,
  // and never looks at the locale.
  float parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

std::string TextReader::ReadLine() {
  std::string line;
  while (line.size() < LineCapacity && file_->Peek() >= 0 && !IsLineEnd(file_->Peek())) {
    line.push_back(static_cast<char>(file_->Get()));
  }
  return line;
}

char TextReader::ReadChar() {
  const int c = file_->Peek();
  if (c < 0) return EndOfFileChar;
  if (IsLineEnd(c)) return '\r';
  return static_cast<char>(file_->Get());
}

void TextReader::SkipLine() {
  for (;;) {
    const int c = file_->Get();
    if (c < 0 || c == '\n') return;
    if (c == '\r') {
      if (file_->Peek() == '\n') file_->Get();
      return;
    }
  }
}

bool TextReader::Eof() { return file_->Peek() < 0; }

bool TextReader::NumberFollows() {
  while (IsBlank(file_->Peek()) || IsLineEnd(file_->Peek())) file_->Get();
  return file_->Peek() >= 0;
}

std::string TextReader::ReadBytes(std::size_t limit) {
  std::string bytes;
  // In runs, so that a large limit costs memory only for what the file holds.
  constexpr std::size_t Run = 1 << 16;
  while (bytes.size() < limit) {
    const std::size_t want = std::min(Run, limit - bytes.size());
    const std::size_t start = bytes.size();
    bytes.resize(start + want);
    const std::size_t got = file_->Read(bytes.data() + start, want);
    bytes.resize(start + got);
    if (got < want) break;
  }
  return bytes;
}

TextReader OpenTextOrEnd(FileService& files, const std::string& name) {
  std::string reason;
  auto file = files.OpenForReading(name, &reason);
  if (file == nullptr) FileFailure(FileOpenError, "cannot open the file", name, reason);
  return TextReader(std::move(file));
}

bool ReadWholeFile(FileService& files, const std::string& name, std::string& bytes, std::string& reason,
                   std::size_t limit) {
  const auto file = files.OpenForReading(name, &reason);
  if (file == nullptr) return false;
  std::string text;
  // One byte more than the limit shows a file beyond it.
  for (;;) {
    const std::size_t start = text.size();
    const std::size_t want = std::min<std::size_t>(std::size_t{1} << 16, limit + 1 - start);
    text.resize(start + want);
    const std::size_t got = file->Read(text.data() + start, want);
    text.resize(start + got);
    if (text.size() > limit) {
      reason = "it holds more than " + std::to_string(limit) + " bytes, more than a file of its kind can";
      return false;
    }
    if (got == 0) break;
  }
  if (file->Failed()) {
    reason = file->Error();
    return false;
  }
  bytes = std::move(text);
  return true;
}

void WriteFileReplacing(FileService& files, const std::string& name, std::string_view bytes) {
  TextWriter writer(files, name, WriteMode::Replace);
  writer.WriteText(bytes);
  writer.Close();
}

std::string TemporaryNameOf(const std::string& name) { return TemporaryStemOf(name); }

TextWriter::TextWriter(FileService& files, std::string name, WriteMode mode)
    : files_(files), name_(std::move(name)), mode_(mode) {
  std::string reason;
  if (mode_ == WriteMode::Replace) {
    file_ = files_.CreateReplacement(name_, written_, &reason);
  } else {
    written_ = name_;
    file_ = files_.CreateForWriting(written_, &reason);
  }
  // The report names the file the user asked for; the reason is the same
  // for its temporary file beside it.
  if (file_ == nullptr) FileFailure(FileCreateError, "cannot create the file", name_, reason);
  buffer_.reserve(BufferSize);
}

TextWriter::~TextWriter() { Discard(); }

void TextWriter::Discard() {
  if (finished_ || file_ == nullptr) return;
  finished_ = true;
  if (mode_ != WriteMode::Replace) return;
  file_.reset();
  files_.Remove(written_);
}

void TextWriter::Fail(int errorNumber, std::string_view operation, const std::string& reason) {
  Discard();
  FileFailure(errorNumber, operation, name_, reason);
}

void TextWriter::WriteText(std::string_view text) {
  if (buffer_.size() + text.size() > BufferSize) {
    Flush();
    if (text.size() > BufferSize) {
      if (!file_->Write(text)) Fail(FileWriteError, "cannot write the file", file_->Error());
      return;
    }
  }
  buffer_.append(text);
}

void TextWriter::Flush() {
  if (!buffer_.empty()) {
    const bool written = file_->Write(buffer_);
    buffer_.clear();
    if (!written) Fail(FileWriteError, "cannot write the file", file_->Error());
  }
  if (!file_->Flush()) Fail(FileWriteError, "cannot write the file", file_->Error());
}

TextReader TextWriter::ReadBack() {
  Flush();
  auto reader = file_->ReadBack();
  if (reader == nullptr) Fail(FileReadError, "cannot read back the file", file_->Error());
  return TextReader(std::move(reader));
}

std::string TextWriter::ReadBackBytes() {
  Flush();
  auto reader = file_->ReadBack();
  if (reader == nullptr) Fail(FileReadError, "cannot read back the file", file_->Error());
  std::string bytes;
  for (int c = reader->Get(); c >= 0; c = reader->Get()) bytes.push_back(static_cast<char>(c));
  if (reader->Failed()) Fail(FileReadError, "cannot read back the file", reader->Error());
  return bytes;
}

void TextWriter::Close() {
  Flush();
  if (mode_ == WriteMode::Replace && !file_->Sync()) Fail(FileWriteError, "cannot write the file", file_->Error());
  if (!file_->Close()) Fail(FileWriteError, "cannot close the file", file_->Error());
  if (mode_ == WriteMode::Replace) {
    // The rename is the moment the new file counts: a stop asked for
    // before it keeps the older file.
    if (PendingTerminationSignal() != 0) {
      Discard();
      EndOnTerminationSignal();
    }
    std::string reason;
    if (!files_.Rename(written_, name_, &reason)) {
      Fail(FileWriteError, "cannot rename \"" + written_ + "\" to", reason);
    }
  }
  finished_ = true;
}

}  // namespace mirvo

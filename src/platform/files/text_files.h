#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/files/file_service.h"
#include "platform/text_output.h"

namespace mirvo {

// Throws the file's run-time error (Error::File): the unchecked use of a
// file, whose failure ends what the program does.
[[noreturn]] void FileFailure(int errorNumber, std::string_view operation, const std::string& fileName,
                              const std::string& reason);

// What TextReader::ReadChar gives at the end of the file: neither a digit
// nor a star. At a line end it gives a carriage return.
inline constexpr char EndOfFileChar = '\x1a';

// Reads a text file whose lines end with a carriage return and a line feed;
// a line feed or a carriage return alone ends a line as well, so that files
// edited on other systems read the same.
class TextReader {
 public:
  explicit TextReader(std::unique_ptr<InputFile> file);

  // Skips blanks, tabs and line ends, then reads an optionally signed
  // decimal integer that ends at a blank, a tab, a line end or the end of the
  // file (the ending character is left). Any other character in it, a value
  // outside 32 bits or a failing device is a read error: false, value kept.
  // The end of the file before any digit reads as 0 without error.
  bool ReadNumber(std::int32_t& value);
  // The same for a decimal real (the value file), rounded once from its
  // decimal text to single precision.
  bool ReadReal(float& value);
  // The rest of the current line, at most 255 characters; the line end is
  // not included and not taken.
  std::string ReadLine();
  // The next character. A line end gives '\r' and the end of the file
  // EndOfFileChar; neither is taken, so SkipLine still finds its line end.
  char ReadChar();
  // Discards the rest of the current line and its line end.
  void SkipLine();
  bool Eof();
  // Skips blanks, tabs and line ends: true when a number (or something
  // else) follows, false at the end of the file.
  bool NumberFollows();
  // The next bytes as they are, up to `limit` of them: fewer only at the
  // end of the file or after a read error.
  std::string ReadBytes(std::size_t limit);
  bool Failed() const { return file_->Failed(); }
  // The system's reason once Failed.
  std::string Error() const { return file_->Error(); }

 private:
  // The characters of the next number: blanks and line ends skipped, then
  // up to the next blank, tab, line end or end of the file.
  std::string NextToken();

  std::unique_ptr<InputFile> file_;
};

// Opens a file for reading; a failure ends the program (unchecked use).
TextReader OpenTextOrEnd(FileService& files, const std::string& name);

// The most a file read whole may hold unless its kind allows less: a table
// of 12 x 10 cells is a few MB, so anything near this is no file of ours.
inline constexpr std::size_t LargestWholeFile = std::size_t{256} << 20;

// The whole file `name`: false with the reason when it cannot be opened or
// read, or when it holds more than `limit` bytes (a link to an endless
// device is refused as no regular file before any byte is read).
bool ReadWholeFile(FileService& files, const std::string& name, std::string& bytes, std::string& reason,
                   std::size_t limit = LargestWholeFile);

// How a TextWriter reaches its file.
enum class WriteMode {
  // Straight into the file, which is emptied when it is created: what was
  // flushed before a failure stays (the value file).
  Direct,
  // Into a new file of a unique name beside it (FileService's
  // CreateReplacement, with the older file's permission bits), which Close
  // puts on the device and renames over the file. Until then an older file
  // of the name stays as it was; a failure, a termination signal that
  // arrived before the rename, or the end of the program before Close,
  // removes the temporary file (job and result files).
  Replace,
};

// The temporary name of a file written in Replace mode, as the memory file
// service gives it; the real one adds six characters (TemporaryStemOf).
std::string TemporaryNameOf(const std::string& name);

// A text file being written: a TextOutput whose line ends are a carriage
// return and a line feed. Output is gathered in a buffer and handed to the
// file in large pieces, so a million values do not cost a system call each.
// Every failure to create, write, close or rename ends the program with a
// report naming the file. Nothing more is written when the writer is
// destroyed without Close: a Direct file stays as far as it was flushed, a
// Replace file's temporary file is removed.
class TextWriter : public TextOutput {
 public:
  TextWriter(FileService& files, std::string name, WriteMode mode = WriteMode::Direct);
  ~TextWriter() override;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void WriteText(std::string_view text) override;
  void WriteLineEnd() override { WriteText("\r\n"); }
  // Hands the buffer to the file.
  void Flush();
  // Flushes, then reads what was written from its start through the file
  // as it is open; a failure ends the program.
  TextReader ReadBack();
  // The same as bytes, for a checksum of what the file holds.
  std::string ReadBackBytes();
  void Close();
  const std::string& Name() const { return name_; }

 private:
  static constexpr std::size_t BufferSize = 1 << 16;

  // Removes the temporary file of a Replace writer that did not finish.
  void Discard();
  [[noreturn]] void Fail(int errorNumber, std::string_view operation, const std::string& reason);

  FileService& files_;
  std::string name_;
  WriteMode mode_;
  std::string written_;  // the name the bytes go to: name_ or its temporary file
  std::unique_ptr<OutputFile> file_;
  std::string buffer_;
  bool finished_ = false;
};

// Replaces `name` by a file of `bytes` (a TextWriter in Replace mode):
// either the older file stays or the whole new one is there; a failure
// ends the program with the writer's report.
void WriteFileReplacing(FileService& files, const std::string& name, std::string_view bytes);

}  // namespace mirvo

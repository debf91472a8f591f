#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files/file_service.h"
#include "platform/text_output.h"

namespace mirvo {

// Every byte an input file still holds, up to its end or a read error.
std::string ReadAll(InputFile& file);

// What was written to a stdio stream opened for update (std::tmpfile):
// flushed, read from the start.
std::string ContentsOf(std::FILE* stream);

// How a command ended: its exit code and what it wrote to its two streams.
struct Outcome {
  int code = 0;
  std::string out;
  std::string err;
};

// Runs `command` on two fresh streams, closed also when it throws.
Outcome Captured(const std::function<int(std::FILE* out, std::FILE* err)>& command);

// Collects what is written, a line end as "\n".
class RecordingOutput : public TextOutput {
 public:
  void WriteText(std::string_view text) override { text_.append(text); }
  void WriteLineEnd() override { text_ += '\n'; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace mirvo

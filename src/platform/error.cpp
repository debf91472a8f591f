#include "platform/error.h"

#include "platform/files/file_names.h"

namespace mirvo {

Error Error::File(int number, std::string_view operation, const std::string& fileName, const std::string& reason) {
  std::string message = std::string(operation) + " \"" + ShownName(fileName) + "\"";
  if (!reason.empty()) message += ": " + reason;
  return RunTime(number, std::move(message));
}

std::string Error::Text() const {
  if (kind_ != ErrorKind::RunTime) return message_;
  return "RUN TIME ERROR " + std::to_string(number_) + ": " + message_;
}

}  // namespace mirvo

#include "app/exit_report.h"

#include <cerrno>
#include <cstring>

namespace mirvo {

ExitReport ExitReportOf(const Error& error, std::string_view command) {
  switch (error.Kind()) {
    case ErrorKind::RunTime:
      return {error.Number(), error.Text()};
    case ErrorKind::Refused:
    case ErrorKind::Damaged:
      break;
  }
  return {1, std::string(command) + ": " + error.Message()};
}

int CheckStandardStreams(int code, std::FILE* out, std::FILE* err) {
  errno = 0;
  const bool outFailed = std::fflush(out) != 0 || std::ferror(out) != 0;
  const int outError = errno;
  if (outFailed) {
    std::string message = "cannot write the standard output";
    if (outError != 0) message += std::string(": ") + std::strerror(outError);
    std::fprintf(err, "%s\n", Error::RunTime(FileWriteError, message).Text().c_str());
  }
  const bool errFailed = std::fflush(err) != 0 || std::ferror(err) != 0;
  if ((outFailed || errFailed) && (code == 0 || code == 1)) return FileWriteError;
  return code;
}

}  // namespace mirvo

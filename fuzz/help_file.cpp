// The help viewer on any help file: the index of lines 29 to 34 and the
// section lines, scrolled by keys. The whole input is the help file
// "Mirvo.Hlp"; its first line, which has no fixed meaning to the viewer,
// also drives the run: its first byte picks the help page (the digits 1 to
// 6 their own page, any other byte one of them), and the next bytes, at
// most 16, are the keyboard's raw bytes (an extended key is 0 and its scan
// code). After the keys, "0" leaves the viewer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/terminal/program_end.h"
#include "pages/help_viewer.h"
#include "fuzz_platform.h"

using namespace mirvo;

namespace {

// Every key redraws the box from the file, and a damaged index can put its
// top at line 65535: more keys make the run slower, not the search better.
constexpr std::size_t MaxKeys = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = AsText(data, size);
  std::string_view firstLine = std::string_view(text).substr(0, text.find_first_of("\r\n"));
  std::uint8_t page = 1;
  if (!firstLine.empty()) {
    page = static_cast<std::uint8_t>(1 + (static_cast<std::uint8_t>(firstLine.front()) + 5) % HelpPageCount);
    firstLine.remove_prefix(1);
  }

  ByteKeys keys(firstLine.substr(0, MaxKeys));
  FuzzPlatform p(keys);
  p.files.Put(HelpFileName, text);
  try {
    ShowHelpPage(p.state, page);
  } catch (const ProgramExit&) {
    // Alt+X among the keys.
  } catch (const Error&) {
    // The help file gone between its pages.
  }
  return 0;
}

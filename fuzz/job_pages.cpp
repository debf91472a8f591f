// A hand-edited job file read for the editor ("3. Initialise Default
// Values" on Page 0), then Page 2 and Page 3 as "2. Edit a new Job" shows
// them, with Page 3a and the plot on a sixel screen in memory. The values
// read reach the pages unchecked, whatever ReadJobFile's result code. The
// input is the job file; the bytes after its last line feed, which the
// reader never looks at, are the keyboard's raw bytes (at most 64), and
// the run stops where they end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/graphics/drawing_caches.h"
#include "platform/graphics/graphics_service.h"
#include "platform/terminal/program_end.h"
#include "formats/job_file.h"
#include "pages/drift_functions_page.h"
#include "pages/job_parameters_page.h"
#include "fuzz_platform.h"

using namespace mirvo;

namespace {

constexpr std::size_t MaxKeys = 64;

// A terminal of 80 x 25 cells of 8 x 16 pixels that forgets the pictures.
class NullGraphicsTerminal : public GraphicsTerminal {
 public:
  void Write(std::string_view) override {}
  TerminalSize Size() override { return TerminalSize{80, 25, 640, 400}; }
  // A terminal that answers nothing: every picture is taken as shown.
  std::string Ask(std::string_view) override { return {}; }
};

}  // namespace

// The drift plot sets its text through cairo, whose font caches live to the
// end; they go before the leak check that ends the fuzzer.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(ReleaseDrawingCaches);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = AsText(data, size);
  const std::size_t lastLineFeed = text.rfind('\n');
  const std::string_view keyBytes =
      lastLineFeed == std::string::npos ? std::string_view() : std::string_view(text).substr(lastLineFeed + 1);

  KeysThenEnd keys(keyBytes.substr(0, MaxKeys));
  FuzzPlatform p(keys);
  GraphicsService graphics(GraphicsMode::Sixel, std::make_unique<NullGraphicsTerminal>());
  p.state.platform.graphics = &graphics;
  p.files.Put("FUZZ.IN", text);

  (void)ReadJobFile(p.files, "FUZZ", p.state.Job);
  try {
    JobParametersPage(p.state);
    DriftFunctionsPage(p.state);
  } catch (const KeysEnd&) {
  } catch (const ProgramExit&) {
    // Alt+X among the keys.
  }
  return 0;
}

#include <string>

#include <gtest/gtest.h>

#include "formats/job_file.h"
#include "toolkit/field_input.h"
#include "app/driver.h"
#include "support/memory_platform.h"

namespace mirvo {
namespace {

// Line `line` (1-based) of a file whose lines end with a carriage return
// and a line feed.
std::string FileLine(const std::string& contents, int line) {
  std::size_t start = 0;
  for (int i = 1; i < line; ++i) {
    start = contents.find("\r\n", start);
    if (start == std::string::npos) return "";
    start += 2;
  }
  const std::size_t end = contents.find("\r\n", start);
  return contents.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A decimal field entry over the field's text: blank sign, units digit, two
// decimals, Enter.
void Decimal(ScriptedKeys& keys, const char* digits) { keys.Press(KeyHome).Type("+").Type(digits).Press(KeyEnter); }

// Page 0 "2. Edit a new Job" under a new name, a broken trend built on
// Page 3a, the job saved and queued, run from Page 4, and its result file
// read: all from the pages.
TEST(EditNewJob, BrokenTrendJobIsBuiltSavedRunAndReported) {
  MemoryPlatform p;
  ScriptedKeys& keys = p.keys;
  keys.Type("k");                                             // welcome screen
  keys.Type("2").Type("BREAK").Press(KeyEnter);               // Page 0: a new job named BREAK
  keys.Type("4").Type("2").Press(KeyEnter);                   // Page 2: p-r 2
  keys.Type("5").Type("2").Press(KeyEnter);                   // two unrestricted drift functions
  keys.Type("2").Type("2000").Press(KeyDel).Press(KeyEnter);  // N 2000
  keys.Type("3").Type("100").Press(KeyEnter);                 // T 100
  keys.Type("0");
  keys.Type("1c").Press(KeyEnter);  // Page 3: a constant
  keys.Type("2m").Press(KeyEnter);  // and a Mixed function
  keys.Type("1 ");                  // Page 3a: piece 1 flat at 0 up to 0.50
  Decimal(keys, "000");
  Decimal(keys, "050");
  Decimal(keys, "000");
  keys.Type("2 ");  // piece 2 rising to 0.50 at 1.00
  Decimal(keys, "000");
  Decimal(keys, "100");
  Decimal(keys, "050");
  keys.Type("0");   // back to Page 3
  keys.Type("0");   // accept and save BREAK.IN
  keys.Type("41");  // Page 4: start the simulations
  keys.Type("ab");  // the queue-done screen's two keys
  keys.Type("0q");  // leave
  ASSERT_EQ(ExitCodeOf([&] { RunDriver(p.state); }), 0);
  EXPECT_EQ(keys.Remaining(), 0u);

  ASSERT_TRUE(p.files.Exists("BREAK.IN"));
  const std::string in = p.files.Contents("BREAK.IN");
  EXPECT_EQ(FileLine(in, 4), "2000          = N");
  EXPECT_EQ(FileLine(in, 5), "100          = T");
  EXPECT_EQ(FileLine(in, 6), "2          = # non stationary directions");
  EXPECT_EQ(FileLine(in, 7), "2          = # drift functions with UnRestricted parameter");
  EXPECT_EQ(FileLine(in, 11), "100 100 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
  EXPECT_EQ(FileLine(in, 13), "0 50 0 0 100 50 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
  JobSpec readBack;
  EXPECT_EQ(ReadJobFile(p.files, "BREAK", readBack), JobFileRead);

  ASSERT_TRUE(p.files.Exists("BREAK.OUT"));
  const std::string out = p.files.Contents("BREAK.OUT");
  EXPECT_EQ(FileLine(out, 6), "N = 2000,  T= 100,");
  EXPECT_EQ(FileLine(out, 7), "# NonStat     =  2");
  EXPECT_EQ(FileLine(out, 8), "# UnRes drift =  2,  # Res drift   =  0.");
  EXPECT_EQ(FileLine(out, 10), "This is the file \"BREAK.OUT\"");
  EXPECT_EQ(p.state.JobQueue.count, 0);
}

}  // namespace
}  // namespace mirvo

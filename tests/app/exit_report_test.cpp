#include "app/exit_report.h"

#include <new>
#include <string>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "engine/matrix_kernels.h"
#include "tables/table_json.h"

namespace mirvo {
namespace {

// Every command ends through this mapping, so a failure reads the same
// whichever command met it.
TEST(ExitReportOf, MapsEachKindOfErrorToItsCodeAndLine) {
  struct Case {
    const char* what;
    Error error;
    int code;
    std::string report;
  };
  const Case cases[] = {
      {"a full disk", Error::File(FileWriteError, "cannot write the file", "T.table.json", "No space left on device"),
       101, "RUN TIME ERROR 101: cannot write the file \"T.table.json\": No space left on device"},
      {"a file that cannot be made", Error::File(FileCreateError, "cannot create the file", "SIM.OUT", ""), 5,
       "RUN TIME ERROR 5: cannot create the file \"SIM.OUT\""},
      {"a singular matrix", MatrixFaultError(SingularMatrixCode), 20,
       "RUN TIME ERROR 20: Inversion of singular matrix"},
      {"a damaged table", TableFileError("its \"surfaces\" are not a list"), 1,
       "mirvo table: its \"surfaces\" are not a list"},
      {"a job that cannot run", Error::Refused("N = 0, a table needs at least one repetition"), 1,
       "mirvo table: N = 0, a table needs at least one repetition"},
  };
  for (const Case& c : cases) {
    const ExitReport end = ExitReportOf(c.error, "mirvo table");
    EXPECT_EQ(end.code, c.code) << c.what;
    EXPECT_EQ(end.report, c.report) << c.what;
  }
}

TEST(RunToEnd, GivesTheWorksCodeOrHowItFailed) {
  EXPECT_EQ(RunToEnd("mirvo run", [] { return 1; }).code, 1);
  EXPECT_EQ(RunToEnd("mirvo run", [] { return 1; }).report, "");

  const ExitReport full = RunToEnd("mirvo merge", []() -> int {
    throw Error::File(FileWriteError, "cannot write the file", "ERASE.ME", "No space left on device");
  });
  EXPECT_EQ(full.code, 101);
  EXPECT_EQ(full.report, "RUN TIME ERROR 101: cannot write the file \"ERASE.ME\": No space left on device");

  // A termination signal's end brings its own line of what it stopped.
  const ExitReport stopped = RunToEnd("mirvo run", []() -> int { EndProgram(130, "stopped before SIM"); });
  EXPECT_EQ(stopped.code, 130);
  EXPECT_EQ(stopped.report, "stopped before SIM");

  const ExitReport memory = RunToEnd("mirvo table", []() -> int { throw std::bad_alloc(); });
  EXPECT_EQ(memory.code, 203);
  EXPECT_EQ(memory.report, "RUN TIME ERROR 203: out of memory");
}

}  // namespace
}  // namespace mirvo

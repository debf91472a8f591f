// The typical run with the real program in a real terminal (tmux): the
// defaults accepted on Pages 2 and 3 under the name "SIM", the simulations
// started on Page 4, the run's progress lines and report, the queue-done
// screen and Page 0 again; then SIM.IN and SIM.OUT on disk.
//
// A run of the default job takes a tenth of a second, too short to catch
// its progress lines by looking at the pane now and then. The program runs
// under script(1), which logs every byte it sends to the terminal; the log
// is then played into a second pane piece by piece, and the pane is read
// after every piece, which shows each state the terminal went through.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/driver.h"
#include "support/golden_file.h"
#include "support/golden_screen.h"
#include "support/memory_platform.h"
#include "support/tmux_session.h"

namespace mirvo {
namespace {

using namespace std::chrono_literals;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// What the terminal showed at some moment of the run.
struct RunSightings {
  bool jobLine = false;      // This is the Job "SIM.IN" at (50, 23) and the start time at (50, 24)
  bool counterLine = false;  // "Repetition no. " at (50, 25)
  bool counterDone = false;  // the counter reading 10000
  bool sorting = false;      // "The data are being sorted"
  bool All() const { return jobLine && counterLine && counterDone && sorting; }
};

void Look(const ScreenGrid& grid, RunSightings& seen) {
  static const std::regex startTime("[ 0-9][0-9]:[ 0-9][0-9]:[ 0-9][0-9] *");
  if (RowFrom(grid, 23, 50).rfind("This is the Job \"SIM.IN\"", 0) == 0 &&
      std::regex_match(RowFrom(grid, 24, 50), startTime)) {
    seen.jobLine = true;
  }
  if (RowFrom(grid, 25, 50).rfind("Repetition no. ", 0) == 0) seen.counterLine = true;
  for (int y = 1; y <= ScreenRows; ++y) {
    const std::string row = RowFrom(grid, y, 1);
    const auto at = row.find("Repetition no. ");
    if (at != std::string::npos && std::regex_match(row.substr(at + 15), std::regex(" *10000 *"))) {
      seen.counterDone = true;
    }
    if (row.rfind("The data are being sorted", 0) == 0) seen.sorting = true;
  }
}

// Plays the terminal log into a fresh pane of the same size, `piece` bytes
// at a time from `from` on, and looks at the pane after each piece.
RunSightings ReplayRun(const TempDir& dir, const std::string& log, std::size_t from, std::size_t to,
                       std::size_t piece) {
  // Output processing off, so that the logged bytes reach the pane as the
  // program sent them.
  const std::string player = "cd '" + dir.Path() +
                             "' && stty -opost -echo -icanon && i=0 && while :; do "
                             "while [ ! -e piece$i ]; do sleep 0.005; done; cat piece$i; touch played$i; "
                             "i=$((i+1)); done";
  TmuxSession pane(player);
  RunSightings seen;
  EXPECT_TRUE(pane.Started());
  if (!pane.Started()) return seen;
  std::size_t at = 0;
  for (int i = 0; at < to && !seen.All(); ++i) {
    const std::size_t end = i == 0 ? from : std::min(to, at + piece);
    // Written under another name first, so the player never reads half a
    // piece.
    const std::string name = dir.File("piece" + std::to_string(i));
    WriteFileBytes(name + ".part", log.substr(at, end - at));
    std::rename((name + ".part").c_str(), name.c_str());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!std::ifstream(dir.File("played" + std::to_string(i))) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    if (i > 0) Look(pane.CaptureGrid(), seen);
    at = end;
  }
  return seen;
}

// SIM.OUT of the same session run on the in-memory platform: the line with
// the dates (3) masked.
std::string ResultOfTheLibrary() {
  MemoryPlatform p;
  p.keys.Type("k2\r0041ab0q");
  EXPECT_EQ(ExitCodeOf([&] { RunDriver(p.state); }), 0);
  return testing::MaskLine(p.files.Contents("SIM.OUT"), 3);
}

class TypicalRunInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
  }

  TempDir dir;
};

TEST_F(TypicalRunInTmux, DefaultsAcceptedRunAndReported) {
  const std::string command = "cd '" + dir.Path() +
                              "' && env TERM=screen-256color ESCDELAY=40 script -q -e -f -c \"'" MIRVO_BINARY
                              "'\" terminal.log; echo \"EXIT=$?\"; sleep 60";
  TmuxSession session(command);
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitForText("Welcome to the simulation program", 10000)) << session.CaptureText();

  Step(session, {"a"}, "1. Short about Mirvo");
  Step(session, {"2"}, "Name of the Job ?");
  Step(session, {"Enter"}, "Page 2  *  Edit a Job");
  std::string jobFiles = "Job file SIM.IN           Result file SIM.OUT";
  jobFiles.resize(77, ' ');
  EXPECT_EQ(RowFrom(session.CaptureGrid(), 4, 4), jobFiles);
  Step(session, {"0"}, "Page 3  *  Edit Drift Function");
  Step(session, {"0"}, "1. Short about Mirvo");
  ASSERT_TRUE(std::ifstream(dir.File("SIM.IN"))) << "accepting Page 3 saves the job";
  Step(session, {"4"}, "Page 4  *  Simulation");
  EXPECT_NE(session.CaptureText().find(" 1. SIM.IN"), std::string::npos) << session.CaptureText();
  Step(session, {"1"}, "Press any key !");

  // The queue-done screen over the report, then the list of result files.
  const ScreenGrid done = session.CaptureGrid();
  EXPECT_EQ(RowFrom(done, 2, 44).substr(0, 26), "  The queue is now empty  ");
  EXPECT_NE(session.CaptureText().find("Variance ="), std::string::npos) << session.CaptureText();
  Step(session, {"b"}, "The results are written in:");
  const ScreenGrid list = session.CaptureGrid();
  EXPECT_EQ(RowFrom(list, 5, 40).substr(0, 11), " 1. SIM.OUT") << session.CaptureText();
  Step(session, {"c"}, "1. Short about Mirvo");
  EXPECT_EQ(RowFrom(session.CaptureGrid(), 1, 1).substr(0, 8), " Page 0 ");
  Step(session, {"0"}, "If You want to leave");
  Step(session, {"q"}, "EXIT=0");

  // The files on disk.
  EXPECT_TRUE(testing::MatchesGolden("files/SIM.IN", ReadFileBytes(dir.File("SIM.IN"))));
  const std::string out = ReadFileBytes(dir.File("SIM.OUT"));
  EXPECT_EQ(out.rfind("  * * * Result of Simulation performed by Mirvo * * *\r\n", 0), 0u);
  EXPECT_NE(out.back(), '\n') << "the last line has no line end";
  EXPECT_EQ(testing::MaskLine(out, 3), ResultOfTheLibrary()) << "fixed start: the library's result to the byte";
  const std::string values = ReadFileBytes(dir.File("ERASE.ME"));
  EXPECT_FALSE(values.empty()) << "the value file stays on disk";

  // What the terminal showed during the run.
  std::string log = ReadFileBytes(dir.File("terminal.log"));
  log.erase(0, log.find('\n') + 1);  // script's own first line
  const std::size_t jobAt = log.find("This is the Job");
  ASSERT_NE(jobAt, std::string::npos) << "the job line never reached the terminal";
  const std::size_t doneAt = log.find("Press any key !", jobAt);
  ASSERT_NE(doneAt, std::string::npos);
  // Start a little before the job line, so its piece ends before the line
  // is complete and the pane is read from there on.
  const RunSightings seen = ReplayRun(dir, log, jobAt > 64 ? jobAt - 64 : 0, doneAt, 48);
  EXPECT_TRUE(seen.jobLine) << "This is the Job \"SIM.IN\" at (50, 23) with the start time under it";
  EXPECT_TRUE(seen.counterLine) << "Repetition no. at (50, 25)";
  EXPECT_TRUE(seen.counterDone) << "the counter at 10000";
  EXPECT_TRUE(seen.sorting) << "The data are being sorted";
}

}  // namespace
}  // namespace mirvo

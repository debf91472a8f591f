#include "formats/job_file.h"

#include <array>

#include "platform/files/text_files.h"
#include "platform/screen/text_screen.h"
#include "model/job_queue.h"
#include "engine/replication.h"
#include "summary/moments_quantiles.h"

namespace mirvo {
namespace {

constexpr const char* PieceCountLine = "   Note that DimLinepiece has been changed in the Source Code !";

// The six drift functions in file order, with the title line of each.
constexpr std::array<const char*, 6> DriftTitles = {
    "The first  drift function with UnRestricted parameter:",
    "The second drift function with UnRestricted parameter:",
    "The third  drift function with UnRestricted parameter:",
    "The first  drift function with Restricted parameter:",
    "The second drift function with Restricted parameter:",
    "The third  drift function with Restricted parameter:",
};

// Names of the functions for messages, without the doubled blanks.
constexpr std::array<const char*, 6> DriftNames = {
    "the first drift function with UnRestricted parameter",
    "the second drift function with UnRestricted parameter",
    "the third drift function with UnRestricted parameter",
    "the first drift function with Restricted parameter",
    "the second drift function with Restricted parameter",
    "the third drift function with Restricted parameter",
};

struct CountLine {
  const char* text;  // after the number
  const char* name;  // for messages
};

// Lines 4 to 9.
constexpr std::array<CountLine, 6> CountLines = {{
    {"          = N", "N (line 4)"},
    {"          = T", "T (line 5)"},
    {"          = # non stationary directions", "the number of non stationary directions (line 6)"},
    {"          = # drift functions with UnRestricted parameter",
     "the number of drift functions with UnRestricted parameter (line 7)"},
    {"          = # drift functions with Restricted parameter",
     "the number of drift functions with Restricted parameter (line 8)"},
    {"          = # conditional variables in a partial system", "the number of conditional variables (line 9)"},
}};

DriftFunction& DriftOfJob(JobSpec& job, int f) { return f <= DriftGroupSize ? job.UnRes(f) : job.Res(f - DriftGroupSize); }
const DriftFunction& DriftOfJob(const JobSpec& job, int f) {
  return f <= DriftGroupSize ? job.UnRes(f) : job.Res(f - DriftGroupSize);
}
CompactDrift& DriftOfModel(SimModel& model, int f) {
  return f <= DriftGroupSize ? model.UnResDrift[static_cast<std::size_t>(f - 1)]
                             : model.ResDrift[static_cast<std::size_t>(f - DriftGroupSize - 1)];
}

// The piece count that the first character of line 2 stands for, 0 when it
// stands for none.
int PieceCountOf(char c) {
  if (c == '*') return 3;
  if (c >= '1' && c <= '7') return c - '0';
  return 0;
}

std::string WithNumber(const char* before, long long value, const char* after) {
  return std::string(before) + std::to_string(value) + after;
}

}  // namespace

std::string JobFileName(const std::string& name) { return name + ".IN"; }

bool WriteJobFile(ProgramState& state, const std::string& name) {
  const JobSpec& job = state.Job;
  // Through a temporary file: a full disk leaves the older job file whole.
  TextWriter out(state.platform.files, JobFileName(name), WriteMode::Replace);
  out.WriteText(JobFileHeader);
  out.WriteLineEnd();
  out.WriteInt(DimLinepiece);
  out.WriteText(PieceCountLine);
  out.WriteLineEnd();
  out.WriteInt(job.FixedStart);
  out.WriteText("          = Fixed Random Start, 1=True, 0=False");
  out.WriteLineEnd();
  // The unrestricted count is written before the restricted one, the other
  // way round from the record.
  const std::array<std::int32_t, 6> counts = {job.N, job.T, job.NonStat, job.UnResCount, job.ResCount,
                                              job.CondVarCount};
  for (std::size_t k = 0; k < counts.size(); ++k) {
    out.WriteInt(counts[k]);
    out.WriteText(CountLines[k].text);
    out.WriteLineEnd();
  }
  for (int f = 1; f <= 2 * DriftGroupSize; ++f) {
    out.WriteText(DriftTitles[static_cast<std::size_t>(f - 1)]);
    out.WriteLineEnd();
    const DriftFunction& drift = DriftOfJob(job, f);
    for (int p = 1; p <= DimLinepiece; ++p) {
      const LinePiece& piece = drift.Piece(p);
      for (std::int32_t value : {piece.y1, piece.x2, piece.y2}) {
        out.WriteInt(value);
        out.WriteChar(' ');
      }
    }
    out.WriteLineEnd();
  }
  out.Close();
  return QueueAdd(state.JobQueue, name);
}

std::uint8_t ReadJobFile(FileService& files, const std::string& name, JobSpec& job) {
  auto file = files.OpenForReading(JobFileName(name));
  if (file == nullptr) return JobFileMissing;
  TextReader in(std::move(file));
  if (in.Eof()) return JobFileMissing;

  const std::string header = in.ReadLine();
  in.SkipLine();
  if (header != JobFileHeader) return JobFileBadFormat;

  const char pieceChar = in.ReadChar();
  in.SkipLine();
  if (PieceCountOf(pieceChar) == 0) return JobFileBadPieceCount;

  const char startChar = in.ReadChar();
  if (startChar != '0' && startChar != '1') return JobFileBadFormat;
  job.FixedStart = startChar == '1' ? 1 : 0;
  in.SkipLine();

  for (std::int32_t* field : {&job.N, &job.T, &job.NonStat, &job.UnResCount, &job.ResCount, &job.CondVarCount}) {
    if (!in.ReadNumber(*field)) return JobFileBadFormat;
    in.SkipLine();
  }

  // Always seven pieces: a file with fewer per line runs into the next title
  // line, which is no number.
  for (int f = 1; f <= 2 * DriftGroupSize; ++f) {
    in.SkipLine();
    DriftFunction& drift = DriftOfJob(job, f);
    for (int p = 1; p <= DimLinepiece; ++p) {
      LinePiece& piece = drift.Piece(p);
      for (std::int32_t* value : {&piece.y1, &piece.x2, &piece.y2}) {
        if (!in.ReadNumber(*value)) return JobFileBadFormat;
      }
    }
    in.SkipLine();
  }
  return JobFileRead;
}

std::string ReadJobForRun(FileService& files, const std::string& name, SimModel& model, int& pieceCount) {
  const std::string fileName = JobFileName(name);
  std::string reason;
  auto file = files.OpenForReading(fileName, &reason);
  pieceCount = 0;
  if (file == nullptr) return "the file cannot be opened: " + reason;
  TextReader in(std::move(file));
  // A failing device also stops a number; it is named as what it is.
  const auto unreadable = [&in](const std::string& what) {
    return in.Failed() ? "the file cannot be read: " + in.Error() : what + " cannot be read";
  };

  in.SkipLine();
  pieceCount = PieceCountOf(in.ReadChar());
  in.SkipLine();
  const char startChar = in.ReadChar();
  if (startChar == '0' || startChar == '1') model.FixedStart = startChar == '1';
  in.SkipLine();

  std::array<std::int32_t, 6> counts{};
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (!in.ReadNumber(counts[k])) return unreadable(CountLines[k].name);
    in.SkipLine();
  }
  // The run keeps the low bits, as the engine's fields are that wide.
  model.N = counts[0];
  model.T = static_cast<std::uint16_t>(counts[1]);
  model.NonStat = static_cast<std::uint8_t>(counts[2]);
  model.UnResCount = static_cast<std::uint8_t>(counts[3]);
  model.ResCount = static_cast<std::uint8_t>(counts[4]);
  model.CondVarCount = static_cast<std::uint8_t>(counts[5]);
  model.WalkCount = static_cast<std::uint8_t>(model.NonStat + model.CondVarCount);
  model.LevelCount = static_cast<std::uint8_t>(model.WalkCount + model.ResCount);

  for (int f = 1; f <= 2 * DriftGroupSize; ++f) {
    in.SkipLine();
    CompactDrift& drift = DriftOfModel(model, f);
    drift = CompactDrift{};
    for (int p = 1; p <= pieceCount; ++p) {
      std::array<std::int32_t, 3> values{};
      for (std::int32_t& value : values) {
        if (!in.ReadNumber(value)) {
          return unreadable(std::string("the pieces of ") + DriftNames[static_cast<std::size_t>(f - 1)]);
        }
      }
      drift.Piece(p) = CompactPiece{static_cast<std::int8_t>(values[0]), static_cast<std::int8_t>(values[1]),
                                    static_cast<std::int8_t>(values[2])};
    }
    in.SkipLine();
  }
  if (in.Failed()) return "the file cannot be read: " + in.Error();
  return {};
}

std::string CheckJobForRun(const SimModel& model, int pieceCount) {
  if (pieceCount < 1 || pieceCount > DimLinepiece) return "line 2 begins with neither \"*\" nor a digit 1 to 7";
  if (model.T < MinSampleLength || model.T > MaxSampleLength) {
    return WithNumber("T = ", model.T, " lies outside 2 to 800");
  }
  if (model.NonStat < 1) return "p-r = 0, it must be at least 1";
  // From the counts themselves: the 8-bit sum in WalkCount may have wrapped.
  const int walks = model.NonStat + model.CondVarCount;
  if (walks > MaxWalkCount) {
    return WithNumber("p-r plus the conditional variables make ", walks, " random walks, at most 17 fit");
  }
  if (model.UnResCount > DriftGroupSize) {
    return WithNumber("", model.UnResCount, " drift functions with UnRestricted parameter, at most 3 fit");
  }
  if (model.UnResCount > model.NonStat) {
    return WithNumber("", model.UnResCount, " drift functions with UnRestricted parameter exceed p-r = ") +
           std::to_string(model.NonStat);
  }
  if (model.ResCount > DriftGroupSize) {
    return WithNumber("", model.ResCount, " drift functions with Restricted parameter, at most 3 fit");
  }
  for (int f = 1; f <= 2 * DriftGroupSize; ++f) {
    const bool unrestricted = f <= DriftGroupSize;
    const int number = unrestricted ? f : f - DriftGroupSize;
    if (number > (unrestricted ? model.UnResCount : model.ResCount)) continue;
    const CompactDrift& drift = unrestricted ? model.UnResDrift[static_cast<std::size_t>(number - 1)]
                                             : model.ResDrift[static_cast<std::size_t>(number - 1)];
    const std::string name = DriftNames[static_cast<std::size_t>(f - 1)];
    int previous = 0;
    for (int p = 1; p <= DimLinepiece; ++p) {
      const int x2 = drift.Piece(p).x2;
      if (x2 == 0) continue;
      const std::string where = name + ", piece " + std::to_string(p) + ": ";
      if (x2 < 0 || x2 > 100) return where + WithNumber("x2 = ", x2, " lies outside 1 to 100");
      if (x2 < previous) return where + WithNumber("x2 = ", x2, " lies before the end of the piece before, ") +
                                std::to_string(previous);
      previous = x2;
    }
    // A function with no piece in use is dropped by the run; one in use
    // must reach the end of the sample.
    if (previous != 0 && previous != 100) return name + WithNumber(" ends at ", previous, ", not at 100");
  }
  if (!FitsEngine(model)) return "the job does not fit the simulation's fixed sizes";
  return {};
}

std::string CheckJobFile(FileService& files, const std::string& name) {
  SimModel model;
  int pieceCount = 0;
  std::string problem = ReadJobForRun(files, name, model, pieceCount);
  if (!problem.empty()) return problem;
  return CheckJobForRun(model, pieceCount);
}

std::string LoadJobForRun(ProgramState& state, const std::string& name) {
  SimModel& model = state.Model;
  int pieceCount = 0;
  std::string problem = ReadJobForRun(state.platform.files, name, model, pieceCount);
  if (!problem.empty()) return problem;
  model.QuantileLast = StandardQuantileLast;
  model.QuantileProbs = StandardQuantileProbs;
  model.JobStart = state.platform.clock.Now();
  return CheckJobForRun(model, pieceCount);
}

void ShowJobStart(TextScreen& screen, const std::string& name, const DateTime& start) {
  screen.GotoXY(50, 23);
  screen.WriteText("This is the Job \"" + JobFileName(name) + "\"");
  screen.GotoXY(50, 24);
  screen.WriteInt(start.hour, 2);
  screen.WriteChar(':');
  screen.WriteInt(start.minute, 2);
  screen.WriteChar(':');
  screen.WriteInt(start.second, 2);
}

}  // namespace mirvo

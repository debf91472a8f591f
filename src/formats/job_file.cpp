#include "formats/job_file.h"

#include <array>

#include "platform/files/text_files.h"

namespace mirvo {
namespace {

constexpr const char* PieceCountLine = "   Note that DimLinepiece has been changed in the Source Code !";

// The six drift functions in file order, with the title line of each.
constexpr std::array<const char*, DriftFunctionCount> DriftTitles = {
    "The first  drift function with UnRestricted parameter:",
    "The second drift function with UnRestricted parameter:",
    "The third  drift function with UnRestricted parameter:",
    "The first  drift function with Restricted parameter:",
    "The second drift function with Restricted parameter:",
    "The third  drift function with Restricted parameter:",
};

// Names of the functions for messages, without the doubled blanks.
constexpr std::array<const char*, DriftFunctionCount> DriftNames = {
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

// The piece count that the first character of line 2 stands for, 0 when it
// stands for none.
int PieceCountOf(char c) {
  if (c == '*') return 3;
  if (c >= '1' && c <= '7') return c - '0';
  return 0;
}

}  // namespace

std::string JobFileName(const std::string& name) { return name + ".IN"; }

std::string DriftFunctionName(int f) { return DriftNames.at(static_cast<std::size_t>(f - 1)); }

void WriteJobSpec(FileService& files, const JobSpec& job, const std::string& name) {
  // Through a temporary file: a full disk leaves the older job file whole.
  TextWriter out(files, JobFileName(name), WriteMode::Replace);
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
  for (int f = 1; f <= DriftFunctionCount; ++f) {
    out.WriteText(DriftTitles[static_cast<std::size_t>(f - 1)]);
    out.WriteLineEnd();
    const DriftFunction& drift = DriftInFileOrder(job, f);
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
  for (int f = 1; f <= DriftFunctionCount; ++f) {
    in.SkipLine();
    DriftFunction& drift = DriftInFileOrder(job, f);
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

namespace {

// A job as its file gives it, in the full 32 bits of every number, so that
// the checks see the values as written before the run narrows them.
struct JobFileValues {
  int pieceCount = 0;
  std::int32_t N = 0;
  std::int32_t T = 0;
  std::int32_t NonStat = 0;
  std::int32_t UnResCount = 0;
  std::int32_t ResCount = 0;
  std::int32_t CondVarCount = 0;
  // y1, x2, y2 of the seven pieces of the six functions in file order.
  std::array<std::array<std::array<std::int32_t, 3>, DimLinepiece>, DriftFunctionCount> pieces{};
};

JobFileValues ValuesOfModel(const SimModel& model, int pieceCount) {
  JobFileValues v;
  v.pieceCount = pieceCount;
  v.N = model.N;
  v.T = model.T;
  v.NonStat = model.NonStat;
  v.UnResCount = model.UnResCount;
  v.ResCount = model.ResCount;
  v.CondVarCount = model.CondVarCount;
  for (int f = 1; f <= DriftFunctionCount; ++f) {
    const CompactDrift& drift = DriftInFileOrder(model, f);
    for (int p = 1; p <= DimLinepiece; ++p) {
      const CompactPiece& piece = drift.Piece(p);
      v.pieces[static_cast<std::size_t>(f - 1)][static_cast<std::size_t>(p - 1)] = {piece.y1, piece.x2, piece.y2};
    }
  }
  return v;
}

std::string WithNumber(const char* before, long long value, const char* after) {
  return std::string(before) + std::to_string(value) + after;
}

std::string Outside(const std::string& what, std::int32_t value, std::int32_t low, std::int32_t high) {
  return what + " = " + std::to_string(value) + " lies outside " + std::to_string(low) + " to " + std::to_string(high);
}

// The editor's limits where a run needs them, on the values as written.
std::string CheckJobValues(const JobFileValues& v) {
  if (v.pieceCount < 1 || v.pieceCount > DimLinepiece) return "line 2 begins with neither \"*\" nor a digit 1 to 7";
  if (v.N < 0 || v.N > MaxRepetitions) return Outside("N", v.N, 0, MaxRepetitions);
  if (v.T < MinSampleLength || v.T > MaxSampleLength) return Outside("T", v.T, MinSampleLength, MaxSampleLength);
  if (v.NonStat < 1) return WithNumber("p-r = ", v.NonStat, ", it must be at least 1");
  if (v.CondVarCount < 0) return WithNumber("", v.CondVarCount, " conditional variables, at least 0 are needed");
  // In 64 bits: two 32-bit counts may not fit one.
  const std::int64_t walks = std::int64_t{v.NonStat} + v.CondVarCount;
  if (walks > MaxWalkCount) {
    return WithNumber("p-r plus the conditional variables make ", walks, " random walks, at most 17 fit");
  }
  if (v.UnResCount < 0) return WithNumber("", v.UnResCount, " drift functions with UnRestricted parameter, at least 0 are needed");
  if (v.UnResCount > DriftGroupSize) {
    return WithNumber("", v.UnResCount, " drift functions with UnRestricted parameter, at most 3 fit");
  }
  if (v.UnResCount > v.NonStat) {
    return WithNumber("", v.UnResCount, " drift functions with UnRestricted parameter exceed p-r = ") +
           std::to_string(v.NonStat);
  }
  if (v.ResCount < 0) return WithNumber("", v.ResCount, " drift functions with Restricted parameter, at least 0 are needed");
  if (v.ResCount > DriftGroupSize) {
    return WithNumber("", v.ResCount, " drift functions with Restricted parameter, at most 3 fit");
  }
  for (int f = 1; f <= DriftFunctionCount; ++f) {
    const bool unrestricted = f <= DriftGroupSize;
    const int number = unrestricted ? f : f - DriftGroupSize;
    if (number > (unrestricted ? v.UnResCount : v.ResCount)) continue;
    const auto& drift = v.pieces[static_cast<std::size_t>(f - 1)];
    const std::string name = DriftFunctionName(f);
    std::int32_t previous = 0;
    for (int p = 1; p <= DimLinepiece; ++p) {
      const auto& [y1, x2, y2] = drift[static_cast<std::size_t>(p - 1)];
      const std::string where = name + ", piece " + std::to_string(p) + ": ";
      // The levels of a function in use must fit the run's signed byte.
      if (y1 < MinDriftValue || y1 > MaxDriftValue) return where + Outside("y1", y1, MinDriftValue, MaxDriftValue);
      if (y2 < MinDriftValue || y2 > MaxDriftValue) return where + Outside("y2", y2, MinDriftValue, MaxDriftValue);
      if (x2 == 0) continue;
      if (x2 < 0 || x2 > 100) return where + Outside("x2", x2, 1, 100);
      if (x2 < previous) return where + WithNumber("x2 = ", x2, " lies before the end of the piece before, ") +
                                std::to_string(previous);
      previous = x2;
    }
    // A function with no piece in use is dropped by the run; one in use
    // must reach the end of the sample.
    if (previous != 0 && previous != 100) return name + WithNumber(" ends at ", previous, ", not at 100");
  }
  return {};
}

}  // namespace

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

  JobFileValues values;
  values.pieceCount = pieceCount;
  std::array<std::int32_t*, 6> counts = {&values.N,        &values.T,        &values.NonStat,
                                         &values.UnResCount, &values.ResCount, &values.CondVarCount};
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (!in.ReadNumber(*counts[k])) return unreadable(CountLines[k].name);
    in.SkipLine();
  }
  // The run keeps the low bits, as the engine's fields are that wide; the
  // checks below look at the values as written.
  model.N = values.N;
  model.T = static_cast<std::uint16_t>(values.T);
  model.NonStat = static_cast<std::uint8_t>(values.NonStat);
  model.UnResCount = static_cast<std::uint8_t>(values.UnResCount);
  model.ResCount = static_cast<std::uint8_t>(values.ResCount);
  model.CondVarCount = static_cast<std::uint8_t>(values.CondVarCount);
  model.WalkCount = static_cast<std::uint8_t>(model.NonStat + model.CondVarCount);
  model.LevelCount = static_cast<std::uint8_t>(model.WalkCount + model.ResCount);

  for (int f = 1; f <= DriftFunctionCount; ++f) {
    in.SkipLine();
    CompactDrift& drift = DriftInFileOrder(model, f);
    drift = CompactDrift{};
    for (int p = 1; p <= pieceCount; ++p) {
      auto& piece = values.pieces[static_cast<std::size_t>(f - 1)][static_cast<std::size_t>(p - 1)];
      for (std::int32_t& value : piece) {
        if (!in.ReadNumber(value)) {
          return unreadable(std::string("the pieces of ") + DriftFunctionName(f));
        }
      }
      drift.Piece(p) = CompactPiece{static_cast<std::int8_t>(piece[0]), static_cast<std::int8_t>(piece[1]),
                                    static_cast<std::int8_t>(piece[2])};
    }
    in.SkipLine();
  }
  if (in.Failed()) return "the file cannot be read: " + in.Error();
  return CheckJobValues(values);
}

std::string CheckJobLimits(const SimModel& model, int pieceCount) {
  return CheckJobValues(ValuesOfModel(model, pieceCount));
}

}  // namespace mirvo

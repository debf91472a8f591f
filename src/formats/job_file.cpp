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

  for (int f = 1; f <= DriftFunctionCount; ++f) {
    in.SkipLine();
    CompactDrift& drift = DriftInFileOrder(model, f);
    drift = CompactDrift{};
    for (int p = 1; p <= pieceCount; ++p) {
      std::array<std::int32_t, 3> values{};
      for (std::int32_t& value : values) {
        if (!in.ReadNumber(value)) {
          return unreadable(std::string("the pieces of ") + DriftFunctionName(f));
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

}  // namespace mirvo

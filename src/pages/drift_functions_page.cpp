#include "pages/drift_functions_page.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/screen/text_screen.h"
#include "engine/matrix_kernels.h"
#include "formats/job_file.h"
#include "toolkit/field_input.h"
#include "toolkit/messages.h"
#include "toolkit/screen_toolkit.h"
#include "session/program_state.h"
#include "pages/help_viewer.h"
#include "pages/mixed_drift_page.h"

namespace mirvo {

namespace {

// Rows of the sample matrix: three unrestricted and three restricted
// functions at most.
constexpr int SampleRows = 2 * DriftGroupSize;

// floor(a / b) for b > 0, also for a negative a (a hand-edited x2).
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

// A count as the loops may use it: a hand-edited job file can hold any
// number, but a group never has more than three functions.
int UsableCount(std::int32_t count) { return std::clamp<std::int32_t>(count, 0, DriftGroupSize); }

constexpr std::uint8_t Page3Help = 4;
// The kind box and the field window inside it.
constexpr std::uint8_t BoxX = 30, BoxY = 19, BoxWidth = 24, BoxHeight = 3;
constexpr std::uint8_t FieldX = 36, FieldY = 21, FieldWidth = 11;

// Items 1-3 are the unrestricted functions on rows 11-13, items 4-6 the
// restricted ones on rows 15-17; the kind names start in columns 65 and 63.
constexpr std::string_view ItemLabels[2 * DriftGroupSize] = {
    "1. The first  drift function with UnRestricted parameter is  ",
    "2. The second drift function with UnRestricted parameter is  ",
    "3. The third  drift function with UnRestricted parameter is  ",
    "4. The first  drift function with Restricted parameter is  ",
    "5. The second drift function with Restricted parameter is  ",
    "6. The third  drift function with Restricted parameter is  ",
};
static_assert(ItemLabels[0].size() == 61 && ItemLabels[1].size() == 61 && ItemLabels[2].size() == 61);
static_assert(ItemLabels[3].size() == 59 && ItemLabels[4].size() == 59 && ItemLabels[5].size() == 59);

// The function of a menu item (1..6) and the count of its group.
struct DriftItem {
  DriftFunction* function = nullptr;  // null: the item's function is not in use
  std::int32_t* count = nullptr;
  int row = 0;
};

DriftItem ItemOf(JobSpec& job, int item) {
  const bool unres = item <= DriftGroupSize;
  const int i = unres ? item : item - DriftGroupSize;
  std::int32_t& count = unres ? job.UnResCount : job.ResCount;
  DriftItem d;
  d.row = unres ? 10 + i : 11 + item;
  if (i <= UsableCount(count)) {
    d.function = unres ? &job.UnRes(i) : &job.Res(i);
    d.count = &count;
  }
  return d;
}

void DrawPage(TextScreen& screen, JobSpec& job) {
  ShowPageTitle(screen, "Page 3  *  Edit Drift Function");
  GotoXYColor(screen, 4, 23, LabelColor, PageBackground);
  screen.WriteText("0. Accept and Save the Job as " + job.JobName + ".IN");
  GotoXYColor(screen, 4, 21, LabelColor, PageBackground);
  screen.WriteText("?  Help");
  GotoXYColor(screen, 4, 4, LabelColor, PageBackground);
  screen.WriteText("Job file " + job.JobName + ".IN          Result file " + job.JobName + ".OUT");
  GotoXYColor(screen, 4, 6, LabelColor, PageBackground);
  screen.WriteText("N = " + FormatInt(job.N) + ",   T = " + FormatInt(job.T) + ",   p-r = " + FormatInt(job.NonStat) +
                   ",   # UnRes drift = " + FormatInt(job.UnResCount) + ",   # Res drift = " + FormatInt(job.ResCount));
  for (int item = 1; item <= 2 * DriftGroupSize; ++item) {
    const DriftItem d = ItemOf(job, item);
    if (d.function == nullptr) continue;
    GotoXYColor(screen, 4, static_cast<std::uint8_t>(d.row), LabelColor, PageBackground);
    screen.WriteText(ItemLabels[item - 1]);
    screen.SetTextColor(HighlightColor);
    WriteDriftKind(screen, static_cast<std::int32_t>(DriftKindOf(*d.function)));
    screen.SetTextColor(LabelColor);
  }
}

void ChooseKind(ProgramState& state, const DriftItem& d) {
  TextScreen& screen = state.platform.screen;
  OpenWindow(screen, BoxX, BoxY, BoxWidth, BoxHeight, EntryBackground);
  screen.ClearWindow();
  screen.GotoXY(1, 1);
  screen.WriteText("   Choose C, L or M");
  screen.GotoXY(5, 3);
  screen.WriteText("> ");
  std::int32_t kind = 0;
  ShowDriftKind(screen, *d.function, kind);
  OpenWindow(screen, FieldX, FieldY, FieldWidth, 1, EntryBackground);
  EditNumber(state, 1, FieldKind::DriftKindField, kind, 0, 3);
  ApplyDriftKind(state, *d.function, *d.count, kind);
  ClearBox(screen, BoxX, BoxY, BoxWidth, BoxHeight);
}

}  // namespace

std::uint16_t GridLength(std::int32_t T) {
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(T, 0, MaxGridLength));
}

void SampleDriftFunction(const DriftFunction& f, std::uint16_t gridLength, SeriesSet& rows, int& rowCount) {
  if (rowCount < 0 || rowCount >= SeriesSetCapacity || gridLength > SeriesCapacity) {
    throw std::out_of_range("SampleDriftFunction: no room for another row");
  }
  if (!rows.refs[static_cast<std::size_t>(rowCount)]) {
    throw std::out_of_range("SampleDriftFunction: row not obtained");
  }
  ++rowCount;
  Series& row = rows[rowCount];
  const int last = gridLength;
  for (int j = 0; j <= last; ++j) row(j) = 0.0f;

  const float h = static_cast<float>(gridLength) / 100.0f;
  std::int64_t x1 = 0;
  for (int k = 1; k <= DimLinepiece; ++k) {
    const LinePiece& p = f.Piece(k);
    if (p.x2 == 0) continue;
    const std::int64_t x2 = p.x2;
    // The grid points of the piece, exactly in integers.
    const std::int64_t l = FloorDiv(x1 * gridLength, 100);
    const std::int64_t e = FloorDiv(x2 * gridLength, 100);
    // A piece of zero length (it ends where the one before it ended) has no
    // slope; it covers its single grid point with its start value.
    float m = 0.0f;
    if (x2 != x1 && gridLength > 0) {
      m = static_cast<float>(static_cast<std::int64_t>(p.y2) - p.y1) / static_cast<float>(x2 - x1) / h;
    }
    const float y1 = static_cast<float>(p.y1);
    // Pieces of a hand-edited file may reach outside [0, 1]: only grid
    // points 0..T' are written.
    const std::int64_t from = std::max<std::int64_t>(l, 0);
    const std::int64_t to = std::min<std::int64_t>(e, last);
    for (std::int64_t j = from; j <= to; ++j) {
      row(static_cast<int>(j)) = j == l ? y1 : y1 + static_cast<float>(j - l) * m;
    }
    x1 = x2;
  }
}

void ApplyDriftKind(ProgramState& state, DriftFunction& f, std::int32_t& count, std::int32_t kind) {
  switch (kind) {
    case 1:
      ClearDrift(f);
      f.Piece(1) = LinePiece{100, 100, 100};
      break;
    case 2:
      ClearDrift(f);
      f.Piece(1) = LinePiece{0, 100, 100};
      break;
    case 3:
      if (f.Piece(1).x2 == 0) f.Piece(1).x2 = 100;
      MixedDriftPage(state, f, count);
      break;
    default:
      break;
  }
}

bool DriftTermsIndependent(const JobSpec& job) {
  const std::uint16_t grid = GridLength(job.T);
  SeriesSet rows;
  AllocSeries(rows, SampleRows);
  int n = 0;
  for (int i = 1; i <= UsableCount(job.UnResCount); ++i) SampleDriftFunction(job.UnRes(i), grid, rows, n);
  for (int i = 1; i <= UsableCount(job.ResCount); ++i) SampleDriftFunction(job.Res(i), grid, rows, n);
  Matrix moments;
  MomentMatrix(rows, moments, grid, n);
  const bool independent = CholeskyLower(moments, n);
  FreeSeries(rows, SampleRows);
  return independent;
}

void DriftFunctionsPage(ProgramState& state) {
  TextScreen& screen = state.platform.screen;
  JobSpec& job = state.Job;
  bool independent = true;
  bool accepted = false;
  while (!accepted) {
    DrawPage(screen, job);
    if (!independent) ShowMessage(state, Message::LinearDependent);
    independent = true;
    const std::uint8_t key = ReadMenuChoice(state, 6);
    state.LastKey = key;
    if (key == '0') {
      independent = DriftTermsIndependent(job);
      accepted = independent;
    } else if (key == '?') {
      ShowHelpPage(state, Page3Help);
    } else {
      const DriftItem d = ItemOf(job, key - '0');
      // A key for a function that is not in use only redraws the page.
      if (d.function != nullptr) ChooseKind(state, d);
    }
  }
  // The job file stays written when the queue is full.
  if (!WriteAndQueueJob(state, job.JobName)) ShowMessage(state, Message::QueueFull);
}

}  // namespace mirvo

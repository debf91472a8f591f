#include "pages/mixed_drift_page.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/screen/text_screen.h"
#include "toolkit/field_input.h"
#include "toolkit/messages.h"
#include "toolkit/screen_toolkit.h"
#include "session/program_state.h"
#include "pages/drift_plot.h"
#include "pages/help_viewer.h"

namespace mirvo {

namespace {

constexpr std::uint8_t Page3aHelp = 5;
// The "Input Of" and range box, and the field window inside it.
constexpr std::uint8_t BoxX = 29, BoxY = 19, BoxWidth = 23, BoxHeight = 3;
constexpr std::uint8_t FieldX = 39, FieldY = 21, FieldWidth = 6;

// Columns of the edited numbers of a piece line (x1, from column 26, is
// not edited): the prefix "k.  LinePiece No k:  ("
// is 22 characters long from column 4.
constexpr int Y1Column = 31;
constexpr int X2Column = 42;
constexpr int Y2Column = 47;

constexpr std::int32_t FullInterval = 100;  // x2 of a piece ending at 1.00

std::string Abscissa(std::int64_t hundredths) { return FormatReal(static_cast<double>(hundredths) / 100.0, 4, 2); }
std::string Ordinate(std::int64_t hundredths) { return FormatReal(static_cast<double>(hundredths) / 100.0, 5, 2); }

bool Exists(const DriftFunction& f, int k) { return k >= 1 && k <= DimLinepiece && f.Piece(k).x2 != 0; }

std::int32_t StartOf(const DriftFunction& f, int k) { return k == 1 ? 0 : f.Piece(k - 1).x2; }

// The piece line of piece k at column 4 of row k + 3, in white; x1 in
// green when asked.
void WritePieceLine(TextScreen& screen, const DriftFunction& f, int k, bool x1Green) {
  const LinePiece& p = f.Piece(k);
  GotoXYColor(screen, 4, static_cast<std::uint8_t>(k + 3), LabelColor, PageBackground);
  screen.WriteText(FormatInt(k) + ".  LinePiece No " + FormatInt(k) + ":  (");
  if (x1Green) screen.SetTextColor(HighlightColor);
  screen.WriteText(k == 1 ? std::string("0.00") : Abscissa(StartOf(f, k)));
  screen.SetTextColor(LabelColor);
  screen.WriteText(",");
  screen.WriteText(Ordinate(p.y1));
  screen.WriteText(") -> (");
  screen.WriteText(Abscissa(p.x2));
  screen.WriteText(",");
  screen.WriteText(Ordinate(p.y2));
  screen.WriteText(")");
}

void DrawPage(TextScreen& screen, const DriftFunction& f) {
  ShowPageTitle(screen, "Page 3a  *  Mixed Drift");
  GotoXYColor(screen, 4, 23, LabelColor, PageBackground);
  screen.WriteText("0.  Accept and Return to Page 3");
  GotoXYColor(screen, 4, 21, LabelColor, PageBackground);
  screen.WriteText("?   Help");
  for (int k = 1; k <= DimLinepiece; ++k) {
    if (Exists(f, k)) WritePieceLine(screen, f, k, false);
  }
  GotoXYColor(screen, 4, 16, LabelColor, PageBackground);
  screen.WriteText("7.  Plot of the Function");
}

struct Bounds {
  std::int32_t lower;
  std::int32_t upper;
};

// The end of piece k lies after the end of piece k-1 and at most at the end
// of piece k+1 (or 1.00). When the pieces on both sides end at the same
// point (two ends set equal one after the other) only that point keeps the
// order, and it is allowed, so the user is never held in the field; a
// hand-edited file may hold ends outside 0.01..1.00, and the bounds never
// leave that interval.
Bounds EndBounds(const DriftFunction& f, int k) {
  if (k == DimLinepiece) return {FullInterval, FullInterval};
  std::int64_t upper = Exists(f, k + 1) ? f.Piece(k + 1).x2 : FullInterval;
  std::int64_t lower = k == 1 ? 1 : static_cast<std::int64_t>(f.Piece(k - 1).x2) + 1;
  upper = std::clamp<std::int64_t>(upper, 1, FullInterval);
  lower = std::clamp<std::int64_t>(lower, 1, upper);
  return {static_cast<std::int32_t>(lower), static_cast<std::int32_t>(upper)};
}

void EditPiece(ProgramState& state, DriftFunction& f, int k) {
  TextScreen& screen = state.platform.screen;
  OpenWindow(screen, BoxX, BoxY, BoxWidth, BoxHeight, EntryBackground);
  screen.ClearWindow();
  screen.GotoXY(1, 1);
  screen.WriteText("        Input Of");
  screen.GotoXY(1, 2);
  screen.WriteText("     LinePiece No " + FormatInt(k));
  screen.GotoXY(1, 3);
  screen.WriteText("     x1 = " + (k == 1 ? std::string(" 0") : Ordinate(StartOf(f, k))));
  OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
  WritePieceLine(screen, f, k, true);
  ReadWholeKey(state.platform.keyboard);

  struct Field {
    std::string_view label;
    std::int32_t LinePiece::*value;
    int column;
  };
  static constexpr Field Fields[] = {
      {"y1", &LinePiece::y1, Y1Column},
      {"x2", &LinePiece::x2, X2Column},
      {"y2", &LinePiece::y2, Y2Column},
  };
  for (const Field& field : Fields) {
    LinePiece& p = f.Piece(k);
    OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
    WritePieceLine(screen, f, k, false);
    const bool isEnd = field.value == &LinePiece::x2;
    GotoXYColor(screen, static_cast<std::uint8_t>(field.column), static_cast<std::uint8_t>(k + 3), HighlightColor,
                PageBackground);
    screen.WriteText(isEnd ? Abscissa(p.*field.value) : Ordinate(p.*field.value));
    screen.SetTextColor(LabelColor);

    const Bounds b = isEnd ? EndBounds(f, k) : Bounds{MinDriftValue, MaxDriftValue};
    OpenWindow(screen, BoxX, BoxY, BoxWidth, BoxHeight, EntryBackground);
    screen.ClearWindow();
    screen.GotoXY(1, 1);
    screen.WriteText(" Range: " + Abscissa(b.lower) + " -> " + Abscissa(b.upper));
    screen.GotoXY(6, 3);
    screen.WriteText(std::string(field.label) + " >");
    OpenWindow(screen, FieldX, FieldY, FieldWidth, 1, EntryBackground);
    std::int32_t value = p.*field.value;
    EditNumber(state, 5, FieldKind::DecimalField, value, b.lower, b.upper);
    p.*field.value = value;
  }

  if (k < DimLinepiece) {
    const LinePiece& p = f.Piece(k);
    if (p.x2 < FullInterval && !Exists(f, k + 1)) {
      // A flat continuation up to the end of the interval.
      f.Piece(k + 1) = LinePiece{p.y2, FullInterval, p.y2};
    } else if (p.x2 == FullInterval) {
      for (int j = k + 1; j <= DimLinepiece; ++j) f.Piece(j) = LinePiece{};
    }
  }
}

}  // namespace

bool ConfirmNonZeroFunction(ProgramState& state, const DriftFunction& f, std::int32_t& count) {
  const bool nonZero =
      std::any_of(f.pieces.begin(), f.pieces.end(), [](const LinePiece& p) { return p.y1 != 0 || p.y2 != 0; });
  if (nonZero) return true;
  ShowMessage(state, Message::ZeroFunction);
  const bool leave = ReadWholeKey(state.platform.keyboard) != KeyEsc;
  if (leave && count > 0) --count;
  ShowMessage(state, Message::None);
  return leave;
}

void MixedDriftPage(ProgramState& state, DriftFunction& f, std::int32_t& count) {
  TextScreen& screen = state.platform.screen;
  bool leave = false;
  while (!leave) {
    DrawPage(screen, f);
    const std::uint8_t key = ReadMenuChoice(state, 7);
    state.LastKey = key;
    if (key == '0') {
      leave = ConfirmNonZeroFunction(state, f, count);
    } else if (key == '7') {
      // A seventh piece is listed but cannot be chosen: '7' always plots.
      PlotDriftFunction(state, f);
    } else if (key == '?') {
      ShowHelpPage(state, Page3aHelp);
    } else if (Exists(f, key - '0')) {
      EditPiece(state, f, key - '0');
    }
    ClearBox(screen, BoxX, BoxY, BoxWidth, BoxHeight);
  }
}

}  // namespace mirvo

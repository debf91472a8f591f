#include "pages/drift_plot.h"

#include <algorithm>
#include <string>

#include "platform/graphics/canvas.h"
#include "platform/graphics/graphics_service.h"
#include "platform/screen/text_screen.h"
#include "platform/text_output.h"
#include "toolkit/field_input.h"
#include "toolkit/messages.h"
#include "session/program_state.h"

namespace mirvo {
namespace {

constexpr int MarkerRadius = 3;

// Column 115 is x = 0 and each unit is 400 pixels; row 260 is y = 0 and each
// unit is 160 pixels upward. The value arrives in single precision and the
// sum is formed in double, so x = 0.01 (0.0099999998 as a float) lands on
// column 118, one short of the rounded position. A value of a hand-edited
// job file may lie far outside the unit square; it is limited to the range
// the canvas accepts before the conversion to int.
int ToPixel(double value) {
  const double limit = MaxCoordinate;
  return static_cast<int>(std::clamp(value, -limit, limit));
}

int PixelColumn(float x) { return ToPixel(115.0 + 400.0 * static_cast<double>(x)); }
int PixelRow(float y) { return ToPixel(260.0 - 160.0 * static_cast<double>(y)); }

float Units(std::int32_t hundredths) { return static_cast<float>(hundredths) / 100.0f; }

void DrawFixedPicture(Canvas& canvas) {
  // Horizontal axis with its arrow head.
  canvas.Line(100, 260, 540, 260);
  canvas.Line(535, 257, 540, 260);
  canvas.Line(535, 263, 540, 260);
  // Vertical axis with its arrow head.
  canvas.Line(115, 70, 115, 450);
  canvas.Line(112, 75, 115, 70);
  canvas.Line(118, 75, 115, 70);
  // Ticks every 0.25 on both axes, none at the origin.
  for (const int column : {215, 315, 415, 515}) canvas.Line(column, 257, column, 263);
  for (const int row : {100, 140, 180, 220, 300, 340, 380, 420}) canvas.Line(112, row, 118, row);
  canvas.OutTextXY(515, 268, "1");
  canvas.OutTextXY(100, 97, "1");
  canvas.OutTextXY(95, 417, "-1");
  // The key box.
  canvas.SetFillColor(ColorGreen);
  canvas.Bar(480, 459, 639, 479);
  canvas.OutTextXY(500, 465, "Press any Key !");
}

}  // namespace

bool OpenPlotScreen(GraphicsService* graphics) {
  if (graphics == nullptr || graphics->Mode() == GraphicsMode::None) return true;
  DrawFixedPicture(graphics->OpenGraphics());
  return false;
}

void DrawLinePiece(Canvas& canvas, std::uint8_t k, float x1, float y1, float x2, float y2) {
  std::string label = "LinePiece No " + FormatInt(k) + ": (";
  label += FormatReal(x1, 4, 2);
  label += ",";
  label += FormatReal(y1, 5, 2);
  label += ") -> (";
  label += FormatReal(x2, 4, 2);
  label += ",";
  label += FormatReal(y2, 5, 2);
  label += ")";
  canvas.SetColor(ColorWhite);
  canvas.OutTextXY(0, 10 * (k - 1), label);

  const int startX = PixelColumn(x1);
  const int startY = PixelRow(y1);
  const int endX = PixelColumn(x2);
  const int endY = PixelRow(y2);
  canvas.SetLineThickness(ThickWidth);
  canvas.SetColor(ColorRed);
  canvas.Line(startX, startY, endX, endY);

  canvas.SetLineThickness(NormWidth);
  canvas.SetColor(ColorLightBlue);
  canvas.SetFillColor(ColorLightBlue);
  canvas.PieSlice(startX, startY, MarkerRadius);

  canvas.SetColor(ColorBlack);
  canvas.SetFillColor(ColorBlack);
  canvas.PieSlice(endX, endY, MarkerRadius);
  canvas.SetColor(ColorLightBlue);
  canvas.Circle(endX, endY, MarkerRadius);
  canvas.SetColor(ColorWhite);
}

void PlotDriftFunction(ProgramState& state, const DriftFunction& f) {
  GraphicsService* graphics = state.platform.graphics;
  if (OpenPlotScreen(graphics)) {
    ShowMessage(state, Message::NoGraphics);
    return;
  }
  Canvas& canvas = graphics->Screen();
  const LinePiece& first = f.Piece(1);
  DrawLinePiece(canvas, 1, 0.0f, Units(first.y1), Units(first.x2), Units(first.y2));
  for (int k = 2; k <= DimLinepiece; ++k) {
    const LinePiece& piece = f.Piece(k);
    if (piece.x2 == 0) continue;
    DrawLinePiece(canvas, static_cast<std::uint8_t>(k), Units(f.Piece(k - 1).x2), Units(piece.y1), Units(piece.x2),
                  Units(piece.y2));
  }
  if (!graphics->ShowPicture()) {
    // The terminal said it cannot show the picture.
    graphics->CloseGraphics();
    ShowMessage(state, Message::NoGraphics);
    return;
  }
  try {
    // Any key closes the plot; Alt+X ends the program, as on every page.
    ReadKeyCode(state.platform.keyboard);
  } catch (...) {
    // Leaving the program from the key wait still takes the picture away.
    graphics->CloseGraphics();
    throw;
  }
  graphics->CloseGraphics();
}

}  // namespace mirvo

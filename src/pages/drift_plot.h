#pragma once

#include <cstdint>

#include "model/job_model.h"

namespace mirvo {

class Canvas;
class GraphicsService;
struct ProgramState;

// Opens the graphics screen with the fixed picture drawn: both axes with
// arrow heads and ticks every 0.25, the labels "1", "1" and "-1", and the
// green key box. True when there are no pixel graphics (graphics is null
// or knows no mode); nothing is opened then.
bool OpenPlotScreen(GraphicsService* graphics);

// Draws piece k (1..7) from (x1, y1) to (x2, y2), in units, on the open
// graphics screen: its label at row 10 (k - 1), a thick red segment, a
// filled light-blue disc at the start and a hollow light-blue ring at the
// end. A point lands on pixel (trunc(115 + 400 x), trunc(260 - 160 y)),
// computed from the 32-bit value in double precision.
void DrawLinePiece(Canvas& canvas, std::uint8_t k, float x1, float y1, float x2, float y2);

// The plot of one drift function on the graphics screen, shown until a key
// is pressed; the text screen then comes back as it was. Alt+X ends the
// program from the plot, the picture taken away first. Without pixel
// graphics, or when the terminal answers that it cannot show the picture,
// it shows message 17 instead, which waits for a key, so the message is
// read before the page is drawn again.
void PlotDriftFunction(ProgramState& state, const DriftFunction& f);

}  // namespace mirvo

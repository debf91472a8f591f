#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/file_service.h"
#include "platform/graphics/graphics_service.h"

namespace mirvo {

// How a picture without --out reaches the terminal: the graphics
// detection at start (StartGraphicsService), or a terminal in memory in
// tests. Null when the terminal shows no pixel graphics.
using GraphicsStarter = std::function<std::unique_ptr<GraphicsService>()>;

// The graphics of pictures shown at the cursor: the detection at start
// when outFd is a terminal; otherwise (a file or a pipe) nothing is asked
// and MIRVO_GRAPHICS set to sixel or kitty sends that mode there at the
// default size, so that a picture can be captured, while without it the
// picture goes to a file.
std::unique_ptr<GraphicsService> StartPictureGraphics(int inFd, int outFd);

// `mirvo plot TARGET [--dims D]... [--T T] [--stat X] [--surface] [--out
// FILE]`, the arguments after "plot". TARGET is a table (PREFIX.table.json
// or PREFIX) or a job NAME whose values ERASE.ME holds. With --out the
// picture goes to FILE.png, .svg or .pdf; otherwise inline to a terminal
// that shows pixel graphics, or else to PREFIX.png, which one line names.
// Gives the exit code: 0 when the picture was drawn, 1 for a target that
// cannot be read or holds nothing to draw, or a picture that cannot be
// written, 2 for a wrong command line.
int RunPlotCommand(const std::vector<std::string>& args, FileService& files, const GraphicsStarter& startGraphics,
                   std::FILE* out, std::FILE* err);

// The density of the values that the run of job `name` just left in
// ERASE.ME, as `mirvo run NAME --plot` draws it. Exit code as above.
int PlotJobValues(const std::string& name, FileService& files, const GraphicsStarter& startGraphics, std::FILE* out,
                  std::FILE* err);

std::string PlotHelpText();

}  // namespace mirvo

#include <gtest/gtest.h>

#include "charts/chart_drawing.h"

namespace mirvo {
namespace {

// After the last test, cairo's and fontconfig's caches go, so that the
// sanitizer build's leak check sees only what the program itself lost.
class DrawingCaches : public ::testing::Environment {
 public:
  void TearDown() override { ReleaseDrawingCaches(); }
};

// GoogleTest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const drawingCaches = ::testing::AddGlobalTestEnvironment(new DrawingCaches);

}  // namespace
}  // namespace mirvo

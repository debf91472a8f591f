#pragma once

#include <gtest/gtest.h>

#include "platform/graphics/drawing_caches.h"

namespace mirvo::testing {

// After the last test of a program that draws pictures, cairo's and
// fontconfig's caches go, so that the sanitizer build's leak check sees
// only what the program itself lost.
class DrawingCaches : public ::testing::Environment {
 public:
  void TearDown() override { ReleaseDrawingCaches(); }
};

// Once in each test program that includes this; GoogleTest owns it.
inline ::testing::Environment* const drawingCaches = ::testing::AddGlobalTestEnvironment(new DrawingCaches);

}  // namespace mirvo::testing

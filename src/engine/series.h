#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace mirvo {

inline constexpr int SeriesCapacity = 800;  // the largest T
inline constexpr int SeriesSetCapacity = 20;
inline constexpr int MatrixOrder = 20;

// One time series of single-precision values at the time indices -1..800.
// Indices 1..T carry data; index 0 may receive a drift value and is never
// read by a kernel; index -1 is never used.
struct Series {
  std::array<float, SeriesCapacity + 2> values;

  float& operator()(int t) { return values[static_cast<std::size_t>(t + 1)]; }
  float operator()(int t) const { return values[static_cast<std::size_t>(t + 1)]; }
  // Pointer to time index 1, for the kernels' inner loops.
  float* Data() { return &values[2]; }
  const float* Data() const { return &values[2]; }
};

// Up to 20 series, numbered 1..20; the count in use is passed separately to
// the kernels.
struct SeriesSet {
  std::array<std::unique_ptr<Series>, SeriesSetCapacity> refs;

  Series& operator[](int i) { return *refs[static_cast<std::size_t>(i - 1)]; }
  const Series& operator[](int i) const { return *refs[static_cast<std::size_t>(i - 1)]; }
};

// 20 x 20 doubles, rows and columns numbered 1..20, held by value.
struct Matrix {
  std::array<double, MatrixOrder * MatrixOrder> values{};

  double& operator()(int i, int j) { return values[static_cast<std::size_t>((i - 1) * MatrixOrder + (j - 1))]; }
  double operator()(int i, int j) const { return values[static_cast<std::size_t>((i - 1) * MatrixOrder + (j - 1))]; }
};

}  // namespace mirvo

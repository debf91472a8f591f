#include "sim/matrix_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace mirvo {

namespace {

// Moment sums run over time for many pairs of series at once: the series are
// first copied time-major, so that one row holds every series at one time
// index and a vector register holds the accumulators of several pairs. Each
// pair keeps its own double accumulator, summed over t in increasing order,
// so the result is that of the plain loop over t.
using Float4 = float __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));

// A row holds two operands of up to 20 series each, each padded with zeros
// to 24 columns, so that blocks of 4 or 8 columns never leave their operand.
constexpr int PartWidth = 24;
constexpr int RowWidth = 2 * PartWidth;
constexpr int RowBlock = 4;

struct TimeMajor {
  alignas(32) std::array<float, SeriesCapacity * RowWidth> cells;
  const float* Row(int t0) const { return cells.data() + t0 * RowWidth; }  // t0 = t - 1
};

[[noreturn]] void Refuse(const char* kernel, const char* problem) {
  std::string text = kernel;
  text.append(": ").append(problem);
  throw std::out_of_range(text);
}

void CheckCount(int n, int capacity, const char* kernel) {
  if (n < 0 || n > capacity) Refuse(kernel, "count beyond the fixed size");
}

void CheckLength(int T, const char* kernel) {
  if (T < 0 || T > SeriesCapacity) Refuse(kernel, "T beyond the series length");
}

void CheckSet(const SeriesSet& x, int n, const char* kernel) {
  CheckCount(n, SeriesSetCapacity, kernel);
  for (int i = 0; i < n; ++i) {
    if (!x.refs[static_cast<std::size_t>(i)]) Refuse(kernel, "series not obtained");
  }
}

// Copies series 1..n of x into the given part of rows 1..T, zeros after n.
void Gather(TimeMajor& buf, const SeriesSet& x, int n, int T, int part) {
  std::array<const float*, SeriesSetCapacity> src{};
  for (int i = 0; i < n; ++i) src[static_cast<std::size_t>(i)] = x[i + 1].Data();
  for (int t0 = 0; t0 < T; ++t0) {
    float* row = buf.cells.data() + t0 * RowWidth + part * PartWidth;
    int i = 0;
    for (; i < n; ++i) row[i] = src[static_cast<std::size_t>(i)][t0];
    for (; i < PartWidth; ++i) row[i] = 0.0f;
  }
}

// Through an out parameter: returning a 32-byte vector by value would
// depend on whether the build enables AVX.
void LoadAsDouble4(const float* p, Double4& out) {
  Float4 f;
  std::memcpy(&f, p, sizeof f);
  out = __builtin_convertvector(f, Double4);
}

// out[a][b] := sum over t = 1..T of row(t)[rowCol + a] * row(t)[colCol + b],
// for a < 4 and b < 4 x Quads.
template <int Quads>
void BlockSums(const TimeMajor& buf, int T, int rowCol, int colCol, double (&out)[RowBlock][4 * Quads]) {
  Double4 acc[RowBlock][Quads] = {};
  for (int t0 = 0; t0 < T; ++t0) {
    const float* row = buf.Row(t0);
    Double4 col[Quads];
    for (int q = 0; q < Quads; ++q) LoadAsDouble4(row + colCol + 4 * q, col[q]);
    for (int a = 0; a < RowBlock; ++a) {
      const double r = row[rowCol + a];
      for (int q = 0; q < Quads; ++q) acc[a][q] += r * col[q];
    }
  }
  for (int a = 0; a < RowBlock; ++a) {
    for (int q = 0; q < Quads; ++q) {
      for (int b = 0; b < 4; ++b) out[a][4 * q + b] = acc[a][q][b];
    }
  }
}

// Lower triangle of the moments of the nS series in part 0.
void LowerMoments(const TimeMajor& buf, Matrix& m, int T, int n) {
  double out[RowBlock][8];
  for (int i0 = 0; i0 < n; i0 += RowBlock) {
    const int lastRow = std::min(i0 + RowBlock, n) - 1;
    for (int j0 = 0; j0 <= lastRow; j0 += 8) {
      BlockSums<2>(buf, T, i0, j0, out);
      for (int i = i0; i <= lastRow; ++i) {
        for (int j = j0; j < j0 + 8 && j <= i; ++j) m(i + 1, j + 1) = out[i - i0][j - j0];
      }
    }
  }
}

// Moments of the nA series in part 0 with the nB series in part 1.
void CrossPartMoments(const TimeMajor& buf, Matrix& m, int T, int nA, int nB) {
  for (int i0 = 0; i0 < nA; i0 += RowBlock) {
    const int lastRow = std::min(i0 + RowBlock, nA) - 1;
    if (nB <= 4) {
      double out[RowBlock][4];
      BlockSums<1>(buf, T, i0, PartWidth, out);
      for (int i = i0; i <= lastRow; ++i) {
        for (int j = 0; j < nB; ++j) m(i + 1, j + 1) = out[i - i0][j];
      }
      continue;
    }
    double out[RowBlock][8];
    for (int j0 = 0; j0 < nB; j0 += 8) {
      BlockSums<2>(buf, T, i0, PartWidth + j0, out);
      for (int i = i0; i <= lastRow; ++i) {
        for (int j = j0; j < j0 + 8 && j < nB; ++j) m(i + 1, j + 1) = out[i - i0][j - j0];
      }
    }
  }
}

}  // namespace

const char* MatrixFaultText(std::uint8_t code) {
  switch (code) {
    case 20:
      return "RUN TIME ERROR 20: Inversion of singular matrix";
    case 101:
      return "RUN TIME ERROR 101: in eigenvalue procedure";
    default:
      return "";
  }
}

void MatrixFault(std::uint8_t code) {
  if (code == 0) return;
  throw SingularMatrix{code};
}

void AllocSeries(SeriesSet& x, int n) {
  CheckCount(n, SeriesSetCapacity, "AllocSeries");
  // Contents are left undefined, as for any freshly obtained series.
  for (int i = 0; i < n; ++i) x.refs[static_cast<std::size_t>(i)].reset(new Series);
}

void FreeSeries(SeriesSet& x, int n) {
  CheckCount(n, SeriesSetCapacity, "FreeSeries");
  for (int i = 0; i < n; ++i) x.refs[static_cast<std::size_t>(i)].reset();
}

void CrossMoments(const SeriesSet& a, const SeriesSet& b, Matrix& m, int nA, int T, int nB) {
  CheckSet(a, nA, "CrossMoments");
  CheckSet(b, nB, "CrossMoments");
  CheckLength(T, "CrossMoments");
  if (nA == 0 || nB == 0) return;
  TimeMajor buf;
  Gather(buf, a, nA, T, 0);
  Gather(buf, b, nB, T, 1);
  CrossPartMoments(buf, m, T, nA, nB);
}

void MomentMatrix(const SeriesSet& x, Matrix& m, int T, int n) {
  CheckSet(x, n, "MomentMatrix");
  CheckLength(T, "MomentMatrix");
  if (n == 0) return;
  TimeMajor buf;
  Gather(buf, x, n, T, 0);
  LowerMoments(buf, m, T, n);
}

void MatSeriesProduct(const Matrix& m, const SeriesSet& b, SeriesSet& c, int nI, int nK, int T) {
  CheckSet(b, nK, "MatSeriesProduct");
  CheckSet(c, nI, "MatSeriesProduct");
  CheckCount(nI, MatrixOrder, "MatSeriesProduct");
  CheckLength(T, "MatSeriesProduct");
  // Each time index has its own sum over k; a chunk of time indices is
  // summed side by side, k in increasing order for each of them.
  constexpr int Chunk = 80;
  for (int i = 1; i <= nI; ++i) {
    float* out = c[i].Data();
    for (int t0 = 0; t0 < T; t0 += Chunk) {
      const int len = std::min(Chunk, T - t0);
      double acc[Chunk] = {};
      for (int k = 1; k <= nK; ++k) {
        const double mik = m(i, k);
        const float* in = b[k].Data() + t0;
        for (int t = 0; t < len; ++t) acc[t] += mik * static_cast<double>(in[t]);
      }
      for (int t = 0; t < len; ++t) out[t0 + t] = static_cast<float>(acc[t]);
    }
  }
}

void MatProduct(const Matrix& a, const Matrix& b, Matrix& c, int nI, int nK, int nJ) {
  CheckCount(nI, MatrixOrder, "MatProduct");
  CheckCount(nK, MatrixOrder, "MatProduct");
  CheckCount(nJ, MatrixOrder, "MatProduct");
  for (int i = 1; i <= nI; ++i) {
    for (int j = 1; j <= nJ; ++j) {
      double s = 0.0;
      for (int k = 1; k <= nK; ++k) s += a(i, k) * b(k, j);
      c(i, j) = s;
    }
  }
}

void LowerProduct(const Matrix& a, const Matrix& b, Matrix& c, int nI, int nJ) {
  CheckCount(nI, MatrixOrder, "LowerProduct");
  CheckCount(nJ, MatrixOrder, "LowerProduct");
  // The sums of one row run side by side over j, each over k in order.
  for (int i = 1; i <= nI; ++i) {
    double acc[MatrixOrder] = {};
    for (int k = 1; k <= i; ++k) {
      const double aik = a(i, k);
      for (int j = 0; j < nJ; ++j) acc[j] += aik * b(k, j + 1);
    }
    for (int j = 0; j < nJ; ++j) c(i, j + 1) = acc[j];
  }
}

void SeriesDifference(const SeriesSet& a, const SeriesSet& b, SeriesSet& c, int T, int n) {
  CheckSet(a, n, "SeriesDifference");
  CheckSet(b, n, "SeriesDifference");
  CheckSet(c, n, "SeriesDifference");
  CheckLength(T, "SeriesDifference");
  for (int i = 1; i <= n; ++i) {
    const float* x = a[i].Data();
    const float* y = b[i].Data();
    float* z = c[i].Data();
    for (int t = 0; t < T; ++t) z[t] = x[t] - y[t];
  }
}

bool CholeskyLower(Matrix& a, int n) {
  CheckCount(n, MatrixOrder, "CholeskyLower");
  for (int k = 1; k <= n; ++k) {
    // Written so that a NaN pivot fails as well.
    if (!(a(k, k) > 0.0)) return false;
    a(k, k) = std::sqrt(a(k, k));
    for (int i = k + 1; i <= n; ++i) {
      a(i, k) = a(i, k) / a(k, k);
      for (int j = k + 1; j <= i; ++j) a(i, j) = a(i, j) - a(i, k) * a(j, k);
    }
  }
  return true;
}

void InvertLower(Matrix& a, int n) {
  CheckCount(n, MatrixOrder, "InvertLower");
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i - 1; ++j) a(i, j) = a(i, j) / a(i, i);
    a(i, i) = 1.0 / a(i, i);
  }
  for (int r = n; r >= 2; --r) {
    for (int q = r - 1; q >= 1; --q) {
      for (int m = 1; m <= q - 1; ++m) a(r, m) = a(r, m) - a(r, q) * a(q, m);
      a(r, q) = 0.0 - a(r, q) * a(q, q);
    }
  }
}

void LowerGram(Matrix& a, int n) {
  CheckCount(n, MatrixOrder, "LowerGram");
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) {
      double x = 0.0;
      for (int k = i; k <= n; ++k) x += a(k, j) * a(k, i);
      a(i, j) = x;
      if (j < i) a(j, i) = x;
    }
  }
}

void InvertSymmetric(Matrix& a, int n) {
  if (!CholeskyLower(a, n)) MatrixFault(SingularMatrixCode);
  InvertLower(a, n);
  LowerGram(a, n);
}

void WhitenedCross(const SeriesSet& s, const SeriesSet& e, int T, int nS, int nE, Matrix& c) {
  CheckSet(s, nS, "WhitenedCross");
  CheckSet(e, nE, "WhitenedCross");
  CheckLength(T, "WhitenedCross");
  // One time-major copy serves both the moments of s and its cross moments
  // with e.
  Matrix g;
  Matrix h;
  TimeMajor buf;
  Gather(buf, s, nS, T, 0);
  Gather(buf, e, nE, T, 1);
  LowerMoments(buf, g, T, nS);
  CrossPartMoments(buf, h, T, nS, nE);
  if (!CholeskyLower(g, nS)) MatrixFault(SingularMatrixCode);
  InvertLower(g, nS);
  LowerProduct(g, h, c, nS, nE);
}

void ResidualizeOnDrift(const SeriesSet& s, const SeriesSet& u, SeriesSet& r, int T, int nS, int nU,
                        const Matrix& w, SeriesSet& fitted) {
  CheckSet(fitted, nS, "ResidualizeOnDrift");
  Matrix q1;
  Matrix q2;
  CrossMoments(s, u, q1, nS, T, nU);
  MatProduct(q1, w, q2, nS, nU, nU);
  MatSeriesProduct(q2, u, fitted, nS, nU, T);
  SeriesDifference(s, fitted, r, T, nS);
}

float SumOfSquares(const Matrix& c, int nI, int nJ) {
  CheckCount(nI, MatrixOrder, "SumOfSquares");
  CheckCount(nJ, MatrixOrder, "SumOfSquares");
  float v = 0.0f;
  for (int i = 1; i <= nI; ++i) {
    for (int j = 1; j <= nJ; ++j) {
      const double x = c(i, j);
      v = static_cast<float>(static_cast<double>(v) + x * x);
    }
  }
  return v;
}

}  // namespace mirvo

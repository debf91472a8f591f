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

// Moment sums run over time for many pairs of series at once. The series
// are copied time-major, a chunk of time indices at a time, so that one row
// holds every series at one time index and a vector register holds the
// accumulators of several pairs. Each pair keeps its own double accumulator,
// summed over t in increasing order across the chunks, so the result is that
// of the plain loop over t.
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));

// The vector code is built twice, for AVX2 and for the x86-64 baseline,
// and chosen by the processor at run time; both perform the same roundings
// in the same order. MIRVO_BASELINE_VECTORS uses the baseline alone, so that
// a test run on an AVX2 machine can compare the two.
bool UseAvx2() {
#ifdef MIRVO_BASELINE_VECTORS
  return false;
#else
  return __builtin_cpu_supports("avx2");
#endif
}

constexpr int BlockWidth = 4;  // pairs of a block: 4 rows x 4 columns
constexpr int MaxBlocks = SeriesSetCapacity / BlockWidth;
constexpr int PartWidth = SeriesSetCapacity;  // columns of one operand in a row
constexpr int RowWidth = 2 * PartWidth;
constexpr int ChunkLength = 32;  // rows of a chunk: 10 kB, well inside the L1 cache

using ChunkRows = double[ChunkLength][RowWidth];

struct BlockSums {
  alignas(32) double sum[BlockWidth][BlockWidth];
};

int BlocksFor(int n) { return (n + BlockWidth - 1) / BlockWidth; }

// Unaligned vector loads and stores; by reference, since passing a vector of
// four doubles by value would depend on whether the build enables AVX.
template <class V>
[[gnu::always_inline]] inline void Load(V& v, const double* p) {
  std::memcpy(&v, p, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline void Store(double* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// acc.sum[a][b] += row(t)[rowCol + a] * row(t)[col + b] over the rows of the
// chunk. The sums stay in named registers for the chunk: the baseline's
// sixteen registers of two doubles hold one block, AVX2's sixteen of four
// hold two (eight independent additions per row, the row values loaded once).
[[gnu::always_inline]] inline void AccumulateBaseline(const ChunkRows& rows, int len, int rowCol, int col,
                                                      BlockSums& acc) {
  Double2 a0, a0b, a1, a1b, a2, a2b, a3, a3b;
  Load(a0, acc.sum[0]);
  Load(a0b, acc.sum[0] + 2);
  Load(a1, acc.sum[1]);
  Load(a1b, acc.sum[1] + 2);
  Load(a2, acc.sum[2]);
  Load(a2b, acc.sum[2] + 2);
  Load(a3, acc.sum[3]);
  Load(a3b, acc.sum[3] + 2);
  for (int t = 0; t < len; ++t) {
    const double* row = rows[t];
    Double2 c, cb;
    Load(c, row + col);
    Load(cb, row + col + 2);
    const double r0 = row[rowCol], r1 = row[rowCol + 1], r2 = row[rowCol + 2], r3 = row[rowCol + 3];
    a0 += r0 * c;
    a0b += r0 * cb;
    a1 += r1 * c;
    a1b += r1 * cb;
    a2 += r2 * c;
    a2b += r2 * cb;
    a3 += r3 * c;
    a3b += r3 * cb;
  }
  Store(acc.sum[0], a0);
  Store(acc.sum[0] + 2, a0b);
  Store(acc.sum[1], a1);
  Store(acc.sum[1] + 2, a1b);
  Store(acc.sum[2], a2);
  Store(acc.sum[2] + 2, a2b);
  Store(acc.sum[3], a3);
  Store(acc.sum[3] + 2, a3b);
}

[[gnu::always_inline]] inline void AccumulateWide(const ChunkRows& rows, int len, int rowCol, int col, BlockSums& acc) {
  Double4 a0, a1, a2, a3;
  Load(a0, acc.sum[0]);
  Load(a1, acc.sum[1]);
  Load(a2, acc.sum[2]);
  Load(a3, acc.sum[3]);
  for (int t = 0; t < len; ++t) {
    const double* row = rows[t];
    Double4 c;
    Load(c, row + col);
    a0 += row[rowCol] * c;
    a1 += row[rowCol + 1] * c;
    a2 += row[rowCol + 2] * c;
    a3 += row[rowCol + 3] * c;
  }
  Store(acc.sum[0], a0);
  Store(acc.sum[1], a1);
  Store(acc.sum[2], a2);
  Store(acc.sum[3], a3);
}

[[gnu::always_inline]] inline void AccumulateWide(const ChunkRows& rows, int len, int rowCol, int colA, int colB,
                                                  BlockSums& accA, BlockSums& accB) {
  Double4 a0, a1, a2, a3, b0, b1, b2, b3;
  Load(a0, accA.sum[0]);
  Load(a1, accA.sum[1]);
  Load(a2, accA.sum[2]);
  Load(a3, accA.sum[3]);
  Load(b0, accB.sum[0]);
  Load(b1, accB.sum[1]);
  Load(b2, accB.sum[2]);
  Load(b3, accB.sum[3]);
  for (int t = 0; t < len; ++t) {
    const double* row = rows[t];
    Double4 cA, cB;
    Load(cA, row + colA);
    Load(cB, row + colB);
    const double r0 = row[rowCol], r1 = row[rowCol + 1], r2 = row[rowCol + 2], r3 = row[rowCol + 3];
    a0 += r0 * cA;
    b0 += r0 * cB;
    a1 += r1 * cA;
    b1 += r1 * cB;
    a2 += r2 * cA;
    b2 += r2 * cB;
    a3 += r3 * cA;
    b3 += r3 * cB;
  }
  Store(accA.sum[0], a0);
  Store(accA.sum[1], a1);
  Store(accA.sum[2], a2);
  Store(accA.sum[3], a3);
  Store(accB.sum[0], b0);
  Store(accB.sum[1], b1);
  Store(accB.sum[2], b2);
  Store(accB.sum[3], b3);
}

// The blocks 0..count-1 of one row block, starting at column colBase.
template <bool Wide>
[[gnu::always_inline]] inline void AccumulateRowBlock(const ChunkRows& rows, int len, int rowCol, int colBase,
                                                      int count, BlockSums* acc) {
  if constexpr (Wide) {
    int cb = 0;
    for (; cb + 1 < count; cb += 2) {
      AccumulateWide(rows, len, rowCol, colBase + cb * BlockWidth, colBase + (cb + 1) * BlockWidth, acc[cb],
                     acc[cb + 1]);
    }
    if (cb < count) AccumulateWide(rows, len, rowCol, colBase + cb * BlockWidth, acc[cb]);
  } else {
    for (int cb = 0; cb < count; ++cb) AccumulateBaseline(rows, len, rowCol, colBase + cb * BlockWidth, acc[cb]);
  }
}

// One pass over t = 1..T for both kinds of moments of the series s: the
// lower triangle of s s' into g (if given) and s e' into h (if given).
template <bool Wide>
[[gnu::always_inline]] inline void MomentPassBody(const SeriesSet& s, int nS, const SeriesSet* e, int nE, int T,
                                                  Matrix* g, Matrix* h) {
  const int rowBlocks = BlocksFor(nS);
  const int colBlocks = h != nullptr ? BlocksFor(nE) : 0;
  BlockSums gAcc[MaxBlocks][MaxBlocks];
  BlockSums hAcc[MaxBlocks][MaxBlocks];
  for (int rb = 0; rb < rowBlocks; ++rb) {
    for (int cb = 0; cb < MaxBlocks; ++cb) gAcc[rb][cb] = hAcc[rb][cb] = BlockSums{};
  }
  alignas(32) ChunkRows rows;
  // Columns that pad an operand to whole blocks hold zeros throughout.
  for (int t = 0; t < ChunkLength; ++t) {
    for (int i = nS; i < rowBlocks * BlockWidth; ++i) rows[t][i] = 0.0;
    for (int j = nE; j < colBlocks * BlockWidth; ++j) rows[t][PartWidth + j] = 0.0;
  }
  for (int t0 = 0; t0 < T; t0 += ChunkLength) {
    const int len = std::min(ChunkLength, T - t0);
    for (int i = 0; i < nS; ++i) {
      const float* x = s[i + 1].Data() + t0;
      for (int t = 0; t < len; ++t) rows[t][i] = x[t];
    }
    if (h != nullptr) {
      for (int j = 0; j < nE; ++j) {
        const float* x = (*e)[j + 1].Data() + t0;
        for (int t = 0; t < len; ++t) rows[t][PartWidth + j] = x[t];
      }
    }
    for (int rb = 0; rb < rowBlocks; ++rb) {
      if (g != nullptr) AccumulateRowBlock<Wide>(rows, len, rb * BlockWidth, 0, rb + 1, gAcc[rb]);
      AccumulateRowBlock<Wide>(rows, len, rb * BlockWidth, PartWidth, colBlocks, hAcc[rb]);
    }
  }
  for (int i = 0; i < nS; ++i) {
    const int rb = i / BlockWidth, a = i % BlockWidth;
    if (g != nullptr) {
      for (int j = 0; j <= i; ++j) (*g)(i + 1, j + 1) = gAcc[rb][j / BlockWidth].sum[a][j % BlockWidth];
    }
    if (h != nullptr) {
      for (int j = 0; j < nE; ++j) (*h)(i + 1, j + 1) = hAcc[rb][j / BlockWidth].sum[a][j % BlockWidth];
    }
  }
}

__attribute__((target("avx2"))) void MomentPassAvx2(const SeriesSet& s, int nS, const SeriesSet* e, int nE, int T,
                                                    Matrix* g, Matrix* h) {
  MomentPassBody<true>(s, nS, e, nE, T, g, h);
}

void MomentPassBaseline(const SeriesSet& s, int nS, const SeriesSet* e, int nE, int T, Matrix* g, Matrix* h) {
  MomentPassBody<false>(s, nS, e, nE, T, g, h);
}

void MomentPass(const SeriesSet& s, int nS, const SeriesSet* e, int nE, int T, Matrix* g, Matrix* h) {
  if (UseAvx2()) {
    MomentPassAvx2(s, nS, e, nE, T, g, h);
  } else {
    MomentPassBaseline(s, nS, e, nE, T, g, h);
  }
}

// c_i(t) := sum over k of m[i][k] b_k(t): each time index has its own sum,
// four time indices are summed side by side, k in increasing order for each.
[[gnu::always_inline]] inline void FittedValuesBody(const Matrix& m, const SeriesSet& b, SeriesSet& c, int nI, int nK,
                                                    int T) {
  std::array<const float*, SeriesSetCapacity> in{};
  for (int k = 0; k < nK; ++k) in[static_cast<std::size_t>(k)] = b[k + 1].Data();
  for (int i = 1; i <= nI; ++i) {
    float* out = c[i].Data();
    int t = 0;
    for (; t + 4 <= T; t += 4) {
      Double4 acc = {};
      for (int k = 0; k < nK; ++k) {
        Float4 x;
        std::memcpy(&x, in[static_cast<std::size_t>(k)] + t, sizeof x);
        acc += m(i, k + 1) * __builtin_convertvector(x, Double4);
      }
      const Float4 y = __builtin_convertvector(acc, Float4);
      std::memcpy(out + t, &y, sizeof y);
    }
    for (; t < T; ++t) {
      double acc = 0.0;
      for (int k = 0; k < nK; ++k) acc += m(i, k + 1) * static_cast<double>(in[static_cast<std::size_t>(k)][t]);
      out[t] = static_cast<float>(acc);
    }
  }
}

__attribute__((target("avx2"))) void FittedValuesAvx2(const Matrix& m, const SeriesSet& b, SeriesSet& c, int nI, int nK,
                                                      int T) {
  FittedValuesBody(m, b, c, nI, nK, T);
}

void FittedValues(const Matrix& m, const SeriesSet& b, SeriesSet& c, int nI, int nK, int T) {
  if (UseAvx2()) {
    FittedValuesAvx2(m, b, c, nI, nK, T);
  } else {
    FittedValuesBody(m, b, c, nI, nK, T);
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
  MomentPass(a, nA, &b, nB, T, nullptr, &m);
}

void MomentMatrix(const SeriesSet& x, Matrix& m, int T, int n) {
  CheckSet(x, n, "MomentMatrix");
  CheckLength(T, "MomentMatrix");
  if (n == 0) return;
  MomentPass(x, n, nullptr, 0, T, &m, nullptr);
}

void MatSeriesProduct(const Matrix& m, const SeriesSet& b, SeriesSet& c, int nI, int nK, int T) {
  CheckSet(b, nK, "MatSeriesProduct");
  CheckSet(c, nI, "MatSeriesProduct");
  CheckCount(nI, MatrixOrder, "MatSeriesProduct");
  CheckLength(T, "MatSeriesProduct");
  FittedValues(m, b, c, nI, nK, T);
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
  // One pass over the series gives both the moments of s and its cross
  // moments with e.
  Matrix g;
  Matrix h;
  MomentPass(s, nS, &e, nE, T, &g, &h);
  if (!CholeskyLower(g, nS)) MatrixFault(SingularMatrixCode);
  InvertLower(g, nS);
  LowerProduct(g, h, c, nS, nE);
}

void ResidualizeOnDrift(const SeriesSet& s, const SeriesSet& u, SeriesSet& r, int T, int nS, int nU, const Matrix& w,
                        SeriesSet& fitted) {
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

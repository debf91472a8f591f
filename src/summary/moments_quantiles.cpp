#include "summary/moments_quantiles.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace mirvo {
namespace {

// How strictly the values are read. The plain reader takes a number missing
// at the end of the file as 0; the summary of a run takes nothing less than
// the N numbers the run wrote, so that a cut or spoiled value file ends the
// program instead of giving a wrong result.
struct ValueCheck {
  bool exact = false;
  std::int32_t N = 0;      // the values the file must hold
  std::int32_t index = 0;  // of the value read last
};

[[noreturn]] void BadValueFile(const std::string& fileName, const std::string& reason) {
  FileFailure(FileNumberError, "cannot read a number of the file", fileName, reason);
}

float ReadValueOrEnd(TextReader& values, const std::string& fileName, ValueCheck& check) {
  ++check.index;
  if (check.exact && !values.NumberFollows() && !values.Failed()) {
    BadValueFile(fileName,
                 "it ends after " + std::to_string(check.index - 1) + " of the " + std::to_string(check.N) + " values");
  }
  float x = 0;
  if (!values.ReadReal(x)) {
    if (values.Failed()) FileFailure(FileReadError, "cannot read the file", fileName, values.Error());
    BadValueFile(fileName, check.exact ? "value " + std::to_string(check.index) + " is not a number" : "not a number");
  }
  if (check.exact && !std::isfinite(x))
    BadValueFile(fileName, "value " + std::to_string(check.index) + " is not a number");
  return x;
}

void ReadMomentsChecked(TextReader& values, std::int32_t N, Summary& summary, const std::string& fileName,
                        ValueCheck& check) {
  float s1 = 0;
  float s2 = 0;
  for (std::int32_t k = 1; k <= N; ++k) {
    const float x = ReadValueOrEnd(values, fileName, check);
    s1 = static_cast<float>(static_cast<double>(s1) + x);
    s2 = static_cast<float>(static_cast<double>(x) * x + s2);
  }
  summary.mean = static_cast<float>(static_cast<double>(s1) / N);
  summary.variance = static_cast<float>(static_cast<double>(s2) / N - static_cast<double>(summary.mean) * summary.mean);
}

int LastIndex(std::int16_t quantileLast) { return std::clamp<int>(quantileLast, 0, QuantileCount - 1); }

}  // namespace

void ReadMoments(TextReader& values, std::int32_t N, Summary& summary, const std::string& fileName) {
  ValueCheck plain;
  ReadMomentsChecked(values, N, summary, fileName, plain);
}

void SortValues(ValueBlock& a, int L, int R) {
  int i = L;
  int j = R;
  // The sum of two 16-bit bounds, halved: no overflow in int.
  const float x = a.Value((L + R) / 2);
  do {
    while (a.Value(i) < x) ++i;
    while (x < a.Value(j)) --j;
    if (i <= j) {
      std::swap(a.Value(i), a.Value(j));
      ++i;
      --j;
    }
  } while (i <= j);
  if (L < j) SortValues(a, L, j);
  if (i < R) SortValues(a, i, R);
}

float QuantileOf(const ValueBlock& a, int n, float p) {
  // n has at most 14 bits and p 24, so the double product is exact.
  auto k = static_cast<long long>(static_cast<double>(n) * static_cast<double>(p));
  if (k == 0) k = 1;
  return a.Value(static_cast<int>(k));
}

namespace {

void BlockQuantilesChecked(TextReader& values, int n, std::int16_t quantileLast, const QuantileTable& probs,
                           QuantileTable& out, ValueBlock& block, const std::string& fileName, ValueCheck& check) {
  for (int k = 1; k <= n; ++k) block.Value(k) = ReadValueOrEnd(values, fileName, check);
  SortValues(block, 1, n);
  for (int i = 0; i <= LastIndex(quantileLast); ++i) {
    out[static_cast<std::size_t>(i)] = QuantileOf(block, n, probs[static_cast<std::size_t>(i)]);
  }
}

}  // namespace

void BlockQuantiles(TextReader& values, int n, std::int16_t quantileLast, const QuantileTable& probs,
                    QuantileTable& out, ValueBlock& block, const std::string& fileName) {
  ValueCheck plain;
  BlockQuantilesChecked(values, n, quantileLast, probs, out, block, fileName, plain);
}

void SummarizeValues(FileService& files, std::int32_t N, const std::string& valueFile, std::int16_t quantileLast,
                     const QuantileTable& probs, Summary& summary, TextOutput& screen) {
  SummarizeValues([&] { return OpenTextOrEnd(files, valueFile); }, N, valueFile, quantileLast, probs, summary, screen);
}

void SummarizeValues(const std::function<TextReader()>& openValues, std::int32_t N, const std::string& valueFile,
                     std::int16_t quantileLast, const QuantileTable& probs, Summary& summary, TextOutput& screen) {
  screen.WriteText("The data are being sorted");
  screen.WriteLineEnd();
  const int last = LastIndex(quantileLast);
  auto& q = summary.quantiles;

  ValueCheck check{true, std::max<std::int32_t>(N, 0), 0};
  if (N <= 0) {
    // No values: nothing to divide by and nothing to sort.
    TextReader values = openValues();
    if (values.NumberFollows()) BadValueFile(valueFile, "it holds values, the job has none");
    summary.mean = 0;
    summary.variance = 0;
    for (int i = 0; i <= last; ++i) q[static_cast<std::size_t>(i)] = MissingQuantile;
    return;
  }

  {
    TextReader values = openValues();
    ReadMomentsChecked(values, N, summary, valueFile, check);
    if (values.NumberFollows()) {
      BadValueFile(valueFile, "it holds more than the " + std::to_string(N) + " values of the job");
    }
  }
  check.index = 0;
  TextReader values = openValues();
  if (N <= QuantileBlockSize) {
    auto block = std::make_unique<ValueBlock>();
    BlockQuantilesChecked(values, N, quantileLast, probs, q, *block, valueFile, check);
  } else if (N % QuantileBlockSize == 0) {
    const std::int32_t blocks = N / QuantileBlockSize;
    auto block = std::make_unique<ValueBlock>();
    QuantileTable blockQ{};
    for (int i = 0; i <= last; ++i) q[static_cast<std::size_t>(i)] = 0;
    for (std::int32_t b = 1; b <= blocks; ++b) {
      BlockQuantilesChecked(values, QuantileBlockSize, quantileLast, probs, blockQ, *block, valueFile, check);
      for (int i = 1; i <= last - 1; ++i) {
        const auto k = static_cast<std::size_t>(i);
        q[k] = static_cast<float>(static_cast<double>(q[k]) + blockQ[k]);
      }
      const auto top = static_cast<std::size_t>(last);
      if (b == 1) {
        q[0] = blockQ[0];
        q[top] = blockQ[top];
      } else {
        if (blockQ[0] < q[0]) q[0] = blockQ[0];
        if (blockQ[top] > q[top]) q[top] = blockQ[top];
      }
    }
    for (int i = 1; i <= last - 1; ++i) {
      const auto k = static_cast<std::size_t>(i);
      q[k] = static_cast<float>(static_cast<double>(q[k]) / blocks);
    }
  } else {
    for (int i = 0; i <= last; ++i) q[static_cast<std::size_t>(i)] = MissingQuantile;
  }
}

}  // namespace mirvo

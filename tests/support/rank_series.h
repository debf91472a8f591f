#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "rank/rank_data.h"

namespace mirvo {

// n observations of p series: random walks of Gaussian steps from a fixed
// generator (so the figures are the same everywhere), the last series tied
// to the sum of the others with a stationary error: one cointegrating
// relation among p.
inline RankData SimulatedSeries(int n, int p, std::uint64_t seed) {
  std::uint64_t state = seed;
  const auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  const auto gauss = [&] { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
  RankData data;
  data.values = Eigen::MatrixXd::Zero(n, p);
  for (int j = 0; j < p; ++j) data.names.push_back(std::string("s").append(std::to_string(j + 1)));
  for (int t = 0; t < n; ++t) {
    double sum = 0;
    for (int j = 0; j + 1 < p; ++j) {
      data.values(t, j) = (t > 0 ? data.values(t - 1, j) : 0) + gauss();
      sum += data.values(t, j);
    }
    data.values(t, p - 1) = sum + 0.8 * gauss() + 0.02 * t;
  }
  return data;
}

// The series as a CSV text with a header row, each value to 17 digits,
// with a first column `date` of labels 1990Q1, 1990Q2, ... where asked.
inline std::string SeriesCsv(const RankData& data, bool dates) {
  std::string text = dates ? "date," : "";
  for (std::size_t j = 0; j < data.names.size(); ++j) text.append(j > 0 ? "," : "").append(data.names[j]);
  text += "\n";
  char buffer[64];
  for (Eigen::Index t = 0; t < data.values.rows(); ++t) {
    if (dates) text.append(std::to_string(1990 + t / 4)).append("Q").append(std::to_string(t % 4 + 1)).append(",");
    for (Eigen::Index j = 0; j < data.values.cols(); ++j) {
      std::snprintf(buffer, sizeof buffer, "%s%.17g", j > 0 ? "," : "", data.values(t, j));
      text += buffer;
    }
    text += "\n";
  }
  return text;
}

}  // namespace mirvo

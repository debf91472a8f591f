#pragma once

#include <string>
#include <vector>

namespace mirvo {

// Data to picture coordinates along one axis, linear: dataLo goes to
// pixelLo and dataHi to pixelHi (a y axis has pixelLo below pixelHi on the
// page, so its pixels run the other way).
struct LinearScale {
  double dataLo = 0;
  double dataHi = 1;
  double pixelLo = 0;
  double pixelHi = 1;

  double ToPixel(double value) const;
  double ToData(double pixel) const;
  bool Contains(double value) const;  // within the data range, ends included
};

struct Tick {
  double value = 0;
  std::string label;
};

// Round tick values inside [lo, hi]: steps of 1, 2 or 5 times a power of
// ten, the one that gives the number of ticks closest to `target` (at
// least three where the target asks for as many and two at the least,
// where the range allows). Each value is a whole multiple
// of the step, computed as such so that 0.3 prints as "0.3" and not as
// 0.30000000000000004; labels carry as many decimals as the step needs.
std::vector<Tick> NiceTicks(double lo, double hi, int target);

// The step NiceTicks uses for that range.
double NiceStep(double lo, double hi, int target);

// A number with a fixed count of decimals in the C locale, and "0" rather
// than "-0" for values that round to zero.
std::string FormatFixed(double value, int decimals);

// A p-value as written beside the statistic: "p = 0.043" from 0.01 on,
// two significant digits below ("p = 0.0021", "p = 0.00046"), and
// "p < 0.0001" below that; a standard error above 0 follows in brackets
// with as many decimals, "p = 0.115 (0.003)" (not after "p < 0.0001").
std::string FormatPValue(double p, double se = 0);

}  // namespace mirvo

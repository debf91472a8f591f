#pragma once

#include "platform/files/clock.h"

namespace mirvo {

// The system's local date and time, to the hundredth of a second; the day
// of the week counts from 0 for Sunday.
class SystemClock : public Clock {
 public:
  DateTime Now() override;
};

// A clock that shows the time it was set to, for tests and reproducible
// reports; each reading can move it on by a fixed number of hundredths.
class ManualClock : public Clock {
 public:
  explicit ManualClock(DateTime start = {}, int stepHundredths = 0) : now_(start), step_(stepHundredths) {}
  DateTime Now() override;
  void Set(const DateTime& now) { now_ = now; }

 private:
  DateTime now_;
  int step_;
};

}  // namespace mirvo

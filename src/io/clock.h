// The local clock.
#pragma once

#include <cstdint>

namespace qf {

struct ClockReading {
  int Year = 0;  // full year
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Hundredths = 0;
};

ClockReading ReadLocalClock();

// Whole seconds of the system clock since a fixed point in the past: a
// cheap reading that tells whether the local time read last is still the
// time now.
int64_t ReadClockSecond();

// Waits about the number of milliseconds (DOS: in steps of its clock tick).
void PauseMilliseconds(int32_t milliseconds);

}  // namespace qf

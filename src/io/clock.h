// The local clock.
#pragma once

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

}  // namespace qf

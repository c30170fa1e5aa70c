#include "io/clock.h"

#include "io/win32/windows_api.h"

namespace qf {

ClockReading ReadLocalClock() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  ClockReading reading;
  reading.Year = now.wYear;
  reading.Month = now.wMonth;
  reading.Day = now.wDay;
  reading.Hour = now.wHour;
  reading.Minute = now.wMinute;
  reading.Second = now.wSecond > 59 ? 59 : now.wSecond;
  reading.Hundredths = now.wMilliseconds / 10;
  return reading;
}

}  // namespace qf

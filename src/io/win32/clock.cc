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
  // A leap second, 60, is given as 59.
  reading.Second = now.wSecond > 59 ? 59 : now.wSecond;
  // Whole hundredths, cut and not rounded: 999 ms gives 99.
  reading.Hundredths = now.wMilliseconds / 10;
  return reading;
}

int64_t ReadClockSecond() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Ticks of 100 ns since 1601.
  const uint64_t ticks = uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000);
}

void PauseMilliseconds(int32_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace qf

#include "io/clock.h"

#include <dos.h>

#include <ctime>

namespace qf {

ClockReading ReadLocalClock() {
  // DOS keeps the date and the time apart: a date read again after the time
  // tells whether midnight passed in between.
  struct _dosdate_t date;
  struct _dostime_t time;
  struct _dosdate_t after;
  do {
    _dos_getdate(&date);
    _dos_gettime(&time);
    _dos_getdate(&after);
  } while (date.day != after.day);
  ClockReading reading;
  reading.Year = date.year;
  reading.Month = date.month;
  reading.Day = date.day;
  reading.Hour = time.hour;
  reading.Minute = time.minute;
  reading.Second = time.second > 59 ? 59 : time.second;
  reading.Hundredths = time.hsecond > 99 ? 99 : time.hsecond;
  return reading;
}

int64_t ReadClockSecond() { return static_cast<int64_t>(std::time(nullptr)); }

void PauseMilliseconds(int32_t milliseconds) { delay(static_cast<unsigned>(milliseconds)); }

}  // namespace qf

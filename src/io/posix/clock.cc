#include "io/clock.h"

#include <time.h>

#include <cerrno>

namespace qf {

ClockReading ReadLocalClock() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  ClockReading reading;
  if (localtime_r(&now.tv_sec, &local) == nullptr) return reading;
  reading.Year = local.tm_year + 1900;
  reading.Month = local.tm_mon + 1;
  reading.Day = local.tm_mday;
  reading.Hour = local.tm_hour;
  reading.Minute = local.tm_min;
  reading.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
  reading.Hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return reading;
}

int64_t ReadClockSecond() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

void PauseMilliseconds(int32_t milliseconds) {
  struct timespec pause;
  pause.tv_sec = milliseconds / 1000;
  pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A signal cuts the wait short; the rest of it is waited.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace qf

#include "io/clock.h"

#include <time.h>

#include <cerrno>

namespace qf {

ClockReading ReadLocalClock() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The local time of the second read last: a move stamps every message it
  // stores, and the conversion to local time cost more than the rest of the
  // stamp. The zone is read once per process, so one second's local time
  // stays what it was.
  thread_local time_t knownSecond = -1;
  thread_local ClockReading known;
  if (now.tv_sec != knownSecond) {
    struct tm local;
    if (localtime_r(&now.tv_sec, &local) == nullptr) return ClockReading{};
    known.Year = local.tm_year + 1900;
    known.Month = local.tm_mon + 1;
    known.Day = local.tm_mday;
    known.Hour = local.tm_hour;
    known.Minute = local.tm_min;
    known.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
    knownSecond = now.tv_sec;
  }
  ClockReading reading = known;
  reading.Hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return reading;
}

int64_t ReadClockSecond() {
  struct timespec now;
  // Asked for every line the log writes: the clock of the last tick serves
  // a second as well, at a fraction of the cost of the exact one.
#if defined(CLOCK_REALTIME_COARSE)
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
  clock_gettime(CLOCK_REALTIME, &now);
#endif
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

// A message date from its calendar fields, hundredths zero, for tests that
// store dates or expect them back.
#pragma once

#include <cstdint>

#include "fido/datetime.h"

namespace qf::test {

inline MsgDateTime DateOf(int year, int month, int day, int hour, int minute, int second) {
  MsgDateTime dt;
  dt.Year = static_cast<uint16_t>(year);
  dt.Month = static_cast<uint16_t>(month);
  dt.Day = static_cast<uint16_t>(day);
  dt.Hour = static_cast<uint16_t>(hour);
  dt.Minute = static_cast<uint16_t>(minute);
  dt.Second = static_cast<uint16_t>(second);
  return dt;
}

}  // namespace qf::test

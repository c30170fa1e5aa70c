/*
 * Makes eight-digit hexadecimal message serials from the clock, waiting out a repeat of the last
 * one issued.
 */
#include "msgbase/message_base.h"

namespace qf {

namespace {

// The last serial issued in this run; serials are not kept between runs.
uint32_t LastMsgIdSerial = 0;

}  // namespace

uint32_t MsgIdSerialValue(const MsgDateTime& dt) {
  constexpr uint32_t Minute = 60;
  constexpr uint32_t Hour = 60 * Minute;
  constexpr uint32_t Day = 24 * Hour;
  uint32_t seconds = (uint32_t{dt.Year} + 10) * 355 * Day + uint32_t{dt.Month} * 30 * Day +
                     uint32_t{dt.Day} * Day + uint32_t{dt.Hour} * Hour +
                     uint32_t{dt.Minute} * Minute + uint32_t{dt.Second};
  // Hundredths 0 to 99 fit in the low seven bits, so one second more adds 128; the shift drops the
  // top seven bits of the seconds.
  return (seconds << 7) | (uint32_t{dt.Hundredths} & 127);
}

std::string MsgIdSerialText(uint32_t value) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i) {
    text[static_cast<size_t>(i)] = Digits[value & 15];
    value >>= 4;
  }
  return text;
}

std::string NewMsgIdSerial() {
  uint32_t value;
  // Spins without sleeping until the clock yields another value.
  do {
    MsgDateTime now;
    CurrentDateTime(now);
    value = MsgIdSerialValue(now);
  } while (value == LastMsgIdSerial);
  LastMsgIdSerial = value;
  return MsgIdSerialText(value);
}

}  // namespace qf

// Message dates: the in-memory record and every stored form the three formats
// use (FidoNet text date, packed DOS stamps in both orders, Unix seconds).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qf {

// Local time without zone; Hundredths is filled only by the clock.
struct MsgDateTime {
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Hundredths = 0;
  uint16_t Day = 0;
  uint16_t Month = 0;
  uint16_t Year = 0;

  bool operator==(const MsgDateTime&) const = default;
};

// Reads the local clock (date first, then time).
void CurrentDateTime(MsgDateTime& dt);

std::string_view MonthName(int month);  // "Jan".."Dec", "???" otherwise
// Case-insensitive for ASCII letters; 0 when the text is no month name.
void MonthFromName(const std::string& text, uint16_t& month);
int ShortYear(int year);
int ExpandYear(int year);  // 0..70 -> 2000..2070, else + 1900
std::string TwoDigits(int n);

// "DD Mon YY  HH:MM:SS", 19 characters.
std::string FormatDateText(const MsgDateTime& dt);
// Accepts the FidoNet form, the weekday form and the numeric form; every
// field not read stays 0, then the year is expanded.
void ParseDateText(const std::string& text, MsgDateTime& dt);

// Packed DOS date and time. "Time first": time word low, date word high.
// "Date first": date word low, time word high (stored little-endian this
// puts the date word first on disk: a DateStamp).
uint32_t PackTimeFirst(const MsgDateTime& dt);
void UnpackTimeFirst(uint32_t packed, MsgDateTime& dt);  // Hundredths kept
uint32_t PackDateFirst(const MsgDateTime& dt);
void UnpackDateFirst(uint32_t packed, MsgDateTime& dt);  // Hundredths kept

int32_t DateToJulianDay(int32_t day, int32_t month, int32_t year);
void JulianDayToDate(int32_t julianDay, int32_t& day, int32_t& month, int32_t& year);

// Seconds since 1970-01-01 00:00:00 of the local calendar, wrapping 32-bit.
int32_t DateTimeToUnix(const MsgDateTime& dt);
void UnixToDateTime(int32_t seconds, MsgDateTime& dt);  // Hundredths kept

}  // namespace qf

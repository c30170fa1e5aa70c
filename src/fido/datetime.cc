#include "fido/datetime.h"

#include <algorithm>
#include <array>

#include "fido/text.h"
#include "io/clock.h"

namespace qf {

namespace {

constexpr std::array<const char*, 12> DisplayNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Upper case because MonthFromName folds its input to upper case before comparing.
constexpr std::array<const char*, 12> MatchingNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The day number DateToJulianDay gives for 1970-01-01; the two must agree or every Unix time
// shifts by whole days.
constexpr int32_t UnixEpochJulianDay = 2440588;
constexpr int64_t SecondsPerDay = 86400;

// A malformed word reads as 0, and a number beyond 16 bits keeps only its low 16 bits.
uint16_t DateField(const std::string& word) { return static_cast<uint16_t>(ParseDecimal(word)); }

// Character at a 1-based position, 0 past the end.
char CharAt(const std::string& text, size_t position) {
  // A text too short gives 0, which matches none of the separators ParseDateText tests for.
  return position <= text.size() ? text[position - 1] : 0;
}

// Day, month name and year, the first three words split at blanks.
void ReadDayMonthYear(const std::string& text, MsgDateTime& dt) {
  dt.Day = DateField(ExtractWord(1, text, " "));
  MonthFromName(ExtractWord(2, text, " "), dt.Month);
  dt.Year = DateField(ExtractWord(3, text, " "));
}

uint16_t LowWord(uint32_t packed) { return static_cast<uint16_t>(packed); }
uint16_t HighWord(uint32_t packed) { return static_cast<uint16_t>(packed >> 16); }

// The year takes 7 bits from 1980, so 1980 to 2107; seconds are stored halved. Date word 0x2A21
// gives 21 + 1980 = 2001, month 1, day 1. Values are not range-checked: a month of 0 or 15 comes
// through as it is.
void UnpackWords(uint16_t dateWord, uint16_t timeWord, MsgDateTime& dt) {
  dt.Year = static_cast<uint16_t>(((dateWord & 0xFE00) >> 9) + 1980);
  dt.Month = (dateWord & 0x01E0) >> 5;
  dt.Day = dateWord & 0x1F;
  dt.Hour = (timeWord & 0xF800) >> 11;
  dt.Minute = (timeWord & 0x07E0) >> 5;
  dt.Second = static_cast<uint16_t>((timeWord & 0x1F) * 2);
}

}  // namespace

void CurrentDateTime(MsgDateTime& dt) {
  ClockReading now = ReadLocalClock();
  dt.Year = static_cast<uint16_t>(now.Year);
  dt.Month = static_cast<uint16_t>(now.Month);
  dt.Day = static_cast<uint16_t>(now.Day);
  dt.Hour = static_cast<uint16_t>(now.Hour);
  dt.Minute = static_cast<uint16_t>(now.Minute);
  dt.Second = static_cast<uint16_t>(now.Second);
  dt.Hundredths = static_cast<uint16_t>(now.Hundredths);
}

std::string_view MonthName(int month) {
  return month >= 1 && month <= 12 ? DisplayNames[month - 1] : "???";
}

void MonthFromName(const std::string& text, uint16_t& month) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Set first, so that a text matching no name leaves 0. The whole word must match: "June" gives
  // 0.
  month = 0;
  for (size_t i = 0; i < MatchingNames.size(); ++i) {
    if (folded == MatchingNames[i]) {
      month = static_cast<uint16_t>(i + 1);
      return;
    }
  }
}

int ShortYear(int year) { return year >= 2000 ? year - 2000 : year - 1900; }

// The pivot lies after 70: 70 becomes 2070 and 71 becomes 1971.
int ExpandYear(int year) { return year <= 70 ? year + 2000 : year + 1900; }

std::string TwoDigits(int n) {
  // Every date and log line takes a few; the common case goes without texts.
  if (n >= 0 && n <= 99) return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
  // Outside 0 to 99 the first two characters remain, so the width holds: 123 gives "12" and -5
  // gives "-5".
  std::string text = CutText(DecimalText(n), 2);
  return text.size() == 1 ? "0" + text : text;
}

namespace {

// TwoDigits(n) behind the text, the common case without a text of its own.
void AppendTwoDigits(std::string& text, int n) {
  if (n >= 0 && n <= 99) {
    text += static_cast<char>('0' + n / 10);
    text += static_cast<char>('0' + n % 10);
  } else {
    text += TwoDigits(n);
  }
}

}  // namespace

std::string FormatDateText(const MsgDateTime& dt) {
  // Every saved Squish or *.MSG message has one: where each field has two
  // digits the text is laid out in place and made once.
  const int year = ShortYear(dt.Year);
  if (dt.Day <= 99 && year >= 0 && year <= 99 && dt.Hour <= 99 && dt.Minute <= 99 &&
      dt.Second <= 99) {
    char laid[19];
    const auto put = [&](size_t at, int n) {
      laid[at] = static_cast<char>('0' + n / 10);
      laid[at + 1] = static_cast<char>('0' + n % 10);
    };
    const std::string_view month = MonthName(dt.Month);
    put(0, dt.Day);
    laid[2] = ' ';
    std::copy(month.begin(), month.end(), laid + 3);
    laid[6] = ' ';
    put(7, year);
    laid[9] = ' ';
    laid[10] = ' ';
    put(11, dt.Hour);
    laid[13] = ':';
    put(14, dt.Minute);
    laid[16] = ':';
    put(17, dt.Second);
    return std::string(laid, sizeof laid);
  }
  std::string text;
  text.reserve(20);
  AppendTwoDigits(text, dt.Day);
  text += ' ';
  text += MonthName(dt.Month);
  text += ' ';
  AppendTwoDigits(text, ShortYear(dt.Year));
  text += "  ";
  AppendTwoDigits(text, dt.Hour);
  text += ':';
  AppendTwoDigits(text, dt.Minute);
  text += ':';
  AppendTwoDigits(text, dt.Second);
  return text;
}

void ParseDateText(const std::string& text, MsgDateTime& dt) {
  // Clears what the caller's record held, Hundredths included, so no old value survives in a field
  // the text lacks.
  dt = MsgDateTime{};
  if (CharAt(text, 3) == ' ') {
    ReadDayMonthYear(text, dt);
    // The time starts after one or two blanks behind the year, hence 10 or 11 characters to skip.
    // The min keeps substr from throwing on a text that ends earlier.
    std::string rest =
        text.substr(std::min<size_t>(text.size(), CharAt(text, 11) == ' ' ? 11 : 10));
    dt.Hour = DateField(ExtractWord(1, rest, ":"));
    dt.Minute = DateField(ExtractWord(2, rest, ":"));
    // The blank is a delimiter here too, so that anything after the seconds does not spoil the
    // number.
    dt.Second = DateField(ExtractWord(3, rest, " :"));
  } else if (CharAt(text, 4) == ' ') {
    // Drops the weekday and its blank; what is left starts with a nine-character date and a blank,
    // such as " 1 Jan 95 ". This form has no seconds read, so they stay 0.
    std::string rest = text.substr(4);
    ReadDayMonthYear(rest, dt);
    rest = rest.substr(std::min<size_t>(rest.size(), 10));
    dt.Hour = DateField(ExtractWord(1, rest, ":"));
    dt.Minute = DateField(ExtractWord(2, rest, ":"));
  } else if (CharAt(text, 3) == '-') {
    // With both separators turned into blanks, the six numbers are plain words in the order day,
    // month, year, hour, minute, second.
    std::string numbers = text;
    for (char& c : numbers) {
      if (c == '-' || c == ':') c = ' ';
    }
    dt.Day = DateField(ExtractWord(1, numbers, " "));
    dt.Month = DateField(ExtractWord(2, numbers, " "));
    dt.Year = DateField(ExtractWord(3, numbers, " "));
    dt.Hour = DateField(ExtractWord(4, numbers, " "));
    dt.Minute = DateField(ExtractWord(5, numbers, " "));
    dt.Second = DateField(ExtractWord(6, numbers, " "));
  }
  // Runs for an unrecognised text as well, whose year 0 becomes 2000.
  dt.Year = static_cast<uint16_t>(ExpandYear(dt.Year));
}

uint32_t PackTimeFirst(const MsgDateTime& dt) {
  // The fields are added without masks, so each must fit its bits: a month of 16 would carry into
  // the year. 2001-01-01 gives 21 * 512 + 32 + 1 = 0x2A21.
  auto dateWord = static_cast<uint16_t>((dt.Year - 1980) * 512 + dt.Month * 32 + dt.Day);
  auto timeWord = static_cast<uint16_t>(dt.Hour * 2048 + dt.Minute * 32 + dt.Second / 2);
  return timeWord | (static_cast<uint32_t>(dateWord) << 16);
}

void UnpackTimeFirst(uint32_t packed, MsgDateTime& dt) {
  UnpackWords(HighWord(packed), LowWord(packed), dt);
}

uint32_t PackDateFirst(const MsgDateTime& dt) {
  // Year, day, minute and second are masked to their own bits, so an excess there is dropped
  // instead of carried: year 2108 gives 128 & 0x7F = 0, read back as 1980. The month is added
  // whole.
  auto dateWord =
      static_cast<uint16_t>(((dt.Year - 1980) & 0x7F) * 512 + dt.Month * 32 + (dt.Day & 0x1F));
  auto timeWord = static_cast<uint16_t>(((dt.Minute * 32) & 0x7FF) | ((dt.Second / 2) & 0x1F) |
                                        (dt.Hour * 2048));
  return dateWord | (static_cast<uint32_t>(timeWord) << 16);
}

void UnpackDateFirst(uint32_t packed, MsgDateTime& dt) {
  UnpackWords(LowWord(packed), HighWord(packed), dt);
}

// 64-bit inside, so that no field value a damaged file holds can overflow.
int32_t DateToJulianDay(int32_t day, int32_t month, int32_t year) {
  int64_t m = month;
  int64_t y = year;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  if (month < 3) {
    m += 12;
    y -= 1;
  }
  int64_t c = y / 100;
  int64_t r = y % 100;
  // 400 years have 146097 days and 4 years 1461. For 1970-01-01, m is 13 and y 1969: 693960 +
  // 25202 + 306 + 1 + 1721119 = 2440588.
  return static_cast<int32_t>((146097 * c) / 4 + (1461 * r) / 4 + (153 * m - 457) / 5 + day +
                              1721119);
}

void JulianDayToDate(int32_t julianDay, int32_t& day, int32_t& month, int32_t& year) {
  int64_t j = int64_t{julianDay} - 1721119;
  // Peels off centuries, then years, then months, each step leaving the remainder for the next;
  // the order cannot change. 2440588 gives century 19, year 69, month 10 and day 1.
  int64_t y = (4 * j - 1) / 146097;
  j = 4 * j - 1 - 146097 * y;
  int64_t d = j / 4;
  j = (4 * d + 3) / 1461;
  d = (4 * d + 3 - 1461 * j + 4) / 4;
  int64_t m = (5 * d - 3) / 153;
  d = (5 * d - 3 - 153 * m + 5) / 5;
  y = 100 * y + j;
  // Here m counts from March as 0, so 10 and 11 are January and February of the following year.
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  day = static_cast<int32_t>(d);
  month = static_cast<int32_t>(m);
  year = static_cast<int32_t>(y);
}

int32_t DateTimeToUnix(const MsgDateTime& dt) {
  int64_t days = int64_t{DateToJulianDay(dt.Day, dt.Month, dt.Year)} - UnixEpochJulianDay;
  int64_t seconds = days * SecondsPerDay + dt.Hour * 3600 + dt.Minute * 60 + dt.Second;
  // The cast through unsigned does the wrap: one second past 2^31 - 1 comes out as -2^31.
  return static_cast<int32_t>(static_cast<uint32_t>(seconds));
}

// Floored division, so that a second before 1970 is 1969-12-31 23:59:59.
void UnixToDateTime(int32_t seconds, MsgDateTime& dt) {
  int64_t days = seconds / SecondsPerDay;
  int64_t rest = seconds % SecondsPerDay;
  // Division truncates toward zero, so -1 first gives day 0 and rest -1; the correction makes that
  // day -1 and rest 86399.
  if (rest < 0) {
    rest += SecondsPerDay;
    --days;
  }
  int32_t day = 0;
  int32_t month = 0;
  int32_t year = 0;
  // 32-bit seconds span under 25000 days either side of 1970, so the narrowing loses nothing.
  JulianDayToDate(static_cast<int32_t>(days + UnixEpochJulianDay), day, month, year);
  dt.Day = static_cast<uint16_t>(day);
  dt.Month = static_cast<uint16_t>(month);
  dt.Year = static_cast<uint16_t>(year);
  dt.Hour = static_cast<uint16_t>(rest / 3600);
  dt.Minute = static_cast<uint16_t>(rest % 3600 / 60);
  dt.Second = static_cast<uint16_t>(rest % 60);
}

}  // namespace qf

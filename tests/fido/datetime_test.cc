#include "fido/datetime.h"

#include <gtest/gtest.h>

#include <climits>

#include "support/msg_date.h"

namespace qf {
namespace {

using test::DateOf;

std::string Show(const MsgDateTime& dt) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%02u", dt.Year, dt.Month, dt.Day,
                dt.Hour, dt.Minute, dt.Second, dt.Hundredths);
  return text;
}

TEST(ParseDateTextTest, ReadsEveryStoredForm) {
  const MsgDateTime july4 = DateOf(2003, 7, 4, 9, 5, 0);
  // An unknown month name sets the month to 0 and the other fields are still read. Text with too
  // little in it leaves no old value behind either: even "" sets the date to zeros with the year
  // 2000.
  struct {
    const char* text;
    MsgDateTime expected;
  } cases[] = {
      {"04 Jul 03  09:05:00", july4},
      {"04 Jul 03 09:05:00", july4},
      {"04 jul 03  09:05:00", july4},
      {"Fri  4 Jul 03 09:05", july4},
      {"04-07-03 09:05:00", july4},
      {"31 Dec 99  23:59:58", DateOf(1999, 12, 31, 23, 59, 58)},
      {"01 Jan 70  00:00:00", DateOf(2070, 1, 1, 0, 0, 0)},
      {"04 Xyz 03  09:05:07", DateOf(2003, 0, 4, 9, 5, 7)},
      {"", DateOf(2000, 0, 0, 0, 0, 0)},
      {"04", DateOf(2000, 0, 0, 0, 0, 0)},
      {"garbage", DateOf(2000, 0, 0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    // Every field starts with a value no row expects as a whole, so one the parser failed to write
    // would show.
    MsgDateTime dt = DateOf(1, 2, 3, 4, 5, 6);
    dt.Hundredths = 55;
    ParseDateText(c.text, dt);
    EXPECT_EQ(dt, c.expected) << '"' << c.text << "\" gave " << Show(dt);
  }
}

TEST(FormatDateTextTest, WritesNineteenCharacters) {
  EXPECT_EQ(FormatDateText(DateOf(2003, 7, 4, 9, 5, 0)), "04 Jul 03  09:05:00");
  EXPECT_EQ(FormatDateText(DateOf(1999, 12, 31, 23, 59, 59)), "31 Dec 99  23:59:59");
  EXPECT_EQ(FormatDateText(DateOf(2000, 13, 1, 0, 0, 0)), "01 ??? 00  00:00:00");
  // A field of more than two digits, or a year before 1900, keeps its first two characters.
  EXPECT_EQ(FormatDateText(DateOf(1850, 1, 2, 123, 4, 5)), "02 Jan -5  12:04:05");
}

TEST(DateTextHelpersTest, MonthsYearsAndTwoDigits) {
  EXPECT_EQ(MonthName(1), "Jan");
  EXPECT_EQ(MonthName(12), "Dec");
  EXPECT_EQ(MonthName(0), "???");
  EXPECT_EQ(MonthName(13), "???");

  struct {
    const char* text;
    uint16_t month;
  } names[] = {{"jan", 1},     {"Jan", 1},  {"DEC", 12}, {"sEp", 9},
               {"January", 0}, {"JAN ", 0}, {"", 0}};
  for (const auto& c : names) {
    // Starts at 99 to show that an unknown name writes 0 and does not leave the month as it was.
    // Only the exact three letters count, in either case.
    uint16_t month = 99;
    MonthFromName(c.text, month);
    EXPECT_EQ(month, c.month) << c.text;
  }

  EXPECT_EQ(ShortYear(1999), 99);
  EXPECT_EQ(ShortYear(2000), 0);
  EXPECT_EQ(ShortYear(2003), 3);
  // Two-digit years turn at 70: 0 to 70 belong to the 2000s and 71 to 99 to the 1900s.
  EXPECT_EQ(ExpandYear(0), 2000);
  EXPECT_EQ(ExpandYear(70), 2070);
  EXPECT_EQ(ExpandYear(71), 1971);
  EXPECT_EQ(ExpandYear(99), 1999);

  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(5), "05");
  EXPECT_EQ(TwoDigits(42), "42");
  // Keeps the first two characters of the decimal text, not the last two digits: 123 gives "12".
  // The minus of -5 counts as one, so no zero is added.
  EXPECT_EQ(TwoDigits(123), "12");
  EXPECT_EQ(TwoDigits(99), "99");
  EXPECT_EQ(TwoDigits(100), "10");
  EXPECT_EQ(TwoDigits(-5), "-5");
}

TEST(PackedDateTest, BitLayoutsOfBothOrders) {
  // Date word 0x2EE4: 23 << 9 | 7 << 5 | 4; time word 0x48B2: 9 << 11 | 5 << 5 | 37 / 2.
  const MsgDateTime dt = DateOf(2003, 7, 4, 9, 5, 37);
  // The name tells which word is in the low half: here the time word 0x48B2 is low and the date
  // word 0x2EE4 high.
  EXPECT_EQ(PackTimeFirst(dt), 0x2EE448B2u);
  EXPECT_EQ(PackDateFirst(dt), 0x48B22EE4u);
}

TEST(PackedDateTest, RoundTripsDropOddSecondsAndKeepHundredths) {
  MsgDateTime dt = DateOf(2003, 7, 4, 9, 5, 37);
  // Seconds are stored halved: 37 becomes 18 and comes back as 36.
  const MsgDateTime expected = [] {
    MsgDateTime e = DateOf(2003, 7, 4, 9, 5, 36);
    e.Hundredths = 77;
    return e;
  }();
  MsgDateTime out = DateOf(0, 0, 0, 0, 0, 0);
  out.Hundredths = 77;
  UnpackTimeFirst(PackTimeFirst(dt), out);
  EXPECT_EQ(out, expected) << Show(out);
  out = DateOf(0, 0, 0, 0, 0, 0);
  out.Hundredths = 77;
  UnpackDateFirst(PackDateFirst(dt), out);
  EXPECT_EQ(out, expected) << Show(out);
}

TEST(PackedDateTest, OutOfRangeFieldsSpillTimeFirstButAreMaskedDateFirst) {
  MsgDateTime out;
  // Day 33 and minute 64: time first carries into month and hour.
  UnpackTimeFirst(PackTimeFirst(DateOf(2003, 7, 33, 9, 64, 0)), out);
  // Day 33 added to 7 << 5 gives 257, which is 8 << 5 plus 1, hence 1 August; minute 64 likewise
  // makes hour 10.
  EXPECT_EQ(out, DateOf(2003, 8, 1, 10, 0, 0)) << Show(out);
  UnpackDateFirst(PackDateFirst(DateOf(2003, 7, 33, 9, 64, 0)), out);
  // Here each field is cut to its own bits first: 33 & 31 is 1 and 64 & 63 is 0, so month and hour
  // stay.
  EXPECT_EQ(out, DateOf(2003, 7, 1, 9, 0, 0)) << Show(out);
  // A year before 1980 is not checked: its bits wrap.
  UnpackDateFirst(PackDateFirst(DateOf(1979, 7, 4, 0, 0, 0)), out);
  // The year is kept as seven bits counted from 1980: -1 becomes 127, and 1980 + 127 is 2107.
  EXPECT_EQ(out.Year, 2107);
}

TEST(JulianDayTest, KnownDaysAndExactInverse) {
  EXPECT_EQ(DateToJulianDay(1, 1, 1970), 2440588);
  EXPECT_EQ(DateToJulianDay(1, 1, 2000), 2451545);
  // 2000 has a 29 February and 1900 has none, by the Gregorian rule for century years.
  EXPECT_EQ(DateToJulianDay(1, 3, 2000) - DateToJulianDay(28, 2, 2000), 2);
  EXPECT_EQ(DateToJulianDay(1, 3, 1900) - DateToJulianDay(28, 2, 1900), 1);

  const int32_t first = DateToJulianDay(1, 1, 1800);
  const int32_t last = DateToJulianDay(31, 12, 2200);
  int32_t day = 0, month = 0, year = 0;
  JulianDayToDate(first, day, month, year);
  ASSERT_EQ(day, 1);
  ASSERT_EQ(month, 1);
  ASSERT_EQ(year, 1800);
  // With the first day fixed above, each step need only be the calendar successor of the last. The
  // range takes in 1800, 1900, 2100 and 2200, which are not leap years, and 2000, which is.
  for (int32_t jd = first + 1; jd <= last; ++jd) {
    int32_t d = 0, m = 0, y = 0;
    JulianDayToDate(jd, d, m, y);
    // Each day follows the one before it in the calendar.
    bool nextDay = y == year && m == month && d == day + 1;
    bool nextMonth = y == year && m == month + 1 && d == 1;
    bool nextYear = y == year + 1 && m == 1 && d == 1 && month == 12 && day == 31;
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << jd << ": " << y << "-" << m << "-" << d;
    ASSERT_EQ(DateToJulianDay(d, m, y), jd);
    day = d, month = m, year = y;
  }
}

TEST(UnixTimeTest, ConversionsBothWays) {
  struct {
    int32_t seconds;
    MsgDateTime dt;
  } cases[] = {
      {0, DateOf(1970, 1, 1, 0, 0, 0)},
      {946684800, DateOf(2000, 1, 1, 0, 0, 0)},
      {1057309500, DateOf(2003, 7, 4, 9, 5, 0)},
      {951782400, DateOf(2000, 2, 29, 0, 0, 0)},
      {INT32_MAX, DateOf(2038, 1, 19, 3, 14, 7)},
      {-1, DateOf(1969, 12, 31, 23, 59, 59)},
      {INT32_MIN, DateOf(1901, 12, 13, 20, 45, 52)},
  };
  // Times before 1970 must round down to the earlier day: -1 is 23:59:59 on 31 December 1969, not
  // a time on 1 January.
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToUnix(c.dt), c.seconds) << Show(c.dt);
    MsgDateTime out;
    out.Hundredths = 42;
    UnixToDateTime(c.seconds, out);
    MsgDateTime expected = c.dt;
    expected.Hundredths = 42;
    EXPECT_EQ(out, expected) << c.seconds << " gave " << Show(out);
  }
  // One second past the signed range wraps.
  EXPECT_EQ(DateTimeToUnix(DateOf(2038, 1, 19, 3, 14, 8)), INT32_MIN);
}

TEST(CurrentDateTimeTest, FillsEveryFieldFromTheClock) {
  MsgDateTime dt;
  CurrentDateTime(dt);
  EXPECT_GE(dt.Year, 2024);
  EXPECT_GE(dt.Month, 1);
  EXPECT_LE(dt.Month, 12);
  EXPECT_GE(dt.Day, 1);
  EXPECT_LE(dt.Day, 31);
  EXPECT_LE(dt.Hour, 23);
  EXPECT_LE(dt.Minute, 59);
  // A clock may report second 60 during a leap second.
  EXPECT_LE(dt.Second, 60);
  EXPECT_LE(dt.Hundredths, 99);
}

}  // namespace
}  // namespace qf

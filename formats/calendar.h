// Days and dates of the proleptic Gregorian calendar, counted from
// 1970-01-01 (day 0), for every file format that stores one or the other,
// and the calendar's rules (leap years, month lengths) that every date
// check asks here rather than keeping a table of its own.
#pragma once

#include <cstdint>

// A leap year: divisible by 4 and not by 100, or divisible by 400 (so 2000
// is one and 2100 is not). Negative years follow the same rule.
constexpr bool IsLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The number of days of a month (1-12) in a common or a leap year; 0 for a
// month outside 1-12, so that no day of it is valid.
constexpr int MonthLength(int month, bool leapYear) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && leapYear ? 1 : 0);
}

// Whether year, month and day name a day of the calendar: month 1-12 and
// day 1 up to the month's length in that year. Any year is accepted; the
// caller bounds it to what its format stores.
constexpr bool IsCivilDate(int64_t year, int month, int day) {
  return day >= 1 && day <= MonthLength(month, IsLeapYear(year));
}

// Days since 1970-01-01 of a civil date (month 1-12, day 1-31).
constexpr int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The civil date of a count of days since 1970-01-01.
constexpr void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  *day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
  *month = int(mp < 10 ? mp + 3 : mp - 9);
  *year = int(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

// OLE dates (worksheet serials, Access and ADO dates) count days from
// 1899-12-30; the fraction is the time of day, counted from midnight
// whatever the sign of the day (-1.25 is 1899-12-29 at 06:00).
inline constexpr int64_t kOleDayZero = DaysFromCivil(1899, 12, 30);

// The OLE date of a day count since 1899-12-30 and the seconds into it.
constexpr double OleDateOf(int64_t oleDays, double seconds) {
  const double fraction = seconds / 86400.0;
  return oleDays >= 0 ? double(oleDays) + fraction : double(oleDays) - fraction;
}

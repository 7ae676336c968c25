// The calendar's rules that every date check shares: leap years at the
// century turns, month lengths and the days that do not exist, and their
// agreement with the day counts the formats store.
#include "formats/calendar.h"

#include <gtest/gtest.h>

namespace GSB_UNITY_ID {

namespace {

TEST(CalendarTest, LeapYearsMonthLengthsAndValidDays) {
  struct Case {
    const char* name;
    int64_t year;
    int month, day;
    bool valid;
  } cases[] = {
      {"29 February of a fourth year", 2024, 2, 29, true},
      {"29 February of a common year", 2023, 2, 29, false},
      {"29 February of a hundredth year", 2100, 2, 29, false},
      {"29 February of a four-hundredth year", 2000, 2, 29, true},
      {"30 February", 2000, 2, 30, false},
      {"31 April", 2024, 4, 31, false},
      {"31 December", 9999, 12, 31, true},
      {"day 0", 2024, 1, 0, false},
      {"month 0", 2024, 0, 1, false},
      {"month 13", 2024, 13, 1, false},
      {"a negative day", 2024, 3, -1, false},
      {"29 February of year 0", 0, 2, 29, true},
      {"29 February of year -100", -100, 2, 29, false},
      {"29 February of year -400", -400, 2, 29, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCivilDate(c.year, c.month, c.day), c.valid) << c.name;

  EXPECT_EQ(MonthLength(1, false), 31);
  EXPECT_EQ(MonthLength(2, false), 28);
  EXPECT_EQ(MonthLength(2, true), 29);
  EXPECT_EQ(MonthLength(9, true), 30);
  EXPECT_EQ(MonthLength(0, true), 0);
  EXPECT_EQ(MonthLength(13, false), 0);
  static_assert(IsLeapYear(1600) && !IsLeapYear(1700) && IsLeapYear(1996) && !IsLeapYear(1999));
}

// Over a whole 400-year cycle the month lengths add up to the day counts
// between new years, and a day is valid exactly when it survives the trip
// through its day count.
TEST(CalendarTest, RulesAgreeWithTheDayCounts) {
  for (int64_t year = 1600; year < 2000; ++year) {
    int64_t days = 0;
    for (int month = 1; month <= 12; ++month) days += MonthLength(month, IsLeapYear(year));
    ASSERT_EQ(days, DaysFromCivil(year + 1, 1, 1) - DaysFromCivil(year, 1, 1)) << year;
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        int y = 0, m = 0, d = 0;
        CivilFromDays(DaysFromCivil(year, month, day), &y, &m, &d);
        ASSERT_EQ(IsCivilDate(year, month, day), y == year && m == month && d == day)
            << year << '-' << month << '-' << day;
      }
    }
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID

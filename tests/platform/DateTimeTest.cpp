#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/DateTime.h"
#include "tests/support/FixedClock.h"

namespace lis {
namespace {

DateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  auto dt = DateTime::FromParts(y, m, d, h, n, s, ms);
  EXPECT_TRUE(dt.has_value());
  return dt.value_or(DateTime());
}

TEST(DateTime, DayNumbersFollowThePlatform) {
  // legend: date -> day number
  struct Case {
    int y, m, d;
    double days;
  } cases[] = {
      {1899, 12, 30, 0},   {1899, 12, 31, 1},   {1900, 1, 1, 2},      {1899, 12, 29, -1},
      {1970, 1, 1, 25569}, {2024, 3, 5, 45356}, {2000, 2, 29, 36585}, {9999, 12, 31, 2958465},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(At(c.y, c.m, c.d).Days(), c.days) << c.y << "-" << c.m << "-" << c.d;
    const auto p = DateTime(c.days).Decode();
    EXPECT_EQ(p.year, c.y);
    EXPECT_EQ(p.month, c.m);
    EXPECT_EQ(p.day, c.d);
  }
  // Time of day is the fraction; before day 0 it still counts forward from midnight.
  EXPECT_DOUBLE_EQ(At(2024, 3, 5, 6).Days(), 45356.25);
  EXPECT_DOUBLE_EQ(At(1899, 12, 29, 6).Days(), -1.25);
  EXPECT_EQ(DateTime(-1.25).Decode().hour, 6);
  EXPECT_EQ(At(2024, 3, 5, 23, 59, 59, 999).WholeDays(), 45356);
  EXPECT_FALSE(DateTime::FromParts(2023, 2, 29));
  EXPECT_FALSE(DateTime::FromParts(2024, 13, 1));
  EXPECT_FALSE(DateTime::FromParts(2024, 1, 1, 24));
}

// A value no calendar day has (made by arithmetic, never read as a date)
// decodes as day 0 instead of overflowing the calendar's arithmetic.
TEST(DateTime, ValuesBeyondTheCalendarDecodeAsDayZero) {
  for (double days : {1e300, -1e300, std::nan(""), HUGE_VAL, 9.3e18})
    EXPECT_EQ(DateTime(days).Format("yyyy-mm-dd hh:nn:ss"), "1899-12-30 00:00:00") << days;
}

TEST(DateTime, WeekdayAndDayOfYear) {
  const auto p = At(2024, 3, 5).Decode();  // a Tuesday
  EXPECT_EQ(p.dayOfWeek, 3);
  EXPECT_EQ(p.dayOfYear, 65);
  EXPECT_EQ(DateTime().Decode().dayOfWeek, 7);  // 1899-12-30 was a Saturday
  EXPECT_EQ(At(2024, 12, 31).Decode().dayOfYear, 366);
}

TEST(DateTime, FormatPatterns) {
  const DateTime t = At(2024, 3, 5, 14, 7, 9, 45);
  // legend: pattern -> text
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd", "2024-03-05"},
      {"yyyy-MM-dd", "2024-03-05"},
      {"HH:MM:SS", "14:07:09"},  // "mm" right after an hour means minutes
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"yyyy-mm-dd hh:mm:ss", "2024-03-05 14:07:09"},
      {"yymmdd", "240305"},
      {"yyyymmddhhnnss", "20240305140709"},
      {"d/m h:n:s z", "5/3 14:7:9 45"},
      {"'yyyy'\"dd\"-yyyy", "yyyydd-2024"},
      {"mm", "03"},
      {"hh mm", "14 07"},
      {"ddd dddd mmm mmmm", "Tue Tuesday Mar March"},
      {"", ""},
      {"'unterminated", "unterminated"},
      // Texts longer than most dates and times.
      {"dddd, mmmm d yyyy 'at' hh:nn:ss.zzz dddd mmmm ddddd",
       "Tuesday, March 5 2024 at 14:07:09.045 Tuesday March 2024-03-05"},
      {"yyyy 'a literal text longer than every date and time written with it' dd",
       "2024 a literal text longer than every date and time written with it 05"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.Format(c.pattern), c.text) << c.pattern;
  EXPECT_EQ(DateTime().Format("yyyy-mm-dd hh:nn:ss"), "1899-12-30 00:00:00");
  // Years of fewer than four digits are padded; the day of the week is the date's own.
  EXPECT_EQ(At(987, 6, 5, 0, 0, 0, 7).Format("yyyy yy ddd z zzz"), "0987 87 Tue 7 007");
}

// The patterns written most (trace and log lines, stored times) give what the
// same pattern in capitals gives, whatever the date: early and late years,
// days before day 0, a time that rounds into the next day.
TEST(DateTime, FrequentPatternsAsEveryPattern) {
  const DateTime dates[] = {At(2024, 3, 5, 14, 7, 9, 45),      At(987, 1, 2, 3, 4, 5, 6),
                            At(9999, 12, 31, 23, 59, 59, 999), DateTime(-1.25),
                            DateTime(45356.9999999999),        DateTime(3'000'000.5),
                            DateTime(12'345.0 / 86'400'000),  // an elapsed time of a trace line
                            DateTime(-0.4999999999),           DateTime()};
  for (const DateTime& d : dates) {
    SCOPED_TRACE(d.Days());
    EXPECT_EQ(d.Format("hh:nn:ss.zzz"), d.Format("HH:NN:SS.ZZZ"));
    EXPECT_EQ(d.Format("yyyy-mm-dd hh:nn:ss.zzz"), d.Format("YYYY-MM-DD HH:NN:SS.ZZZ"));
  }
  EXPECT_EQ(At(987, 1, 2, 3, 4, 5, 6).Format("yyyy-mm-dd hh:nn:ss.zzz"), "0987-01-02 03:04:05.006");
}

TEST(DateTime, ParseLibraryFormat) {
  // legend: text -> expected (empty = not a date)
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"2024-03-05 14:20:00", "2024-03-05 14:20:00.000"},
      {"2024-03-05", "2024-03-05 00:00:00.000"},
      {"2024-3-5 9:05", "2024-03-05 09:05:00.000"},
      {"  2024-03-05 14:20:33.123  ", "2024-03-05 14:20:33.123"},
      {"2024-02-30", ""},
      {"2024/03/05", ""},
      {"14:20:00", ""},
      {"2024-03-05 25:00", ""},
      {"2024-03-05 14:20:00 x", ""},
      {"not a date", ""},
      {"", ""},
      {"20240-03-05", ""},
  };
  for (const auto& c : cases) {
    const auto dt = DateTime::Parse(c.text);
    if (*c.expected == '\0') {
      EXPECT_FALSE(dt) << c.text;
    } else {
      ASSERT_TRUE(dt) << c.text;
      EXPECT_EQ(dt->Format("yyyy-mm-dd hh:nn:ss.zzz"), c.expected) << c.text;
    }
  }
}

TEST(DateTime, ArithmeticAndFixedClock) {
  EXPECT_EQ(At(2024, 3, 1).AddDays(-1).DateText(), "2024-02-29");
  EXPECT_EQ(At(1899, 12, 30, 1).AddDays(-1).Format("yyyy-mm-dd hh:nn"), "1899-12-29 01:00");
  EXPECT_EQ(At(2024, 3, 5, 23, 59, 59, 999).AddMilliseconds(1).DateTimeText(), "2024-03-06");
  {
    testing::FixedClock clock(DateTime(45356.5));
    EXPECT_EQ(DateTime::Now().DateTimeText(), "2024-03-05 12:00:00");
    EXPECT_EQ(DateTime::Today().Days(), 45356);
  }
  EXPECT_GT(DateTime::Now().Days(), 45356);
}

// Readings of the real clock across the change of a second lie between the
// system's local times of the whole seconds taken around each of them.
TEST(DateTime, NowFollowsTheSystemClock) {
  using Clock = std::chrono::system_clock;
  const std::time_t start = Clock::to_time_t(Clock::now());
  std::time_t before = start;
  while (before <= start) {
    before = Clock::to_time_t(Clock::now());
    const DateTime now = DateTime::Now();
    const std::time_t after = Clock::to_time_t(Clock::now());
    ASSERT_GE(now, DateTime::FromLocalTimeT(before));
    ASSERT_LT(now, DateTime::FromLocalTimeT(after).AddMilliseconds(1000));
  }
}

}  // namespace
}  // namespace lis

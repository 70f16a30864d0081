#pragma once
// A date and time as the system's platform keeps it: a day number counted from
// 30 December 1899 (day 0), the fraction being the time of day. So the "zero"
// date is 1899-12-30 00:00:00, 2024-03-05 is day 45356, and the whole-day
// number of a moment is its value with the fraction cut off.
//
// Days before day 0 are negative; their fraction still counts forward from
// midnight (-1.25 is 1899-12-29 06:00), as the day-number encoding has it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lis {

class DateTime {
 public:
  struct Parts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
    int dayOfWeek = 7;  // 1 = Sunday ... 7 = Saturday
    int dayOfYear = 364;
  };

  constexpr DateTime() = default;
  constexpr explicit DateTime(double days) : days_(days) {}

  // Returns nothing when a part is out of its range (month 13, 30 February,
  // hour 24, ...). Years run from 1 to 9999.
  static std::optional<DateTime> FromParts(int year, int month, int day, int hour = 0,
                                           int minute = 0, int second = 0, int msec = 0);

  // Local time now. Tests may fix the clock with SetClockForTesting; a dry
  // run fixes it with SetClock to the time it is asked to run at.
  static DateTime Now();
  static DateTime Today() { return Now().DatePart(); }
  // An empty function restores the real clock.
  static void SetClockForTesting(std::function<DateTime()> clock);
  static void SetClock(std::function<DateTime()> clock) { SetClockForTesting(std::move(clock)); }
  // True while a clock is set: Now() is then not the workstation's time.
  static bool ClockSet();

  // Converts between day numbers and seconds since 1970 (UTC,
  // no time-zone shift applied).
  static DateTime FromUnixSeconds(double seconds);
  static DateTime FromLocalTimeT(std::int64_t t);

  constexpr double Days() const { return days_; }
  std::int64_t WholeDays() const;  // fraction cut off toward zero
  DateTime DatePart() const;
  DateTime TimePart() const;  // time of day as a fraction of day 0
  DateTime AddDays(double days) const;
  DateTime AddMilliseconds(std::int64_t ms) const;
  Parts Decode() const;

  // Formats with the system's pattern letters, case-insensitive:
  //   yyyy yy   year;   m mm month, or minutes right after an hour token;
  //   d dd      day;    ddd dddd weekday names (English);
  //   h hh      hour;   n nn minutes;  s ss seconds;  z zzz milliseconds;
  //   "..." and '...' literal text;  '-' and ':' and every other character as is.
  std::string Format(std::string_view pattern) const;

  // The library's date and time texts: "yyyy-mm-dd", "hh:nn:ss",
  // "yyyy-mm-dd hh:nn:ss" (time left out at exactly midnight, as the
  // platform's DateTimeToStr does).
  std::string DateText() const { return Format("yyyy-mm-dd"); }
  std::string DateTimeText() const;

  // Parses with the library's format: year, month and day joined by "-",
  // then optionally, after blanks, hours and minutes and optionally seconds
  // (and milliseconds after ".") joined by ":". Blanks around the whole text
  // are ignored. A two-digit year is placed within 50 years of now.
  static std::optional<DateTime> Parse(std::string_view text);

  friend constexpr bool operator==(DateTime a, DateTime b) { return a.days_ == b.days_; }
  friend constexpr auto operator<=>(DateTime a, DateTime b) { return a.days_ <=> b.days_; }

 private:
  // From milliseconds counted linearly from day 0.
  static DateTime FromLinear(std::int64_t totalMs);

  double days_ = 0.0;
};

}  // namespace lis

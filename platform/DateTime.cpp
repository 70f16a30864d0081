#include "platform/DateTime.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/CivilDate.h"
#include "platform/Text.h"

namespace lis {
namespace {

constexpr std::int64_t kMsecPerDay = 86'400'000;
// Day number of 1970-01-01.
constexpr std::int64_t kUnixEpochDay = 25569;

using civil::CivilFromDays;
using civil::DaysFromCivil;
using civil::DaysInMonth;

// The local broken-down time of `t` (left zeroed when the system cannot give it).
void LocalTime(std::time_t t, std::tm& out) {
#ifdef _WIN32
  localtime_s(&out, &t);
#else
  localtime_r(&t, &out);
#endif
}

// The day-number encoding: date + time for days >= 0, date - time below.
double Encode(std::int64_t day, std::int64_t msecOfDay) {
  const double frac = static_cast<double>(msecOfDay) / static_cast<double>(kMsecPerDay);
  const double d = static_cast<double>(day);
  // 06:00 is 1.25 on day 1 and -1.25 on day -1, so the whole part names the day on both sides of
  // zero. Below zero the values do not run in time order within a day, which is why arithmetic
  // goes through FromLinear.
  return day >= 0 ? d + frac : d - frac;
}

// Splits a value into its day number and milliseconds of the day, rounded to
// the nearest millisecond. A value no calendar day has (not a number,
// infinite, or millions of years away) is taken as day 0: its whole part
// would not fit the day number, and the calendar's arithmetic would overflow.
void Split(double value, std::int64_t& day, std::int64_t& msec) {
  constexpr double kFarthestDay = 1e9;
  if (!(std::fabs(value) < kFarthestDay)) {
    day = 0;
    msec = 0;
    return;
  }
  double whole = 0;
  const double frac = std::modf(value, &whole);
  day = static_cast<std::int64_t>(whole);
  msec = std::llround(std::fabs(frac) * static_cast<double>(kMsecPerDay));
  if (msec >= kMsecPerDay) {  // rounding carried into the next day
    msec -= kMsecPerDay;
    day += value >= 0 ? 1 : -1;
  }
}

// Process-wide because "now" is: every caller of DateTime::Now() shares one clock,
// which tests fix (SetClockForTesting) so that numbering by date is testable.
std::mutex g_clockMutex;
// Empty means the system clock. It is read and replaced under g_clockMutex.
std::function<DateTime()> g_clock;

}  // namespace

std::optional<DateTime> DateTime::FromParts(int year, int month, int day, int hour, int minute,
                                            int second, int msec) {
  // The month is tested before DaysInMonth is called, so that function gets a month from 1 to 12.
  // A date such as 2023-02-29 gives nullopt instead of rolling over into March.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || msec < 0 || msec > 999)
    return std::nullopt;
  const std::int64_t dayNo =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixEpochDay;
  // Noon on 1970-01-01 gives 43,200,000 ms on day 25569, which is encoded as 25569.5.
  const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + msec;
  return DateTime(Encode(dayNo, ms));
}

DateTime DateTime::Now() {
  std::lock_guard lock(g_clockMutex);
  // The replacement clock runs with the mutex held, so it must not call Now, ClockSet or
  // SetClockForTesting: std::mutex is not recursive.
  if (g_clock) return g_clock();
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  // The local date and time of one second stay what they are for the whole
  // second (time-zone and daylight-saving changes fall on whole seconds), so
  // the conversion is made once per second (guarded by the clock's mutex).
  struct LocalSecond {
    std::time_t t = 0;
    bool known = false;
    std::int64_t day = 0;
    std::int64_t msecOfDay = 0;
  };
  static LocalSecond second;
  // The `known` flag keeps the initial t of 0 from passing for a second that was already
  // converted.
  if (!second.known || second.t != t) {
    // Zeroed first, so a failed conversion leaves day of the month 0, which FromParts rejects. The
    // function then returns before the cache is touched.
    std::tm local{};
    LocalTime(t, local);
    // A time the system cannot give (the broken-down time left zeroed) is day 0.
    if (!FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec))
      return DateTime();
    second.t = t;
    second.known = true;
    second.day = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                               static_cast<unsigned>(local.tm_mday)) +
                 kUnixEpochDay;
    second.msecOfDay = ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000;
  }
  return DateTime(Encode(second.day, second.msecOfDay + static_cast<std::int64_t>(ms % 1000)));
}

bool DateTime::ClockSet() {
  std::lock_guard lock(g_clockMutex);
  return static_cast<bool>(g_clock);
}

void DateTime::SetClockForTesting(std::function<DateTime()> clock) {
  std::lock_guard lock(g_clockMutex);
  g_clock = std::move(clock);
}

// No time zone is applied, so the result is in UTC, unlike that of FromLocalTimeT.
DateTime DateTime::FromUnixSeconds(double seconds) {
  const std::int64_t ms = std::llround(seconds * 1000.0);
  std::int64_t day = ms / kMsecPerDay;
  std::int64_t rest = ms % kMsecPerDay;
  // Integer division truncates toward zero, so times before 1970 borrow a day: -0.001 s is -1 ms,
  // which becomes day -1 with 86,399,999 ms and is stored under day 25568.
  if (rest < 0) {
    rest += kMsecPerDay;
    --day;
  }
  return DateTime(Encode(day + kUnixEpochDay, rest));
}

DateTime DateTime::FromLocalTimeT(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm local{};
  LocalTime(tt, local);
  auto dt = FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec);
  // A time the system cannot convert gives the default value, as in Now.
  return dt ? *dt : DateTime();
}

// Truncating toward zero matches the encoding: -1.25 lies on day -1, where rounding down would
// give -2. Unlike DatePart, this does not round to the millisecond first.
std::int64_t DateTime::WholeDays() const { return static_cast<std::int64_t>(std::trunc(days_)); }

DateTime DateTime::DatePart() const {
  std::int64_t day = 0, ms = 0;
  Split(days_, day, ms);
  return DateTime(static_cast<double>(day));
}

DateTime DateTime::TimePart() const {
  std::int64_t day = 0, ms = 0;
  Split(days_, day, ms);
  // Encoding on day 0 makes the result non-negative even for dates before it: -1.25 gives 0.25.
  return DateTime(Encode(0, ms));
}

DateTime DateTime::AddDays(double days) const {
  // Work on a linear scale so that adding crosses day 0 correctly.
  std::int64_t day = 0, ms = 0;
  Split(days_, day, ms);
  // Adding 0.5 directly to -1.25 (day -1, 06:00) would give -0.75, which reads as day 0, 18:00. On
  // the linear scale it is -64,800,000 + 43,200,000 = -21,600,000 ms, which FromLinear turns into
  // day -1, 18:00.
  const std::int64_t total = day * kMsecPerDay + ms + std::llround(days * kMsecPerDay);
  return FromLinear(total);
}

DateTime DateTime::AddMilliseconds(std::int64_t delta) const {
  std::int64_t day = 0, ms = 0;
  Split(days_, day, ms);
  return FromLinear(day * kMsecPerDay + ms + delta);
}

DateTime DateTime::FromLinear(std::int64_t totalMs) {
  std::int64_t day = totalMs / kMsecPerDay;
  std::int64_t rest = totalMs % kMsecPerDay;
  // The rest must lie in 0 to 86,399,999 before encoding: -21,600,000 ms becomes day -1 with
  // 64,800,000 ms, encoded as -1.75.
  if (rest < 0) {
    rest += kMsecPerDay;
    --day;
  }
  return DateTime(Encode(day, rest));
}

namespace {

// The parts of a day number but its day of the year.
DateTime::Parts DecodeClock(double days) {
  std::int64_t day = 0, ms = 0;
  Split(days, day, ms);
  DateTime::Parts p;
  CivilFromDays(day - kUnixEpochDay, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3'600'000);
  p.minute = static_cast<int>(ms / 60'000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  // Day 0 (1899-12-30) was a Saturday.
  p.dayOfWeek = static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
  return p;
}

}  // namespace

DateTime::Parts DateTime::Decode() const {
  Parts p = DecodeClock(days_);
  // DecodeClock leaves this field out so that Format need not pay for it. Both day counts use the
  // same origin, so their difference plus 1 gives 1 for January 1 and 60 for March 1 of a common
  // year.
  p.dayOfYear = static_cast<int>(
      DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) -
      DaysFromCivil(p.year, 1, 1) + 1);
  return p;
}

std::string DateTime::DateTimeText() const {
  const Parts p = Decode();
  // The milliseconds count too: half a second past midnight still prints the time, as 00:00:00.
  if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.msec == 0) return DateText();
  return Format("yyyy-mm-dd hh:nn:ss");
}

namespace {

// The text Format writes: gathered on the stack and made a string once (most
// formatted dates and times fit), spilling into the string when longer.
class FormatText {
 public:
  // The text so far is spilled_ followed by the first used_ bytes of buffer_. Appending to
  // spilled_ without calling Spill first would put the pieces out of order.
  void operator+=(char c) {
    if (used_ == sizeof buffer_) Spill();
    buffer_[used_++] = c;
  }
  void operator+=(std::string_view s) { append(s); }
  void append(std::string_view s) {
    if (s.size() > sizeof buffer_ - used_) {
      Spill();
      // A piece larger than the whole buffer goes straight to the string, behind what Spill has
      // just moved there.
      if (s.size() > sizeof buffer_) {
        spilled_.append(s);
        return;
      }
    }
    std::memcpy(buffer_ + used_, s.data(), s.size());
    used_ += s.size();
  }
  void append(std::size_t count, char c) {
    for (std::size_t i = 0; i < count; ++i) *this += c;
  }
  std::string Take() {
    // When nothing was spilled, the string is built once from the buffer. Otherwise the tail is
    // flushed and the string moved out, so the object is not to be used afterwards.
    if (spilled_.empty()) return std::string(buffer_, used_);
    Spill();
    return std::move(spilled_);
  }

 private:
  void Spill() {
    spilled_.append(buffer_, used_);
    used_ = 0;
  }
  char buffer_[48];
  std::size_t used_ = 0;
  std::string spilled_;
};

// `value` in decimal, after as many zeros as make it `width` characters
// (the sign counts as one).
void AppendNumber(FormatText& out, int value, int width) {
  char digits[16];
  char* end = digits + sizeof digits;
  char* p = end;
  // Negating as unsigned also works for the smallest int, whose positive counterpart does not fit
  // in an int.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  const auto length = static_cast<int>(end - p);
  if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
  out.append(std::string_view(p, static_cast<std::size_t>(length)));
}

// Indexed by dayOfWeek - 1, so Sunday must stay first: day 0 decodes to 7 and picks "Sat", day 1
// decodes to 1 and picks "Sun".
constexpr const char* kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonths[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

}  // namespace

std::string DateTime::Format(std::string_view pattern) const {
  // The patterns of the trace and log lines and of stored times, written
  // without reading them (as the loop below writes them).
  constexpr std::string_view kTime = "hh:nn:ss.zzz";
  constexpr std::string_view kDateTime = "yyyy-mm-dd hh:nn:ss.zzz";
  char text[kDateTime.size()];
  char* t = text;
  auto digits = [&t](int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      t[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    t += count;
  };
  // The milliseconds of a day (below 86 400 000) as hh:nn:ss.zzz, two
  // digits at a time from a table.
  auto time = [&](std::int64_t ms) {
    static constexpr auto kPairs = [] {
      std::array<char, 200> pairs{};
      for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
      }
      return pairs;
    }();
    auto pair = [&t](std::uint32_t v) {
      std::memcpy(t, kPairs.data() + 2 * v, 2);
      t += 2;
    };
    const auto m = static_cast<std::uint32_t>(ms);
    pair(m / 3'600'000);
    *t++ = ':';
    pair(m / 60'000 % 60);
    *t++ = ':';
    pair(m / 1000 % 60);
    *t++ = '.';
    *t++ = static_cast<char>('0' + m % 1000 / 100);
    pair(m % 100);
    return std::string(text, static_cast<std::size_t>(t - text));
  };
  if (pattern == kTime) {
    // Every log and trace line starts with one: the time of day alone, so
    // the date is not worked out.
    std::int64_t day = 0, ms = 0;
    Split(days_, day, ms);
    return time(ms);
  }
  const Parts p = DecodeClock(days_);  // no pattern letter shows the day of the year
  if (pattern == kDateTime && p.year >= 0 && p.year <= 9999) {
    digits(p.year, 4);
    *t++ = '-';
    digits(p.month, 2);
    *t++ = '-';
    digits(p.day, 2);
    *t++ = ' ';
    return time(((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + p.msec);
  }
  FormatText out;
  char lastToken = ' ';
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = pattern.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
      out.append(pattern.substr(i + 1, stop - i - 1));
      i = stop == pattern.size() ? stop : stop + 1;
      continue;
    }
    char token = text::AsciiUpper(c);
    if (token < 'A' || token > 'Z') {
      out += c;
      ++i;
      continue;
    }
    std::size_t count = 1;
    while (i + count < pattern.size() && text::AsciiUpper(pattern[i + count]) == token) ++count;
    if (token == 'M' && lastToken == 'H') token = 'N';
    lastToken = token;
    switch (token) {
      case 'Y':
        if (count <= 2)
          AppendNumber(out, p.year % 100, 2);
        else
          AppendNumber(out, p.year, 4);
        break;
      case 'M':
        if (count == 1)
          AppendNumber(out, p.month, 1);
        else if (count == 2)
          AppendNumber(out, p.month, 2);
        else if (count == 3)
          out += kShortMonths[p.month - 1];
        else
          out += kLongMonths[p.month - 1];
        break;
      case 'D':
        if (count <= 2)
          AppendNumber(out, p.day, static_cast<int>(count));
        else if (count == 3)
          out += kShortDays[p.dayOfWeek - 1];
        else if (count == 4)
          out += kLongDays[p.dayOfWeek - 1];
        else
          out += Format("yyyy-mm-dd");
        break;
      case 'H':
        AppendNumber(out, p.hour, count >= 2 ? 2 : 1);
        break;
      case 'N':
        AppendNumber(out, p.minute, count >= 2 ? 2 : 1);
        break;
      case 'S':
        AppendNumber(out, p.second, count >= 2 ? 2 : 1);
        break;
      case 'Z':
        AppendNumber(out, p.msec, count >= 3 ? 3 : 1);
        break;
      default:
        out.append(pattern.substr(i, count));
        break;
    }
    i += count;
  }
  return out.Take();
}

namespace {

struct Scanner {
  std::string_view s;
  std::size_t pos = 0;

  void SkipBlanks() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  }
  bool Number(int& value, int& digits) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      // A fifth digit fails the scan, which also keeps the value far from overflow. The digit
      // count is handed back because callers limit field widths and tell "24" from "0024".
      if (digits >= 4) return false;
      value = value * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    return digits > 0;
  }
  // On a mismatch only blanks have been skipped, so a caller can test for an optional separator
  // and go on from the same place.
  bool Char(char c) {
    SkipBlanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos == s.size();
  }
};

}  // namespace

std::optional<DateTime> DateTime::Parse(std::string_view text) {
  Scanner sc{text};
  int y = 0, m = 0, d = 0, yDigits = 0, n = 0;
  if (!sc.Number(y, yDigits) || !sc.Char('-') || !sc.Number(m, n) || n > 2 || !sc.Char('-') ||
      !sc.Number(d, n) || n > 2)
    return std::nullopt;
  if (yDigits <= 2) {
    // Two-digit years fall within 50 years either side of this year.
    const int thisYear = Now().Decode().year;
    // The window runs from 49 years back to 50 years ahead. With 2024 as this year, 74 becomes
    // 2074, while 75 first becomes 2075 and then drops to 1975.
    int century = thisYear / 100 * 100;
    y += century;
    if (y > thisYear + 50) y -= 100;
    if (y <= thisYear - 50) y += 100;
  }
  int hh = 0, mi = 0, ss = 0, ms = 0;
  // A date alone is midnight. Once anything follows it, hour and minute are required; seconds and
  // milliseconds are optional.
  if (!sc.AtEnd()) {
    if (!sc.Number(hh, n) || n > 2 || !sc.Char(':') || !sc.Number(mi, n) || n > 2)
      return std::nullopt;
    if (sc.Char(':')) {
      if (!sc.Number(ss, n) || n > 2) return std::nullopt;
      if (sc.Char('.')) {
        if (!sc.Number(ms, n) || n > 3) return std::nullopt;
      }
    }
    if (!sc.AtEnd()) return std::nullopt;
  }
  // The scan checks only digit counts, so values such as month 13 or hour 25 are turned into
  // nullopt here.
  return FromParts(y, m, d, hh, mi, ss, ms);
}

}  // namespace lis

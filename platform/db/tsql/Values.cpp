/*
 * Converts T-SQL values between text, date-time, integer, float and decimal forms, and maps type
 * names to kinds. A date-time travels as a 23-character canonical text; conversions try that fixed
 * form first and fall back on the looser ParseDateText when it does not match. DateParts carries
 * the fields from parsing to validation, formatting and date-part extraction. Numeric conversions
 * trim blanks, check the text's syntax themselves and throw a DbError-style error when it does not
 * fit. The functions keep no state between calls; what they share is constant tables and words.
 */
#include "platform/db/tsql/Values.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/CivilDate.h"
#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Lexer.h"

namespace lis::db::tsql {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The result is a view into the caller's text, so it is good only as long as that text lives.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

using civil::DaysFromCivil;
using civil::DaysInMonth;

// Counts from 1: the days since 1 January of the same year, plus one. 2024-03-01 gives 31 + 29 + 1
// = 61, leap years coming from the civil day numbers.
int DayOfYear(const DateParts& p) {
  return static_cast<int>(
             DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) -
             DaysFromCivil(p.year, 1, 1)) +
         1;
}

// 1 = Sunday ... 7 = Saturday (SQL Server's default DATEFIRST 7).
int WeekDay(int y, int m, int d) {
  // The day number is negative before 1970 and % then gives a negative remainder, hence the + 7.
  // For 1969-12-31 it is -1, so w = (-1 + 7 + 4) % 7 = 3 and the result is 4, Wednesday.
  const std::int64_t days = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  // 1970-01-01 was a Thursday (5).
  const std::int64_t w = ((days % 7) + 7 + 4) % 7;  // 0 = Sunday
  return static_cast<int>(w) + 1;
}

// A day of the years 1753 to 9999 (the range of SQL Server's datetime).
bool ValidDate(int year, int month, int day) {
  // Every month has 28 days: the length of the month is worked out only
  // for a day past them.
  return year >= 1753 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         (day <= 28 || day <= DaysInMonth(year, month));
}

// The parsers read fields by digit count alone, so this is where a month 13, a 30 February or a
// minute 75 is refused.
bool Valid(const DateParts& p) {
  return ValidDate(p.year, p.month, p.day) && p.hour >= 0 && p.hour <= 23 && p.minute >= 0 &&
         p.minute <= 59 && p.second >= 0 && p.second <= 59 && p.msec >= 0 && p.msec <= 999;
}

// Reads 1 to `max` digits.
bool ReadNumber(std::string_view s, std::size_t& i, int minDigits, int maxDigits, int& out) {
  int n = 0, v = 0;
  while (i < s.size() && IsDigit(s[i]) && n < maxDigits) {
    v = v * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  // On failure `out` keeps its old value, but `i` has already passed the digits read; callers give
  // up then rather than try another form from there.
  if (n < minDigits) return false;
  out = v;
  return true;
}

// Reads h:m, optionally :s, a fraction and AM or PM, and leaves `i` behind what it took. The
// caller must still check that nothing follows and that the fields are in range; the only range
// checked here is the hour of a 12-hour time.
bool ParseTime(std::string_view s, std::size_t& i, DateParts& p) {
  if (!ReadNumber(s, i, 1, 2, p.hour)) return false;
  if (i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!ReadNumber(s, i, 1, 2, p.minute)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!ReadNumber(s, i, 1, 2, p.second)) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      int digits = 0, v = 0;
      while (i < s.size() && IsDigit(s[i])) {
        if (digits == 3) return false;  // datetime keeps milliseconds only
        v = v * 10 + (s[i] - '0');
        ++digits;
        ++i;
      }
      // The digits are a decimal fraction, not a count of milliseconds, so short ones are scaled
      // up: ".5" becomes 500 and ".25" becomes 250. A dot with no digits leaves 0.
      while (digits > 0 && digits < 3) {
        v *= 10;
        ++digits;
      }
      p.msec = v;
    }
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i + 1 < s.size() && (s[i] == 'A' || s[i] == 'a' || s[i] == 'P' || s[i] == 'p') &&
      (s[i + 1] == 'M' || s[i + 1] == 'm')) {
    const bool pm = s[i] == 'P' || s[i] == 'p';
    // A 12-hour clock has no hour 0 or 13, so "13:00 PM" is refused. Otherwise 12 AM becomes 0, 12
    // PM stays 12 and 1 PM becomes 13.
    if (p.hour < 1 || p.hour > 12) return false;
    if (pm && p.hour < 12) p.hour += 12;
    if (!pm && p.hour == 12) p.hour = 0;
    i += 2;
  }
  return true;
}

std::string Quoted(std::string_view text) { return std::string(text); }

[[noreturn]] void ConversionFailed(std::string_view text, Kind target) {
  throw MakeError(err::kConversion, "Conversion failed when converting the varchar value '" +
                                        Quoted(text) + "' to data type " + KindName(target) + ".");
}

}  // namespace

// Both range tests rest on the order in which Kind declares its values: the integer kinds must
// stand together from Bit to BigInt, with the other numeric kinds after them up to Float.
bool IsNumeric(Kind k) { return k >= Kind::Bit && k <= Kind::Float; }
bool IsInteger(Kind k) { return k >= Kind::Bit && k <= Kind::BigInt; }

// Picks the type two operands are brought to. A NULL literal has no say; otherwise the kind
// declared later in Kind wins, so reordering that enum changes the type of mixed expressions.
Kind Dominant(Kind a, Kind b) {
  if (a == Kind::Null) return b;
  if (b == Kind::Null) return a;
  return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

// These names go into error messages, which is why Decimal reads "numeric" whichever of the two
// words the declaration used.
std::string KindName(Kind k) {
  switch (k) {
    case Kind::Null:
      return "null";
    case Kind::Unknown:
      return "sql_variant";
    case Kind::Text:
      return "varchar";
    case Kind::Bit:
      return "bit";
    case Kind::TinyInt:
      return "tinyint";
    case Kind::SmallInt:
      return "smallint";
    case Kind::Int:
      return "int";
    case Kind::BigInt:
      return "bigint";
    case Kind::Money:
      return "money";
    case Kind::Decimal:
      return "numeric";
    case Kind::Float:
      return "float";
    case Kind::DateTime:
      return "datetime";
  }
  return "sql_variant";
}

namespace {
// Shared by declared column types and type names in statements. It gives Unknown for a name it
// does not recognise and leaves it to the caller whether that is an error. The length is kept for
// text kinds only.
SqlType FromBaseName(std::string_view base, int length, bool hasLength) {
  SqlType t;
  auto is = [&](std::string_view w) { return EqualsNoCase(base, w); };
  if (is("int") || is("integer"))
    t.kind = Kind::Int;
  else if (is("bigint"))
    t.kind = Kind::BigInt;
  else if (is("smallint"))
    t.kind = Kind::SmallInt;
  else if (is("tinyint"))
    t.kind = Kind::TinyInt;
  else if (is("bit") || is("boolean"))
    t.kind = Kind::Bit;
  else if (is("float") || is("real") || is("double"))
    t.kind = Kind::Float;
  else if (is("decimal") || is("numeric"))
    t.kind = Kind::Decimal;
  else if (is("money") || is("smallmoney"))
    t.kind = Kind::Money;
  else if (is("datetime") || is("smalldatetime") || is("date") || is("datetime2"))
    t.kind = Kind::DateTime;
  else if (is("varchar") || is("nvarchar") || is("char") || is("nchar") || is("text") ||
           is("ntext") || is("sysname")) {
    t.kind = Kind::Text;
    // 0 stands for a text without a written length; TypeFromName replaces it with a default,
    // TypeFromDeclared leaves it so.
    t.size = hasLength ? length : 0;
  } else {
    t.kind = Kind::Unknown;
  }
  return t;
}
}  // namespace

// Reads a type as the schema spells it. The base name ends at a blank or parenthesis, so "varchar
// (20)" gives varchar with length 20 and "double precision" is taken as double. Unlike
// TypeFromName it does not throw for an unknown type but returns Kind::Unknown.
SqlType TypeFromDeclared(std::string_view declared) {
  std::size_t i = 0;
  while (i < declared.size() && IsBlank(declared[i])) ++i;
  std::size_t j = i;
  while (j < declared.size() && declared[j] != '(' && !IsBlank(declared[j])) ++j;
  const std::string_view base = declared.substr(i, j - i);
  int length = 0;
  bool hasLength = false;
  std::size_t k = declared.find('(', j);
  if (k != std::string_view::npos) {
    ++k;
    while (k < declared.size() && IsBlank(declared[k])) ++k;
    if (k < declared.size() && IsDigit(declared[k])) {
      hasLength = true;
      // The bound keeps the int from overflowing: at most 99999999 can take one more digit, which
      // gives 999999999. Digits after that are ignored.
      while (k < declared.size() && IsDigit(declared[k]) && length < 100000000)
        length = length * 10 + (declared[k++] - '0');
    } else if (declared.substr(k, 3).size() == 3 && EqualsNoCase(declared.substr(k, 3), "max")) {
      hasLength = true;
      // -1 marks varchar(max), apart from 0 for no length at all.
      length = -1;
    }
  }
  return FromBaseName(base, length, hasLength);
}

SqlType TypeFromName(const TypeName& t, bool isCastTarget) {
  SqlType r = FromBaseName(t.base, t.length, t.hasLength);
  if (r.kind == Kind::Unknown) throw Unsupported("the data type " + t.base);
  // In T-SQL a varchar without a length means 30 characters in CAST and CONVERT but 1 in a
  // declaration.
  if (r.kind == Kind::Text && !t.hasLength) r.size = isCastTarget ? 30 : 1;
  // For a decimal, size holds the scale, not the precision: decimal(19,4) gets size 4.
  if (r.kind == Kind::Decimal && t.hasLength && t.scale > 0) r.size = t.scale;
  return r;
}

// Accepts a time alone, yyyymmdd, or a year-first date with '-', '/' or '.', the last two
// optionally followed by a time. Fields the text does not give keep the defaults of DateParts, and
// a blank text gives those defaults rather than a failure. Anything else, including an impossible
// date, gives nullopt.
std::optional<DateParts> ParseDateText(std::string_view text) {
  const std::string_view s = Trim(text);
  DateParts p;
  if (s.empty()) return p;
  std::size_t i = 0;
  // A time alone.
  {
    std::size_t k = 0;
    while (k < s.size() && IsDigit(s[k])) ++k;
    // One or two digits and a colon can only begin a time, as both date forms start with at least
    // four digits.
    if (k > 0 && k <= 2 && k < s.size() && s[k] == ':') {
      if (!ParseTime(s, i, p) || i != s.size() || !Valid(p)) return std::nullopt;
      return p;
    }
  }
  std::size_t k = 0;
  while (k < s.size() && IsDigit(s[k])) ++k;
  if (k == 8 && (k == s.size() || s[k] == ' ' || s[k] == 'T')) {
    // The results need no check here: eight digits are known to be there, and the fixed widths
    // split 20240131 into 2024, 01 and 31.
    ReadNumber(s, i, 4, 4, p.year);
    ReadNumber(s, i, 2, 2, p.month);
    ReadNumber(s, i, 2, 2, p.day);
  } else if (k == 4 && k < s.size() && (s[k] == '-' || s[k] == '/' || s[k] == '.')) {
    const char sep = s[k];
    ReadNumber(s, i, 4, 4, p.year);
    ++i;
    if (!ReadNumber(s, i, 1, 2, p.month)) return std::nullopt;
    // Both separators must be the same, so "2024-01/05" is refused.
    if (i >= s.size() || s[i] != sep) return std::nullopt;
    ++i;
    if (!ReadNumber(s, i, 1, 2, p.day)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (i < s.size()) {
    // A 'T' or blank promises a time, so "20240131T" fails in ParseTime. A trailing blank cannot
    // get here, as the text was trimmed.
    if (s[i] == 'T') {
      ++i;
    } else if (s[i] == ' ') {
      while (i < s.size() && s[i] == ' ') ++i;
    } else {
      // Also catches a day with too many digits: in "2024-01-315" the day reads 31 and the 5 is
      // left over.
      return std::nullopt;
    }
    if (!ParseTime(s, i, p) || i != s.size()) return std::nullopt;
  }
  if (!Valid(p)) return std::nullopt;
  return p;
}

namespace {

// Eight bytes of the canonical form, '0' where a digit stands: the bytes as
// one word (the first byte lowest, as a little-endian load reads a text),
// and for each byte what takes a byte that passes to 0x7F at most and any
// other byte above it (0x76 after a digit, which leaves 0-9 against '0';
// 0x7F after a separator, which leaves 0).
struct Form8 {
  std::uint64_t word = 0;
  std::uint64_t limit = 0;
};

constexpr Form8 FormOf(const char (&form)[9]) {
  Form8 f;
  // Goes from the last character to the first, so that form[0] is shifted in last and ends in the
  // lowest byte, where a little-endian load puts it.
  for (int i = 7; i >= 0; --i) {
    f.word = (f.word << 8) | static_cast<unsigned char>(form[i]);
    f.limit = (f.limit << 8) | (form[i] == '0' ? 0x76u : 0x7Fu);
  }
  return f;
}

constexpr Form8 kDateForm = FormOf("0000-00-");    // bytes 0-7
constexpr Form8 kHourForm = FormOf("00 00:00");    // bytes 8-15
constexpr Form8 kSecondForm = FormOf("0:00.000");  // bytes 15-22

// True when the eight bytes at `at` have the form `f`. They are compared
// with it by XOR; adding the limit sets a byte's top bit exactly when the
// byte left more than it may, and a byte whose own top bit is set fails as
// well (a carry it makes into the next byte cannot hide that).
bool HasForm(const char* at, const Form8& f) {
  // The caller must have made sure that eight bytes can be read at `at`; memcpy lets them start at
  // any address, such as offset 15.
  std::uint64_t w = 0;
  std::memcpy(&w, at, sizeof w);
  const std::uint64_t x = w ^ f.word;
  // Where the form has '0', '7' leaves 7 and 7 + 0x76 = 0x7D passes, while ':' leaves 0x0A and
  // 0x0A + 0x76 = 0x80 sets the top bit. Where it has a separator, a difference of 1 already gives
  // 0x80.
  return (((x + f.limit) | x) & 0x8080808080808080ull) == 0;
}

// True when `s` has the form "yyyy-mm-dd hh:nn:ss.zzz", digits where the
// form has letters; says nothing of the values.
bool HasCanonicalForm(std::string_view s) {
  // This length check comes before the word reads: the last one starts at byte 15 and ends at byte
  // 22, exactly the end of the text.
  if (s.size() != 23) return false;
  // Every date column of every result row and every date a statement
  // formats comes here: the form is checked in three words (the last two
  // share byte 15).
  if constexpr (std::endian::native == std::endian::little) {
    return HasForm(s.data(), kDateForm) && HasForm(s.data() + 8, kHourForm) &&
           HasForm(s.data() + 15, kSecondForm);
  } else {
    // The form words are laid out for a little-endian load, so other machines compare byte by
    // byte.
    constexpr std::string_view kForm = "0000-00-00 00:00:00.000";
    for (std::size_t i = 0; i < kForm.size(); ++i)
      if (kForm[i] == '0' ? !IsDigit(s[i]) : s[i] != kForm[i]) return false;
    return true;
  }
}

}  // namespace

bool IsCanonical(std::string_view s) {
  // Must come first: the tests below index fixed positions and take the characters there for
  // digits. Milliseconds need no test of their own, as three digits cannot exceed 999.
  if (!HasCanonicalForm(s)) return false;
  // The digits of a field compare as its value: hour, minute and second
  // are checked on their digits, and only the date is read as numbers.
  if (s[11] > '2' || (s[11] == '2' && s[12] > '3') || s[14] > '5' || s[17] > '5') return false;
  auto d = [&](std::size_t at) { return s[at] - '0'; };
  return ValidDate(((d(0) * 10 + d(1)) * 10 + d(2)) * 10 + d(3), d(5) * 10 + d(6),
                   d(8) * 10 + d(9));
}

// `p` is written only after the whole text has passed, so a false result leaves it as it was.
bool SplitCanonical(std::string_view s, DateParts& p) {
  // yyyy-mm-dd hh:nn:ss.zzz, valid as IsCanonical says; the fields read
  // without a loop each.
  if (!IsCanonical(s)) return false;
  auto d = [&](std::size_t at) { return s[at] - '0'; };
  p.year = ((d(0) * 10 + d(1)) * 10 + d(2)) * 10 + d(3);
  p.month = d(5) * 10 + d(6);
  p.day = d(8) * 10 + d(9);
  p.hour = d(11) * 10 + d(12);
  p.minute = d(14) * 10 + d(15);
  p.second = d(17) * 10 + d(18);
  p.msec = (d(20) * 10 + d(21)) * 10 + d(22);
  return true;
}

std::string Canonical(const DateParts& p) {
  // "yyyy-mm-dd hh:nn:ss.zzz", digit by digit: a conversion of a text to a
  // date-time writes one for every value of a statement that converts. Parts
  // outside their fields' widths are written as printf writes them.
  if (p.year < 0 || p.year > 9999 || p.month < 0 || p.month > 99 || p.day < 0 || p.day > 99 ||
      p.hour < 0 || p.hour > 99 || p.minute < 0 || p.minute > 99 || p.second < 0 || p.second > 99 ||
      p.msec < 0 || p.msec > 999) {
    // Large enough for the worst case: seven ints of up to 11 characters, six separators and the
    // terminator make 84.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second, p.msec);
    return buf;
  }
  // Each field with its width and the character that follows it; 0 after the milliseconds means
  // none. Widths and separators add up to the 23 characters of `out`.
  const struct {
    int value, width;
    char after;
  } fields[] = {{p.year, 4, '-'},   {p.month, 2, '-'},  {p.day, 2, ' '}, {p.hour, 2, ':'},
                {p.minute, 2, ':'}, {p.second, 2, '.'}, {p.msec, 3, 0}};
  std::string out(23, '0');
  std::size_t at = 0;
  // Each field is filled from its last digit back, so a day 7 writes '7' and then '0', giving
  // "07".
  for (const auto& f : fields) {
    for (int i = f.width - 1, v = f.value; i >= 0; --i, v /= 10)
      out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
    at += static_cast<std::size_t>(f.width);
    if (f.after) out[at++] = f.after;
  }
  return out;
}

// Gives the canonical text for any form ParseDateText accepts: "2024-1-5 3:07:09.5 PM" becomes
// "2024-01-05 15:07:09.500". A text already canonical is returned as it is, without being parsed
// and written again.
std::string TextToDateTime(std::string_view text) {
  if (IsCanonical(text)) return std::string(text);
  const auto parsed = ParseDateText(text);
  if (!parsed)
    throw MakeError(err::kDateConversion,
                    "Conversion failed when converting date and/or time from character string.");
  return Canonical(*parsed);
}

// The same rules and error as TextToDateTime, for callers that need the fields and not a text.
DateParts DateTimeValue(std::string_view text) {
  DateParts p;
  if (SplitCanonical(text, p)) return p;
  const auto parsed = ParseDateText(text);
  if (!parsed)
    throw MakeError(err::kDateConversion,
                    "Conversion failed when converting date and/or time from character string.");
  return *parsed;
}

std::string FormatDateTime(const DateParts& p, int style) {
  // Written into a buffer of its own: the function runs once per row of a
  // query that converts a column, so it builds no texts on the way.
  char buf[40];
  std::size_t n = 0;
  // put does not check the buffer's end. With fields in the ranges of a valid date-time the
  // longest output here, style 121, takes 23 of the 40 characters.
  auto put = [&](char c) { buf[n++] = c; };
  auto num = [&](int v, int width) {
    char digits[12];
    int count = 0;
    // Digits come out lowest first and are written back in reverse after the padding. The do-while
    // gives a value of 0 one digit, so 0 at width 2 is "00".
    do {
      digits[count++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0 && count < 11);
    for (int i = count; i < width; ++i) put('0');
    while (count > 0) put(digits[--count]);
  };
  auto date = [&](char sep, bool dayFirst, bool yearFirst) {
    // The year-first order ignores dayFirst and is the only one that allows an empty separator,
    // which style 112 uses to give 20240105.
    if (yearFirst) {
      num(p.year, 4);
      if (sep) put(sep);
      num(p.month, 2);
      if (sep) put(sep);
      num(p.day, 2);
      return;
    }
    num(dayFirst ? p.day : p.month, 2);
    put(sep);
    num(dayFirst ? p.month : p.day, 2);
    put(sep);
    num(p.year, 4);
  };
  auto time = [&](bool withMs, char msSep) {
    num(p.hour, 2);
    put(':');
    num(p.minute, 2);
    put(':');
    num(p.second, 2);
    if (withMs) {
      put(msSep);
      num(p.msec, 3);
    }
  };
  switch (style) {
    case 0:
    case 100: {
      static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
      int h12 = p.hour % 12;
      if (h12 == 0) h12 = 12;
      // Day and hour are padded with a blank, not a zero, as in "Jan  5 2024  3:07PM". The month
      // must be 1 to 12, since it indexes the table.
      std::snprintf(buf, sizeof buf, "%s %2d %04d %2d:%02d%s", kMonths[p.month - 1], p.day, p.year,
                    h12, p.minute, p.hour < 12 ? "AM" : "PM");
      return buf;
    }
    case 101:
      date('/', false, false);
      break;
    case 102:
      date('.', false, true);
      break;
    case 103:
      date('/', true, false);
      break;
    case 104:
      date('.', true, false);
      break;
    case 105:
      date('-', true, false);
      break;
    case 110:
      date('-', false, false);
      break;
    case 111:
      date('/', false, true);
      break;
    case 112:
      date('\0', false, true);
      break;
    case 8:
    case 108:
      time(false, 0);
      break;
    case 114:
      time(true, ':');
      break;
    case 20:
    case 120:
      date('-', false, true);
      put(' ');
      time(false, 0);
      break;
    case 21:
    case 25:
    case 121:
      date('-', false, true);
      put(' ');
      time(true, '.');
      break;
    case 23:
      date('-', false, true);
      break;
    case 126:
      date('-', false, true);
      put('T');
      // Style 126 drops the fraction when it is zero: "2024-01-05T15:07:09", but
      // "2024-01-05T15:07:09.500".
      time(p.msec != 0, '.');
      break;
    default:
      throw Unsupported("CONVERT style " + std::to_string(style));
  }
  return std::string(buf, n);
}

bool IsDatePartName(std::string_view part) {
  // The same names as DatePart answers below; a name added to one must be added to the other, or
  // it is recognised here and then throws there.
  static constexpr std::string_view kNames[] = {
      "year", "yy",        "yyyy",    "quarter", "qq",  "q",           "month", "mm",
      "m",    "dayofyear", "dy",      "y",       "day", "dd",          "d",     "week",
      "wk",   "ww",        "weekday", "dw",      "w",   "hour",        "hh",    "minute",
      "mi",   "n",         "second",  "ss",      "s",   "millisecond", "ms"};
  for (std::string_view n : kNames)
    if (EqualsNoCase(part, n)) return true;
  return false;
}

std::int64_t DatePart(std::string_view part, const DateParts& p) {
  auto is = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (EqualsNoCase(part, n)) return true;
    return false;
  };
  if (is({"year", "yy", "yyyy"})) return p.year;
  // Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2.
  if (is({"quarter", "qq", "q"})) return (p.month - 1) / 3 + 1;
  if (is({"month", "mm", "m"})) return p.month;
  if (is({"dayofyear", "dy", "y"})) return DayOfYear(p);
  if (is({"day", "dd", "d"})) return p.day;
  if (is({"week", "wk", "ww"})) {
    // Weeks start on Sunday; 1 January is always in week 1.
    const int jan1 = WeekDay(p.year, 1, 1);
    // Shifts the day of the year by the weekday of 1 January, so that the week number changes on
    // Sundays. 2024 began on a Monday (2): 6 January gives (5 + 1) / 7 + 1 = 1, and Sunday the 7th
    // gives (6 + 1) / 7 + 1 = 2.
    return (DayOfYear(p) - 1 + (jan1 - 1)) / 7 + 1;
  }
  // The short names are easily confused: "w" is the weekday while "wk" and "ww" are the week, "y"
  // is the day of the year, and "m" is the month while "n" is the minute.
  if (is({"weekday", "dw", "w"})) return WeekDay(p.year, p.month, p.day);
  if (is({"hour", "hh"})) return p.hour;
  if (is({"minute", "mi", "n"})) return p.minute;
  if (is({"second", "ss", "s"})) return p.second;
  if (is({"millisecond", "ms"})) return p.msec;
  throw Unsupported("the date part " + std::string(part));
}

// True when the text reads as some numeric type, not as every one: "$5" passes here, yet
// TextToInteger refuses it.
bool IsNumericText(std::string_view text) {
  const std::string_view s = Trim(text);
  if (s.empty()) return false;
  // The money form: currency sign and sign in either order, digits with
  // thousands separators, an optional fraction. Every part may be missing,
  // which is why "-", "+", "$" and "." count as numbers.
  {
    std::size_t i = 0;
    bool sign = false, currency = false;
    // Two passes allow both "-$5" and "$-5", and the flags allow each sign once, so "--5" fails.
    // In the second order the first pass takes only the '$' and the second the minus.
    for (int pass = 0; pass < 2; ++pass) {
      if (!sign && i < s.size() && (s[i] == '+' || s[i] == '-')) {
        sign = true;
        ++i;
        while (i < s.size() && s[i] == ' ') ++i;
      }
      if (!currency && i < s.size() && s[i] == '$') {
        currency = true;
        ++i;
        while (i < s.size() && s[i] == ' ') ++i;
      }
    }
    while (i < s.size() && (IsDigit(s[i]) || s[i] == ',')) ++i;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && IsDigit(s[i])) ++i;
    }
    if (i == s.size()) return true;
  }
  // The float form: a mantissa with at least one digit and an exponent.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) {
    ++i;
    ++digits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) {
      ++i;
      ++digits;
    }
  }
  // Without an exponent there is nothing left to accept, since a plain number has already passed
  // as the money form.
  if (digits == 0 || i >= s.size()) return false;
  if (s[i] != 'e' && s[i] != 'E' && s[i] != 'd' && s[i] != 'D') return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t expDigits = 0;
  while (i < s.size() && IsDigit(s[i])) {
    ++i;
    ++expDigits;
  }
  return expDigits > 0 && i == s.size();
}

namespace {

// The values an integer type holds (bigint for any other kind).
std::pair<std::int64_t, std::int64_t> IntegerRange(Kind target) {
  switch (target) {
    case Kind::Int:
      return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    case Kind::SmallInt:
      return {-32768, 32767};
    case Kind::TinyInt:
      return {0, 255};
    // Bit has no range of its own here. TextToInteger settles its 0 or 1 before asking for a
    // range.
    default:
      return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  }
}

}  // namespace

std::int64_t CheckIntegerRange(std::int64_t v, Kind target) {
  const auto [lo, hi] = IntegerRange(target);
  if (v < lo || v > hi)
    throw MakeError(
        err::kArithOverflow,
        "Arithmetic overflow error converting expression to data type " + KindName(target) + ".");
  return v;
}

// A blank text counts as 0, but a sign alone or a decimal point is a conversion error, so "1.5" is
// refused. For Bit the words true and false are accepted too, and any nonzero number gives 1.
std::int64_t TextToInteger(std::string_view text, Kind target) {
  const std::string_view s = Trim(text);
  if (target == Kind::Bit) {
    if (EqualsNoCase(s, "true")) return 1;
    if (EqualsNoCase(s, "false")) return 0;
  }
  if (s.empty()) return 0;
  std::size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  if (i >= s.size()) ConversionFailed(text, target);
  // Accumulate as a negative number so that the smallest bigint fits.
  std::int64_t v = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) ConversionFailed(text, target);
    const int d = s[i] - '0';
    // Tests v * 10 - d against the least bigint before computing it, as signed overflow is
    // undefined. The loop goes on after an overflow, so that a later character that is no digit is
    // still reported as a failed conversion.
    if (v < (std::numeric_limits<std::int64_t>::min() + d) / 10) overflow = true;
    if (!overflow) v = v * 10 - d;
  }
  // 9223372036854775808 without a minus fits the negative accumulator but has no positive bigint,
  // so negating it would overflow.
  if (!overflow && !negative && v == std::numeric_limits<std::int64_t>::min()) overflow = true;
  if (!overflow && !negative) v = -v;
  // Comes before the range check: a number too long for bigint is certainly not zero, so as a bit
  // it is 1.
  if (target == Kind::Bit) return overflow ? 1 : (v != 0 ? 1 : 0);
  const auto [lo, hi] = IntegerRange(target);
  if (overflow || v < lo || v > hi)
    throw MakeError(err::kConversionOverflow, "The conversion of the varchar value '" +
                                                  Quoted(text) + "' overflowed an " +
                                                  KindName(target) + " column.");
  return v;
}

double TextToFloat(std::string_view text) {
  const std::string_view s = Trim(text);
  if (s.empty()) return 0.0;
  std::string buf(s);
  for (char& c : buf)
    if (c == 'd' || c == 'D') c = 'e';
  std::size_t i = 0;
  if (buf[i] == '+' || buf[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < buf.size() && IsDigit(buf[i])) ++i, ++digits;
  if (i < buf.size() && buf[i] == '.') {
    ++i;
    while (i < buf.size() && IsDigit(buf[i])) ++i, ++digits;
  }
  bool ok = digits > 0;
  if (ok && i < buf.size() && buf[i] == 'e') {
    ++i;
    if (i < buf.size() && (buf[i] == '+' || buf[i] == '-')) ++i;
    std::size_t e = 0;
    while (i < buf.size() && IsDigit(buf[i])) ++i, ++e;
    ok = e > 0;
  }
  // The syntax is checked by hand because strtod alone would take "inf", "nan" or hexadecimal and
  // stop quietly at trailing characters.
  if (!ok || i != buf.size())
    throw MakeError(err::kNumericConversion, "Error converting data type varchar to float.");
  const double v = std::strtod(buf.c_str(), nullptr);
  // strtod returns infinity for a value too large for a double; that is an error here, not a
  // result.
  if (!std::isfinite(v))
    throw MakeError(err::kNumericConversion, "Error converting data type varchar to float.");
  return v;
}

// The return value tells which output holds the answer: true for a whole number in `whole`, false
// for `real`. "12.00" gives true and 12, "12.5" gives false and 12.5.
bool TextToDecimal(std::string_view text, std::int64_t& whole, double& real, Kind target) {
  std::string_view s = Trim(text);
  const std::string message = target == Kind::Money
                                  ? "Cannot convert a char value to money. The char value has "
                                    "incorrect syntax."
                                  : "Error converting data type varchar to numeric.";
  std::string digits;
  bool negative = false;
  std::size_t i = 0;
  // A blank text is 0 as money, but for numeric it falls through to the error below because it has
  // no digits.
  if (target == Kind::Money && s.empty()) {
    whole = 0;
    return true;
  }
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (target == Kind::Money && i < s.size() && s[i] == '$') ++i;
  std::size_t intDigits = 0, fracDigits = 0;
  std::string frac;
  while (i < s.size() && (IsDigit(s[i]) || (target == Kind::Money && s[i] == ','))) {
    // Thousands separators of money are dropped wherever they stand among the whole digits:
    // "1,234" is collected as 1234.
    if (s[i] != ',') {
      digits += s[i];
      ++intDigits;
    }
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) {
      frac += s[i++];
      ++fracDigits;
    }
  }
  // Money may lack digits altogether, so "$" alone passes and becomes 0; numeric needs at least
  // one on either side of the point.
  if (i != s.size() || (intDigits + fracDigits == 0 && target != Kind::Money))
    throw MakeError(err::kNumericConversion, message);
  bool integral = true;
  for (char c : frac)
    if (c != '0') integral = false;
  if (integral) {
    // Exact whenever the whole number fits a bigint (numeric(19,0) holds
    // nineteen digits; a double would round them).
    std::int64_t v = 0;
    bool fits = true;
    for (char c : digits) {
      const int d = c - '0';
      // Checks before multiplying that v * 10 + d stays within bigint.
      if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) {
        fits = false;
        break;
      }
      v = v * 10 + d;
    }
    if (fits) {
      whole = negative ? -v : v;
      return true;
    }
  }
  // Builds a plain text for strtod from the collected digits, without currency sign or commas:
  // "-$1,234.50" becomes "-1234.50" and ".5" becomes "0.5".
  std::string all = negative ? "-" : "";
  all += digits.empty() ? std::string("0") : digits;
  all += '.';
  all += frac.empty() ? std::string("0") : frac;
  real = std::strtod(all.c_str(), nullptr);
  if (integral && std::fabs(real) < 9.2e18) {
    whole = static_cast<std::int64_t>(real);
    return true;
  }
  return false;
}

std::int64_t FloatToInteger(double v, Kind target) {
  // Must precede the cast, which is undefined for a value outside bigint. The constant is 2^63 as
  // a double: the upper bound itself is too large, while -2^63 is the least bigint and is allowed.
  if (!std::isfinite(v) || v >= 9.2233720368547758e18 || v < -9.2233720368547758e18)
    throw MakeError(
        err::kArithOverflow,
        "Arithmetic overflow error converting expression to data type " + KindName(target) + ".");
  // The cast cuts toward zero and does not round: 2.9 gives 2 and -2.9 gives -2.
  return CheckIntegerRange(static_cast<std::int64_t>(v), target);
}

std::string FloatToSqlText(double v) {
  char buf[64];
  // Six significant digits, as SQL Server shows a float by default: 0.1 stays "0.1" and 1234567
  // becomes 1.23457e+06, whose exponent is widened below.
  std::snprintf(buf, sizeof buf, "%.6g", v);
  std::string s = buf;
  const std::size_t e = s.find('e');
  if (e != std::string::npos) {
    // SQL Server writes three exponent digits: 1.23457e+006.
    std::string mant = s.substr(0, e);
    // printf puts a sign after the 'e' even for positive exponents, so the digits start two places
    // on.
    const char sign = s[e + 1];
    std::string digits = s.substr(e + 2);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    s = mant + "e" + sign + digits;
  }
  return s;
}

std::string DecimalToSqlText(double v) {
  char buf[64];
  // Fifteen significant digits hide the binary rounding of a double: 0.1 + 0.2 prints as 0.3.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

}  // namespace lis::db::tsql

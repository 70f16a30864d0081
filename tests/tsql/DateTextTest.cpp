// The canonical date-time text "yyyy-mm-dd hh:nn:ss.zzz" is how dates are
// stored and bound; SplitCanonical reads it on every date a result row holds
// and every date a statement formats. It must accept exactly that form with
// a valid date and time, whatever byte stands anywhere else.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/db/tsql/Values.h"

namespace {

using lis::db::tsql::DateParts;
using lis::db::tsql::IsCanonical;
using lis::db::tsql::ParseDateText;
using lis::db::tsql::SplitCanonical;

constexpr std::string_view kForm = "0000-00-00 00:00:00.000";

// The form, byte by byte: digits where the form has '0', its separators
// elsewhere.
bool HasCanonicalForm(std::string_view s) {
  if (s.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (kForm[i] == '0' ? !digit : s[i] != kForm[i]) return false;
  }
  return true;
}

// Every byte value at every place of a valid text: accepted exactly when
// the text keeps the form and still names a valid date and time (which the
// general date parser decides for a text of the form), with its parts.
TEST(CanonicalDateText, AcceptsExactlyTheFormAtEveryByte) {
  const std::string base = "2026-12-22 01:58:59.123";
  for (std::size_t at = 0; at < base.size(); ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string text = base;
      text[at] = static_cast<char>(b);
      DateParts got;
      const bool accepted = SplitCanonical(text, got);
      const auto parsed = HasCanonicalForm(text) ? ParseDateText(text) : std::nullopt;
      ASSERT_EQ(accepted, parsed.has_value()) << "byte " << b << " at " << at << ": " << text;
      ASSERT_EQ(IsCanonical(text), accepted) << "byte " << b << " at " << at << ": " << text;
      if (!accepted) continue;
      EXPECT_EQ(got.year, parsed->year) << text;
      EXPECT_EQ(got.month, parsed->month) << text;
      EXPECT_EQ(got.day, parsed->day) << text;
      EXPECT_EQ(got.hour, parsed->hour) << text;
      EXPECT_EQ(got.minute, parsed->minute) << text;
      EXPECT_EQ(got.second, parsed->second) << text;
      EXPECT_EQ(got.msec, parsed->msec) << text;
    }
  }
}

TEST(CanonicalDateText, RefusesOtherLengthsAndInvalidDates) {
  struct Case {
    std::string_view text;
    bool accepted;
  };
  const Case cases[] = {
      {"1753-01-01 00:00:00.000", true},
      {"9999-12-31 23:59:59.999", true},
      {"2024-02-29 12:00:00.000", true},
      {"1752-12-31 23:59:59.999", false},
      {"2023-02-29 12:00:00.000", false},
      {"2026-13-01 00:00:00.000", false},
      {"2026-04-31 00:00:00.000", false},
      {"2026-12-00 00:00:00.000", false},
      {"2026-12-22 24:00:00.000", false},
      {"2026-12-22 23:60:00.000", false},
      {"2026-12-22 23:59:60.000", false},
      {"2026-12-22 01:58:59.12", false},
      {"2026-12-22 01:58:59.1234", false},
      {"2026-12-22", false},
      {"2026-12-22T01:58:59.123", false},
      {"2026/12/22 01:58:59.123", false},
      {"", false},
  };
  for (const Case& c : cases) {
    DateParts p;
    EXPECT_EQ(SplitCanonical(c.text, p), c.accepted) << c.text;
    EXPECT_EQ(IsCanonical(c.text), c.accepted) << c.text;
  }
}

// Every two-digit value of each field of the time, and every day of every
// month of years around the leap rules and the first year: the check
// without the parts agrees with the split and with the general parser.
TEST(CanonicalDateText, CheckWithoutPartsAgreesOnEveryFieldValue) {
  auto two = [](int v) {
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  };
  auto agree = [](const std::string& text) {
    DateParts p;
    const bool split = SplitCanonical(text, p);
    ASSERT_EQ(IsCanonical(text), split) << text;
    ASSERT_EQ(ParseDateText(text).has_value(), split) << text;
  };
  for (int v = 0; v < 100; ++v) {
    agree("2024-03-05 " + two(v) + ":20:33.123");
    agree("2024-03-05 14:" + two(v) + ":33.123");
    agree("2024-03-05 14:20:" + two(v) + ".123");
    agree("2024-" + two(v) + "-05 14:20:33.123");
  }
  for (const char* year : {"1752", "1753", "1900", "2000", "2023", "2024", "2100", "9999"})
    for (int month = 1; month <= 12; ++month)
      for (int day = 0; day < 100; ++day)
        agree(std::string(year) + "-" + two(month) + "-" + two(day) + " 00:00:00.000");
}

}  // namespace

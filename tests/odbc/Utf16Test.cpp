// UTF-8 <-> UTF-16 at the edge of the wide ODBC API.

#include <gtest/gtest.h>

#include "platform/db/odbc/Utf16.h"

namespace lis::db::odbc {
namespace {

TEST(OdbcUtf16, RoundTripsEveryPlane) {
  // Legend: UTF-8 | UTF-16.
  const std::pair<std::string, std::u16string> cases[] = {
      {"", u""},
      {"SerialNo 1001", u"SerialNo 1001"},
      {"\xC3\xA9", u"\u00E9"},                               // two bytes
      {"\xE5\xBC\xA0\xE4\xB8\x89", u"\u5F20\u4E09"},         // 张三
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},                 // U+1F600, a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},                 // U+10FFFF, the last code point
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // an embedded NUL stays
  };
  for (const auto& [utf8, utf16] : cases) {
    SCOPED_TRACE(utf8);
    EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
  }
}

TEST(OdbcUtf16, RefusesInvalidUtf8AndSaysWhere) {
  // Legend: bytes | offset of the first bad byte.
  const std::pair<std::string, std::size_t> cases[] = {
      {"ab\x80", 2},            // a stray continuation byte
      {"a\xE5\xBC", 1},         // cut short at the end
      {"a\xE5z\x89", 1},        // a continuation byte missing
      {"\xC0\xAF", 0},          // overlong '/'
      {"ok\xED\xA0\x80", 2},    // an encoded surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xFF", 0},              // never valid
      {"\xD5\xC5\xC8\xFD", 0},  // GBK bytes of 张三 handed over unconverted
  };
  for (const auto& [bytes, offset] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    std::size_t bad = 99;
    EXPECT_FALSE(Utf8ToUtf16(bytes, &bad).has_value());
    EXPECT_EQ(bad, offset);
  }
}

TEST(OdbcUtf16, LoneSurrogatesFromTheServerBecomeReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xD83D"
                        u"b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16ToUtf8(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"x\xD83D"), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace lis::db::odbc

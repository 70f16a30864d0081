// Splitting, SQL literals and the reversible text encoding.

#include <gtest/gtest.h>

#include <set>

#include "common/TextUtils.h"
#include "platform/Gbk.h"

namespace lis {
namespace {

TEST(SplitText, Cases) {
  // legend: text, delimiter -> parts
  struct Case {
    std::string text;
    std::string delimiter;
    TStrList parts;
  } cases[] = {
      {"", "|", {}},
      {"", "", {}},
      {"abc", "|", {"abc"}},
      {"a|b|", "|", {"a", "b", ""}},
      {"a||b", "|", {"a", "", "b"}},
      {"|a", "|", {"", "a"}},
      {" a | b ", "|", {" a ", " b "}},  // other delimiters keep the blanks
      {"1001,,1002", ",", {"1001", "", "1002"}},
      {"a<>b<>c", "<>", {"a", "b", "c"}},
      {"  a   b\t c  ", " ", {"a", "b\t", "c"}},  // runs of blanks count as one
      {"a b", "", {"a", "b"}},                    // empty delimiter means a blank
      {"   ", " ", {}},
      {"检验科|微生物", "|", {"检验科", "微生物"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SplitText(c.text, c.delimiter), c.parts)
        << "'" << c.text << "' / '" << c.delimiter << "'";
}

TEST(QuoteOrNull, Cases) {
  // legend: value, raw -> result
  struct Case {
    std::string value;
    bool raw;
    std::string result;
  } cases[] = {
      {"", false, "NULL"},     {" \t\r\n", false, "NULL"}, {"   ", true, "NULL"},
      {"abc", false, "'abc'"}, {"abc", true, "abc"},       {"O'Brien", false, "'O''Brien'"},
      {"''", false, "''''''"}, {" x ", false, "' x '"},    {"getdate()", true, "getdate()"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteOrNull(c.value, c.raw), c.result) << c.value;
  EXPECT_EQ(QuotedSql("1001'; drop table t --"), "'1001''; drop table t --'");
  EXPECT_EQ(QuotedSql(""), "''");
  // Quotes at the ends, side by side, alone, and between UTF-8 characters.
  const struct {
    std::string_view text, quoted;
  } quoted[] = {
      {"'", "''''"},
      {"'a", "'''a'"},
      {"a'", "'a'''"},
      {"a''b'''", "'a''''b'''''''"},
      {"\xE5\xBC\xA0'\xE4\xB8\x89", "'\xE5\xBC\xA0''\xE4\xB8\x89'"},
      {std::string_view("a\0'b", 4), std::string_view("'a\0''b'", 7)},
  };
  for (const auto& c : quoted) EXPECT_EQ(QuotedSql(c.text), c.quoted) << c.text;
}

TEST(EncodeText, AlphabetIsSafeInSettingsFiles) {
  ASSERT_EQ(kEncodeAlphabet.size(), 64u);
  EXPECT_EQ(std::set<char>(kEncodeAlphabet.begin(), kEncodeAlphabet.end()).size(), 64u);
  for (char c : kEncodeAlphabet) {
    EXPECT_TRUE(c > ' ' && c < 127) << c;
    EXPECT_EQ(std::string("\"';=[]").find(c), std::string::npos) << c;
  }
}

TEST(EncodeText, KnownEncodingsAndTheirDecoding) {
  // legend: plain (UTF-8, encoded as its GBK bytes) -> encoded
  struct Case {
    std::string plain;
    std::string encoded;
  } cases[] = {
      {"", "0"},
      {"A", "0011"},  // one byte: one group of four
      {"AB", "0452"},
      {"ABC", "GK93"},
      {"ABCD", "0011GaD4"},  // four bytes: the first group holds the first byte alone
      {"中", "0DRG"},        // GBK D6 D0
      {"中文", "003MqCx4"},
      {"1234567", "000nCZCqDJOt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeText(c.plain), c.encoded) << c.plain;
    EXPECT_EQ(DecodeText(c.encoded), c.plain) << c.encoded;
  }
}

TEST(DecodeText, AnyInputDecodes) {
  // legend: encoded -> decoded bytes
  struct Case {
    std::string encoded;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"0", ""},
      {"0000", ""},                              // a group of value 0 gives nothing
      {"00A0", "\x02\x80"},                      // leading zero bytes dropped
      {"1000", std::string("\x04\x00\x00", 3)},  // inner and trailing zero bytes kept
      {"100", std::string("\x10\x00", 2)},
      {"z", "\x3d"},
      {"!", "\xff"},  // outside the alphabet counts as -1
      {"0!", "\xff"},
      {"!!!!", "\xfc\xf0\xbf"},  // -266305: remainders keep the sign
      {"12345", "\x01\x08\x31\x05"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeTextBytes(c.encoded), c.bytes) << c.encoded;
  // Long inputs of any bytes decode group by group.
  std::string noise;
  for (int i = 0; i < 100000; ++i) noise += static_cast<char>(i * 37);
  EXPECT_LE(DecodeTextBytes(noise).size(), noise.size() / 4 * 3 + 3);
}

TEST(DecodeText, RoundTripsOfGbkTexts) {
  for (const std::string plain :
       {"sa", "p@ss'w0rd;=", "数据库连接错误！abc", "x", "xy", "xyz", "检验科", "√ ~ \x7f"}) {
    const std::string encoded = EncodeText(plain);
    EXPECT_EQ(encoded.size(), (Utf8ToGbk(plain).size() + 2) / 3 * 4) << plain;
    EXPECT_EQ(DecodeText(encoded), plain);
  }
}

TEST(DecodeIfEncoded, PlainAndEncodedValues) {
  // legend: stored value -> value used
  struct Case {
    std::string stored;
    std::string used;
  } cases[] = {
      {EncodeText("secret"), "secret"},
      {EncodeText("sa"), "sa"},
      {"123456", "123456"},  // decodes to a byte below 32: plain
      {"abcd", "abcd"},      // decodes to bytes above 127: plain
      {"0", ""},
      {"0000", ""},
      {"", ""},
      {EncodeText("检验"), EncodeText("检验")},  // GBK bytes are not printable ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeIfEncoded(c.stored), c.used) << c.stored;
}

}  // namespace
}  // namespace lis

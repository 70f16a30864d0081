#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Gbk.h"
#include "platform/Text.h"

namespace lis {
namespace {

TEST(Gbk, RoundTripOfChineseAndAscii) {
  const std::string utf8 = "数据库连接错误！abc √";
  const std::string gbk = Utf8ToGbk(utf8);
  EXPECT_EQ(gbk,
            "\xca\xfd\xbe\xdd\xbf\xe2\xc1\xac\xbd\xd3\xb4\xed\xce\xf3\xa3\xa1"
            "abc \xa1\xcc");
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(Gbk, ABytePastAsciiIsFoundWhereverItStands) {
  // Texts of ASCII go out as they are, so a byte of 0x80 or more must be seen
  // at every place: inside a word of eight bytes, at its edges, in the tail.
  const std::string ascii = "select * from t where a='x\t~\x7f' and b=1";
  EXPECT_TRUE(text::IsAscii(ascii));
  EXPECT_TRUE(text::IsAscii(""));
  for (std::size_t at = 0; at < ascii.size(); ++at) {
    for (const char high : {'\x80', '\xff'}) {
      std::string t = ascii;
      t[at] = high;
      EXPECT_FALSE(text::IsAscii(t)) << "byte at " << at;
      EXPECT_EQ(Utf8ToGbk(t.substr(0, at)), t.substr(0, at));
    }
  }
}

TEST(Gbk, InvalidBytesAreReplacedAndReported) {
  // legend: GBK input -> UTF-8 output, offset of the first bad byte
  struct Case {
    std::string in;
    std::string out;
    std::size_t bad;
  } cases[] = {
      {"A\xff"
       "B",
       "A\xEF\xBF\xBD"
       "B",
       1},
      {"\xca\xfd\xbe", "\xE6\x95\xB0\xEF\xBF\xBD", 2},  // lead byte cut off at the end
      {std::string("\x81\x20x", 3), "\xEF\xBF\xBD x", 0},
  };
  for (const auto& c : cases) {
    std::optional<std::size_t> bad;
    EXPECT_EQ(GbkToUtf8(c.in, &bad), c.out);
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad, c.bad);
  }
  std::optional<std::size_t> clean;
  GbkToUtf8("\xca\xfd", &clean);
  EXPECT_FALSE(clean);
}

TEST(Gbk, Utf8WithoutGbkCharacterOrBroken) {
  std::optional<std::size_t> bad;
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80z", &bad), "a?z");  // an emoji has no GBK form
  EXPECT_EQ(bad, 1u);
  bad.reset();
  EXPECT_EQ(Utf8ToGbk("a\xE6\x95", &bad), "a?");
  EXPECT_EQ(bad, 1u);
}

// Texts that mix ASCII with Chinese and broken sequences: the broken place is
// reported at its offset in the whole text, whatever came before it.
TEST(Gbk, MixedTextsReportTheFirstBrokenPlaceOfTheWholeText) {
  struct Case {
    const char* utf8;
    const char* gbk;
    std::optional<std::size_t> bad;
  };
  const Case cases[] = {
      {"select \xE7\xB3\xBB where x='\xE8\xBF\x90'", "select \xcf\xb5 where x='\xd4\xcb'",
       std::nullopt},
      {"\xE7\xB3\xBB ab \xE6\x95 cd", "\xcf\xb5 ab ? cd", 7},
      {"ab\xE6\x95"
       "cd\xE7\xB3\xBB",
       "ab?cd\xcf\xb5", 2},
      {"x \xE7\xB3\xBB\xF0\x9F\x98\x80\xE8\xBF\x90 y", "x \xcf\xb5?\xd4\xcb y", 5},
      {"ok \x80\x80 ok \xE6", "ok ?? ok ?", 3},
      // A surrogate and an overlong form between characters converted before.
      {"\xE7\xB3\xBB\xED\xA0\x80\xE8\xBF\x90", "\xcf\xb5?\xd4\xcb", 3},
      {"\xE8\xBF\x90\xE0\x80\xAF\xE7\xB3\xBB", "\xd4\xcb?\xcf\xb5", 3},
  };
  // The same whether the characters are met for the first time or again.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      std::optional<std::size_t> bad;
      EXPECT_EQ(Utf8ToGbk(c.utf8, &bad), c.gbk) << c.utf8 << " round " << round;
      EXPECT_EQ(bad, c.bad) << c.utf8 << " round " << round;
    }
}

// Runs of ASCII are copied in words of eight bytes: a run of any length, at
// any place before, between and after characters (known to the converter
// or not, or broken), must come out as it went in, with the characters
// converted and the first broken place reported at its offset.
TEST(Gbk, AsciiRunsOfEveryLengthAroundCharacters) {
  const std::string ascii = "0123456789abcdefghij";  // up to 20 bytes a run
  struct Piece {
    const char* utf8;
    const char* gbk;
    bool broken;
  };
  const Piece pieces[] = {
      {"\xE7\xB3\xBB", "\xcf\xb5", false},  // met in earlier tests
      {"\xE5\x9C\xB0", "\xb5\xd8", false},  // met for the first time in this test
      {"\xC2\xA7", "\xa1\xec", false},      // a two-byte sequence
      {"\xE6\x95", "?", true},              // cut off before the next run
  };
  for (const Piece& piece : pieces) {
    for (std::size_t before = 0; before <= ascii.size(); ++before) {
      for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8},
                                std::size_t{9}, std::size_t{16}, std::size_t{17}}) {
        const std::string head = ascii.substr(0, before), tail = ascii.substr(0, after);
        const std::string utf8 = head + piece.utf8 + tail + "\xE8\xBF\x90" + head;
        const std::string gbk = head + piece.gbk + tail + "\xd4\xcb" + head;
        std::optional<std::size_t> bad;
        EXPECT_EQ(Utf8ToGbk(utf8, &bad), gbk) << utf8;
        EXPECT_EQ(bad, piece.broken ? std::optional<std::size_t>(before) : std::nullopt) << utf8;
      }
    }
  }
}

// The code page of the Windows build knows more than the iconv converter: the
// user-defined codes, mapped to the private use area. Both builds refuse them.
TEST(Gbk, UserDefinedCodesAndPrivateUseCharactersAreRefused) {
  const char* refusedCodes[] = {"\xaa\xa1", "\xaf\xfe", "\xf8\xa1", "\xfe\xfe",
                                "\xa1\x40", "\xa7\xa0", "\xd7\xfa", "\xff"};
  for (const char* code : refusedCodes) {
    std::optional<std::size_t> bad;
    const std::string text = GbkToUtf8(std::string("x") + code, &bad);
    EXPECT_EQ(text.substr(0, 4), "x\xEF\xBF\xBD") << code;
    EXPECT_EQ(bad, 1u) << code;
  }
  for (const char* privateUse : {"\xEE\x80\x80", "\xEF\xA3\xB5", "\xEE\x80\xA2"}) {
    std::optional<std::size_t> bad;
    EXPECT_EQ(Utf8ToGbk(std::string("x") + privateUse, &bad), "x?");
    EXPECT_EQ(bad, 1u);
  }
  // Accepted by both: the euro sign as one byte, and the last code of GBK/5.
  EXPECT_EQ(GbkToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(Utf8ToGbk("\xE2\x82\xAC"), "\x80");
  EXPECT_EQ(GbkToUtf8("\xa9\x96"), "\xE3\x80\x87");
}

// FNV-1a over a stream of bytes.
struct Digest {
  std::uint64_t value = 14695981039346656037ULL;
  void Add(std::string_view bytes) {
    for (unsigned char b : bytes) value = (value ^ b) * 1099511628211ULL;
  }
};

// Every one- and two-byte code, and every character of the basic plane, gives
// the same result on Linux and on Windows: the digests are those of the iconv
// converter, and the Windows build must arrive at the same.
TEST(Gbk, WholeCodeTableGivesTheSameTextsOnEveryPlatform) {
  Digest decoded;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned trail = 0x3F; trail <= 0xFF; ++trail) {
      std::string code(1, static_cast<char>(lead));
      if (trail != 0x3F) code += static_cast<char>(trail);  // 0x3F: the lead byte alone
      std::optional<std::size_t> bad;
      decoded.Add(GbkToUtf8(code, &bad));
      decoded.Add(bad ? std::string_view("|", 1) : std::string_view("\0", 1));
    }
  }
  // Twice: the first round meets every character for the first time, the
  // second converts what the first has seen.
  auto encodeAll = [] {
    Digest encoded;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      std::string utf8;
      if (c < 0x800) {
        utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
      } else {
        utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
      }
      std::optional<std::size_t> bad;
      encoded.Add(Utf8ToGbk(utf8, &bad));
      encoded.Add(bad ? std::string_view("|", 1) : std::string_view("\0", 1));
    }
    return encoded.value;
  };
  EXPECT_EQ(decoded.value, 11555481475216202679ULL);
  EXPECT_EQ(encodeAll(), 10836260268372509227ULL);
  EXPECT_EQ(encodeAll(), 10836260268372509227ULL);
}

}  // namespace
}  // namespace lis

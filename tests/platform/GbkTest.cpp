#include <gtest/gtest.h>

#include "platform/Gbk.h"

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

}  // namespace
}  // namespace lis

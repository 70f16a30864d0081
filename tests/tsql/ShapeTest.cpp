// The shape of a text decides which parse and translation serve it, so a
// text must match a known shape exactly when scanning it gives that shape's
// key. ShapeMatcher::Match (the quick path) is checked against ShapeOf (the
// scanner that also tokenizes) on every pair of a set of texts with tricky
// token boundaries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/tsql/Lexer.h"

namespace {

using lis::db::tsql::Literals;
using lis::db::tsql::ShapeMatcher;
using lis::db::tsql::ShapeOf;

// The key of `sql`, or nothing when it does not scan.
bool KeyOf(const std::string& sql, std::string& key, Literals& literals) {
  try {
    return ShapeOf(sql, key, literals);
  } catch (const lis::db::DbError&) {
    return false;
  }
}

TEST(Shape, MatchAgreesWithTheScanner) {
  const std::vector<std::string> texts = {
      "select 'a' from T", "select 'bb' from T", "select 'it''s' from T", "select N'a' from T",
      "select n'a' from T", "select an'a' from T", "select an'b' from T",
      // numbers after words, points and other numbers
      "select x1 from T where a=1", "select x1 from T where a=22", "select x1 from T where a=.5",
      "select x1 from T where a=0.5", "select x1 from T where a=1e5",
      "select x1 from T where a=2147483648", "select x1 from T where a=99999999999999999999",
      "select a.5", "select a1.5", "select a .5", "select 1'a'", "select 2'b'", "select 1e'a'",
      "select 1.5.3", "select 2..3", "select 1.5 .3", "select 12ex", "select 34ex", "select 3e5x",
      // literals look-alikes in comments and quoted names
      "select 1 -- 'x'\n", "select 2 -- 'x'\n", "select 1 -- 'y'\n", "select [a'b] , 1",
      "select [a'b] , 2", "select \"it's\", 1", "select 1 /* '2' */ + 3", "select 4 /* '2' */ + 5",
      // operators next to literals
      "select 1<>2", "select 3<>4", "select 1< >2", "select -1", "select - 1", "select @a1",
      "select @b", "select 'x'", "select 'x'y", "select 'x' y",
      // where a whole number or a plain string read without the scanner ends
      "select x from T where a=123456789", "select x from T where a=987654321",
      "select x from T where a=1234567890", "select x from T where a=9876543210",
      "select x from T where a=000000001", "select x from T where a=0000000001", "select 7x",
      "select 8X", "select 5E", "select 6.", "select x from T where v='abc'",
      "select x from T where v='ab''c'", "select x from T where v='abc'''",
      "select x from T where v=''", "select '''' , 'q'",
      // texts that do not scan
      "select 'abc", "select 0x12", "select 1 /* open"};
  std::string keyA, keyB;
  Literals litsA, litsB, matched;
  int sharedShapes = 0;
  for (const std::string& a : texts) {
    if (!KeyOf(a, keyA, litsA)) continue;
    const ShapeMatcher matcher(keyA);
    for (const std::string& b : texts) {
      SCOPED_TRACE("shape of [" + a + "], text [" + b + "]");
      const bool same = KeyOf(b, keyB, litsB) && keyB == keyA;
      ASSERT_EQ(matcher.Match(b, matched), same);
      if (!same) continue;
      if (a != b) ++sharedShapes;
      ASSERT_EQ(matched.size(), litsB.size());
      for (std::size_t i = 0; i < matched.size(); ++i) {
        EXPECT_EQ(matched[i].raw, litsB[i].raw);
        EXPECT_EQ(matched[i].kind, litsB[i].kind);
        EXPECT_EQ(matched[i].unicode, litsB[i].unicode);
      }
    }
  }
  // The set holds texts that share a shape, so matches are checked too.
  EXPECT_GT(sharedShapes, 10);
}

TEST(Shape, LiteralsKeepTheirClassInTheKey) {
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  const Pair pairs[] = {
      {"select 'a'", "select 'bcd'", true},
      {"select 'a'", "select N'a'", false},
      {"select 1", "select 2147483647", true},
      {"select 1", "select 2147483648", false},
      {"select 2147483648", "select 9223372036854775807", true},
      {"select 9223372036854775807", "select 9223372036854775808", false},
      {"select 1.5", "select .25", true},
      {"select 1.5", "select 1e5", false},
      {"select 007", "select 7", true},
      {"select 'a' ", "select 'a'", false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " / " + p.b);
    std::string ka, kb;
    Literals la, lb;
    ASSERT_TRUE(ShapeOf(p.a, ka, la));
    ASSERT_TRUE(ShapeOf(p.b, kb, lb));
    EXPECT_EQ(ka == kb, p.same);
  }
}

// A text that differs from a shape in one byte of the text between its
// literals is not of that shape, wherever the byte stands in texts of any
// length; and a string of any length, its closing quote at any place of a
// 16-byte word, is read whole.
TEST(Shape, EveryByteBetweenTheLiteralsCounts) {
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string words(length, 'w');
    for (std::size_t chars = 0; chars <= 40; chars += 3) {
      const std::string value(chars, 'v');
      const std::string text = "select " + words + " where a='" + value + "' and b=" + words + "=5";
      std::string key, other;
      Literals literals, matched;
      ASSERT_TRUE(ShapeOf(text, key, literals));
      const ShapeMatcher matcher(key);
      ASSERT_TRUE(matcher.Match(text, matched)) << text;
      ASSERT_EQ(matched.size(), 2u);
      EXPECT_EQ(matched[0].raw, value);
      EXPECT_EQ(matched[1].raw, "5");
      for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != 'w' && text[at] != 's' && text[at] != 'b') continue;
        std::string changed = text;
        changed[at] = 'x';
        SCOPED_TRACE(changed);
        EXPECT_FALSE(matcher.Match(changed, matched));
      }
    }
  }
}

}  // namespace

// The prefix ends at the first quote or digit wherever it stands, also
// among bytes of UTF-8 letters and at the edges of eight-byte words, and
// at 64 bytes when there is none.
TEST(Shape, PrefixEndsAtTheFirstQuoteOrDigit) {
  using lis::db::tsql::kShapePrefix;
  using lis::db::tsql::ShapePrefix;
  const std::string fillers[] = {"select * from T where x=",
                                 "选择样本号码选择样本号码选择样本号码选择"};
  for (const std::string& filler : fillers)
    for (const char stop : {'\'', '0', '5', '9'})
      for (std::size_t at = 0; at <= kShapePrefix + 2; ++at) {
        std::string text;
        while (text.size() < at) text += filler;
        text.resize(at);
        text += stop;
        text += "tail 1";
        SCOPED_TRACE(text);
        EXPECT_EQ(ShapePrefix(text).size(), std::min(at, kShapePrefix));
      }
  // Bytes around the digits and the quote do not end it.
  const std::string near = "/:&(`)[]{}~\x7f\x80\xff ABCxyz,.-+!\"#$%";
  EXPECT_EQ(ShapePrefix(near), near);
  EXPECT_EQ(ShapePrefix(near + near + near), (near + near + near).substr(0, kShapePrefix));
}

#include <gtest/gtest.h>

#include <cmath>

#include "platform/Variant.h"

namespace lis {
namespace {

TEST(Variant, ConversionsOfEachType) {
  EXPECT_EQ(Variant().AsInt(), 0);
  EXPECT_EQ(Variant().AsText(), "");
  EXPECT_FALSE(Variant().AsBool());
  EXPECT_EQ(Variant(" 42 ").AsInt(), 42);
  EXPECT_EQ(Variant("+7").AsInt(), 7);
  EXPECT_EQ(Variant("2.5").AsInt(), 2);  // half to even
  EXPECT_EQ(Variant(3.5).AsInt(), 4);
  EXPECT_DOUBLE_EQ(Variant("1e3").AsFloat(), 1000);
  // True counts as -1, not as 1.
  EXPECT_EQ(Variant(true).AsInt(), -1);
  EXPECT_TRUE(Variant("TRUE").AsBool());
  EXPECT_FALSE(Variant("0").AsBool());
  EXPECT_EQ(Variant(DateTime(45356.5)).AsText(), "2024-03-05 12:00:00");
  EXPECT_EQ(Variant(DateTime(45356)).AsText(), "2024-03-05");
  EXPECT_EQ(Variant("2024-03-05 12:00").AsDateTime().Days(), 45356.5);
  // Written as a subtraction because 9223372036854775808 does not fit the signed type before the
  // minus is applied.
  EXPECT_EQ(Variant(std::int64_t{-9223372036854775807LL - 1}).AsText(), "-9223372036854775808");
}

TEST(Variant, TextThatIsNoNumberIsAnError) {
  EXPECT_THROW(Variant("12a").AsInt(), VariantError);
  EXPECT_THROW(Variant("").AsFloat(), VariantError);
  EXPECT_THROW(Variant("inf").AsFloat(), VariantError);
  EXPECT_THROW(Variant("0x10").AsInt(), VariantError);
  EXPECT_THROW(Variant("maybe").AsBool(), VariantError);
  EXPECT_THROW(Variant("2024-13-01").AsDateTime(), VariantError);
  EXPECT_THROW(Variant(1e300).AsInt(), VariantError);
  // A number of days outside the years 1 to 9999 is no date and time.
  for (const Variant& days :
       {Variant(1e300), Variant(-1e300), Variant(std::nan("")), Variant(2958466.0),
        Variant(-693595.0), Variant(std::int64_t{9223372036854775807LL})})
    EXPECT_THROW(days.AsDateTime(), VariantError) << days.AsText();
  EXPECT_EQ(Variant(2958465.5).AsDateTime().Format("yyyy-mm-dd hh:nn"), "9999-12-31 12:00");
  EXPECT_EQ(Variant(std::int64_t{-693593}).AsDateTime().Format("yyyy-mm-dd"), "0001-01-01");
  EXPECT_EQ(Variant("x").AsIntOr(-5), -5);
  EXPECT_EQ(Variant().AsIntOr(9), 9);
}

TEST(Variant, FloatTextAsThePlatformWritesIt) {
  // legend: value -> text
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0"},
               {1.5, "1.5"},
               {-0.25, "-0.25"},
               {100, "100"},
               {0.1, "0.1"},
               {1.0 / 3, "0.333333333333333"},
               {1e20, "1E20"},
               {1.5e-7, "1.5E-7"},
               {123456789012345, "123456789012345"},
               {0.00001, "0.00001"},
               {5e-6, "5E-6"},
               {1e15, "1E15"},
               {-2.5e-9, "-2.5E-9"}};
  // At most fifteen significant digits are written: 1/3 stops after fifteen threes, and 1e15,
  // which needs sixteen, changes to the exponent form.
  for (const auto& c : cases) EXPECT_EQ(FloatToText(c.v), c.text) << c.v;
}

}  // namespace
}  // namespace lis

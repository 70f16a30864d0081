// The helpers the test programs share: what each promises on the way out of
// a test, a failing one included.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/DateTime.h"
#include "tests/support/Environment.h"
#include "tests/support/FixedClock.h"
#include "tests/support/LogText.h"
#include "tests/support/Rows.h"
#include "tests/support/TempFolder.h"

namespace lis::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kFixedDay = 45356.5;  // 2024-03-05 12:00

// A function of its own, because ASSERT_EQ returns from the function it stands in. The real clock
// can then come back only through the destructor of the local FixedClock.
void FailWhileTheClockIsFixed() {
  FixedClock clock(DateTime{kFixedDay});
  // Compares 45356.5 with 45357.5, so it cannot pass while the clock is fixed.
  ASSERT_EQ(DateTime::Now().Days(), kFixedDay + 1) << "fails on purpose";
}

TEST(FixedClock, TheRealClockComesBackAfterAFailedAssertion) {
  EXPECT_FATAL_FAILURE(FailWhileTheClockIsFixed(), "fails on purpose");
  // The real time lies past 2024-03-05, while a clock still fixed would give exactly kFixedDay and
  // fail here.
  EXPECT_GT(DateTime::Now().Days(), kFixedDay);
}

TEST(FixedClock, FixesMovesAndRefusesAnUnreadableTime) {
  {
    FixedClock clock("2024-03-05 09:00:00");
    EXPECT_EQ(DateTime::Now().DateTimeText(), "2024-03-05 09:00:00");
    clock.Set(DateTime{kFixedDay});
    EXPECT_EQ(DateTime::Now().DateTimeText(), "2024-03-05 12:00:00");
  }
  EXPECT_GT(DateTime::Now().Days(), kFixedDay);
  // The temporary is gone at the end of this statement, so the next line checks that a refused
  // text leaves no fixed time behind.
  EXPECT_NONFATAL_FAILURE(FixedClock("no time"), "not a date and time: no time");
  EXPECT_GT(DateTime::Now().Days(), kFixedDay);
}

TEST(TempFolder, EachIsNewAndGoesWithWhatItHolds) {
  fs::path kept;
  {
    // The same prefix twice: the two folders must differ in something other than the name asked
    // for.
    TempFolder a("lisd-support"), b("lisd-support");
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::is_directory(a.path()));
    EXPECT_TRUE(fs::is_empty(a.path()));
#ifdef _WIN32
    constexpr char kSeparator = '\\';
#else
    constexpr char kSeparator = '/';
#endif
    EXPECT_EQ(a.Slash(), a.path().string() + kSeparator);
    EXPECT_EQ(a / "x.ini", (a.path() / "x.ini").string());
    // A read-only folder inside must not keep the folder alive.
    fs::create_directories(a.path() / "locked" / "inner");
    // The line end would not survive on Windows if either helper opened the file in text mode.
    WriteBytes(a.path() / "locked" / "inner" / "f", "bytes\r\n");
    EXPECT_EQ(ReadBytes(a.path() / "locked" / "inner" / "f"), "bytes\r\n");
    // Without the write permission an ordinary user on Linux cannot remove "inner" from "locked",
    // so deleting the tree takes more than a plain recursive remove.
    fs::permissions(a.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    kept = a.path();
  }
  EXPECT_FALSE(fs::exists(kept));
  // A file that cannot be read gives the empty text, not an exception.
  EXPECT_EQ(ReadBytes(kept / "missing"), "");
}

TEST(LogText, TimeStampsAndLineEndsGo) {
  // legend: log text, what a test compares
  const std::pair<const char*, const char*> cases[] = {
      {"08:05:03.007 | a\r\n09:00:00.000 | b\r\n", "a\nb\n"},
      {"08:05:03.007 | last line without end", "last line without end\n"},
      {"not stamped | x\r\n", "not stamped | x\n"},  // the separator elsewhere stays
      {"08:05:03.007 | \r\n", "\n"},                 // an empty entry
      {"08:05:03.007 | a | b\n", "a | b\n"},         // only the stamp goes
      {"", ""},
  };
  for (const auto& [log, expected] : cases) EXPECT_EQ(WithoutLogTimes(log), expected) << log;
}

TEST(Rows, NullHasOneSpelling) {
  db::ResultSet rs;
  rs.rows.push_back({Variant(1), Variant(), Variant("NULL?")});
  // An empty text gives an empty line, which keeps it apart from a null in the comparison.
  rs.rows.push_back({Variant("")});
  EXPECT_EQ(RowTexts(rs), (std::vector<std::string>{"1|NULL|NULL?", ""}));
  EXPECT_EQ(FirstRow(RowTexts(rs)), "1|NULL|NULL?");
  EXPECT_EQ(FirstRow({}), "<none>");
}

TEST(Environment, ScopedValuesGiveBackWhatWasThere) {
  const std::string name = "LISD_SUPPORT_TEST_VARIABLE";
  // Cleared first, so that the last check can expect no value whatever the process inherited.
  UnsetEnvironment(name);
  {
    ScopedEnvironment outer(name, "outer");
    {
      ScopedEnvironment inner(name, "inner");
      EXPECT_STREQ(std::getenv(name.c_str()), "inner");
    }
    EXPECT_STREQ(std::getenv(name.c_str()), "outer");
  }
  EXPECT_EQ(std::getenv(name.c_str()), nullptr);
}

}  // namespace
}  // namespace lis::testing

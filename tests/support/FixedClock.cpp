/*
 * Parses the text before touching the clock; ADD_FAILURE is used because a constructor cannot
 * contain ASSERT_*.
 */
#include "tests/support/FixedClock.h"

#include <gtest/gtest.h>

namespace lis::testing {

FixedClock::FixedClock(std::string_view now) {
  const std::optional<DateTime> parsed = DateTime::Parse(now);
  if (!parsed) {
    ADD_FAILURE() << "not a date and time: " << now;
    return;
  }
  Set(*parsed);
}

}  // namespace lis::testing

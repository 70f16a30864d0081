#pragma once
// Fixes DateTime::Now() for a scope. The real clock comes back on every way
// out of it, a failed ASSERT_* (which returns early) included.

#include <string_view>

#include "platform/DateTime.h"

namespace lis::testing {

class FixedClock {
 public:
  explicit FixedClock(DateTime now) { Set(now); }
  // `now` as DateTime::Parse reads it; a text it cannot read fails the test
  // that asked and leaves the real clock.
  explicit FixedClock(std::string_view now);
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
  ~FixedClock() { DateTime::SetClockForTesting({}); }

  // Moves the fixed time.
  void Set(DateTime now) {
    DateTime::SetClockForTesting([now] { return now; });
  }
};

}  // namespace lis::testing

/*
 * Turns a GBK log into UTF-8 first, then cuts stamps line by line, so tests can compare entries
 * whatever their times.
 */
#include "tests/support/LogText.h"

#include <sstream>

#include "platform/Gbk.h"
#include "tests/support/TempFolder.h"

namespace lis::testing {
namespace {

// "hh:nn:ss.zzz" and the separator after it.
constexpr std::size_t kStampLength = 12;
constexpr std::string_view kStampSeparator = " | ";

}  // namespace

std::string WithoutLogTimes(std::string_view text) {
  std::istringstream lines{std::string(text)};
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the separator's place is checked, not the digits: a line with " | " at byte 12 loses
    // its first 12 + 3 = 15 bytes, and a shorter line stays whole.
    const bool stamped = line.size() >= kStampLength + kStampSeparator.size() &&
                         line.compare(kStampLength, kStampSeparator.size(), kStampSeparator) == 0;
    out += (stamped ? line.substr(kStampLength + kStampSeparator.size()) : line) + "\n";
  }
  return out;
}

std::string LogWithoutTimes(const std::filesystem::path& file) {
  return WithoutLogTimes(GbkToUtf8(ReadBytes(file)));
}

}  // namespace lis::testing

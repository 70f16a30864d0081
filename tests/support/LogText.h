#pragma once
// Log files as tests compare them: in UTF-8, one entry a line, without the
// time stamp ("hh:nn:ss.zzz | ") that starts each entry.

#include <filesystem>
#include <string>
#include <string_view>

namespace lis::testing {

// `text` with the time stamp cut from every line that starts with one and
// line ends made "\n"; every line, the last included, ends in "\n".
std::string WithoutLogTimes(std::string_view text);

// The GBK log file `file` as UTF-8 without its time stamps; empty when the
// file cannot be read.
std::string LogWithoutTimes(const std::filesystem::path& file);

}  // namespace lis::testing

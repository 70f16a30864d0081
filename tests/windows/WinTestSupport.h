#pragma once
// Helpers of the Windows tests, over the shared ones of tests/support: a fresh
// folder with a Chinese name (as reception PCs have them), environment
// variables as a host sets them, and files named by UTF-8 paths.

#include <filesystem>
#include <string>

#include "platform/Files.h"
#include "tests/support/Environment.h"
#include "tests/support/TempFolder.h"

namespace lis::wintest {

inline std::filesystem::path Wide(const std::string& utf8) { return PathFromUtf8(utf8); }

// As the host does it (SetEnvironmentVariable, which the C runtime's getenv
// does not see); an empty value removes the variable.
inline void SetHostEnv(const char* name, const std::string& value) {
  if (value.empty())
    testing::UnsetEnvironment(name);
  else
    testing::SetEnvironment(name, value);
}

// A folder named `leaf` inside a fresh testing::TempFolder, which removes it.
class ChineseFolder {
 public:
  explicit ChineseFolder(const std::string& leaf = "检验科 工作站") : path_(root_ / leaf + "\\") {
    std::filesystem::create_directories(Wide(path_));
  }
  ChineseFolder(const ChineseFolder&) = delete;
  ChineseFolder& operator=(const ChineseFolder&) = delete;
  // The folder, ending in '\'.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  testing::TempFolder root_{"lisd-win"};
  std::string path_;
};

inline std::string ReadFileBytes(const std::string& path) { return testing::ReadBytes(Wide(path)); }

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  testing::WriteBytes(Wide(path), bytes);
}

}  // namespace lis::wintest

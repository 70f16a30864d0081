#pragma once
// A fresh folder for one test, removed with everything in it afterwards, and
// whole-file reads and writes for what tests put into it.

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace lis::testing {

class TempFolder {
 public:
  // Makes a new, empty folder in the system's temporary folder, its name
  // starting with `prefix` and unique among the folders there. Throws
  // std::runtime_error when none can be made.
  explicit TempFolder(std::string_view prefix = "lisd-test");
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Removes the folder and what it holds, folders made read-only included.
  // Never throws; what cannot be removed stays.
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }
  // The folder as UTF-8 text ending in the separator ('/' on POSIX, '\\' on
  // Windows), as the settings want folders.
  std::string Slash() const;
  // The UTF-8 text of `name` inside the folder.
  std::string operator/(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& file);
// Replaces the file with `bytes`.
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);

// Sets the last change time of a file or folder to `when` (seconds since
// 1970, UTC); false when the system refuses.
bool SetModifiedTime(const std::filesystem::path& path, std::time_t when);

}  // namespace lis::testing

#pragma once
// Helpers of the Windows tests: a fresh folder (with a Chinese name, as
// reception PCs have them), environment variables as a host sets them, and
// files read and written through wide-character paths.

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/WideText.h"

namespace lis::wintest {

inline std::filesystem::path Wide(const std::string& utf8) { return {Widen(utf8)}; }

// As the host does it: SetEnvironmentVariable, which the C runtime's getenv does not see.
inline void SetHostEnv(const char* name, const std::string& value) {
  SetEnvironmentVariableW(Widen(name).c_str(), value.empty() ? nullptr : Widen(value).c_str());
}

class TempFolder {
 public:
  explicit TempFolder(const std::string& leaf = "检验科 工作站") {
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, base);
    const std::string unique = std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(GetTickCount64()) + "-" + std::to_string(++count_);
    path_ = Narrow(base) + "lisd-" + unique + "\\" + leaf + "\\";
    std::filesystem::create_directories(Wide(path_));
    root_ = Narrow(base) + "lisd-" + unique;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Wide(root_), ec);
  }
  // The folder, ending in '\'.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  static inline int count_ = 0;
  std::string path_;
  std::string root_;
};

inline std::string ReadFileBytes(const std::string& path) {
  const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(h);
  return out;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD n = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(h);
}

}  // namespace lis::wintest

#pragma once
// A fresh folder for one test, removed with everything in it afterwards, and
// the environment variables a test sets for the library (on Windows as a host
// sets them, with SetEnvironmentVariable).

#ifdef _WIN32
#  include <windows.h>
#else
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/Files.h"

namespace lis::testing {

// Makes a new folder in the system's temporary folder, its name starting with
// `prefix`; returns it without a trailing separator.
inline std::string MakeTempFolder(const std::string& prefix) {
#ifdef _WIN32
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) return Utf8FromPath(candidate);
  }
  throw std::runtime_error("cannot make a temporary folder");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
#endif
}

class TempDir {
 public:
#ifdef _WIN32
  TempDir() : path_(MakeTempFolder("lisd-test-") + "\\") {}
#else
  TempDir() : path_(MakeTempFolder("lisd-test-") + "/") {}
#endif
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
#ifndef _WIN32
    // Folders made read-only by a test must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
#endif
    std::filesystem::remove_all(PathFromUtf8(path_), ec);
  }
  // The folder, ending in its separator ('/' on POSIX, '\' on Windows).
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

inline std::string ReadBytes(const std::string& file) {
  std::ifstream in(PathFromUtf8(file), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& file, const std::string& bytes) {
  std::ofstream out(PathFromUtf8(file), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets the last-write time of a file or folder; false when the system refuses.
inline bool SetModifiedTime(const std::string& path, std::time_t when) {
#ifdef _WIN32
  // Folders too: they open only with backup semantics.
  const HANDLE h = CreateFileW(PathFromUtf8(path).c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const unsigned long long ticks =
      (static_cast<unsigned long long>(when) + 11644473600ULL) * 10000000ULL;
  FILETIME t{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const bool ok = SetFileTime(h, nullptr, &t, &t);
  CloseHandle(h);
  return ok;
#else
  std::error_code ec;
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)), ec);
  return !ec;
#endif
}

// This process's number, for names that must differ between test programs.
inline long ProcessId() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(::getpid());
#endif
}

inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, nullptr);
#else
  ::unsetenv(name);
#endif
}

}  // namespace lis::testing

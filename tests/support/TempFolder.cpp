/*
 * Makes and removes a test's folder, and reads, writes and dates the files in it. The constructor
 * claims a random name by creating the folder, and path_ holds it until the destructor empties it.
 * Slash and operator/ hand the paths out as UTF-8 text, while the free functions take any path and
 * do not depend on the class.
 */
#include "tests/support/TempFolder.h"

#ifdef _WIN32
#  include <windows.h>
#endif

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/Files.h"

namespace lis::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix) {
  // create_directory reports false for a name taken already, so two
  // processes or two tests never share a folder.
  std::random_device seed;
  std::mt19937_64 random(seed());
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / (std::string(prefix) + "-" + std::to_string(random()));
    std::error_code ec;
    // A taken name and a refusal by the system both give false here, so either costs one of the
    // 100 attempts before the constructor throws.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

TempFolder::~TempFolder() {
  // The overloads taking an error code are used throughout, because an exception leaving a
  // destructor would end the program.
  std::error_code ec;
  // Folders made read-only by a test must be writable again to be emptied.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// Joining an empty name adds just the separator: /tmp/a becomes /tmp/a/.
std::string TempFolder::Slash() const { return Utf8FromPath(path_ / ""); }

std::string TempFolder::operator/(std::string_view name) const {
  return Utf8FromPath(path_ / PathFromUtf8(name));
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool SetModifiedTime(const fs::path& path, std::time_t when) {
#ifdef _WIN32
  // Folders too: they open only with backup semantics.
  const HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // FILETIME counts 100 ns from 1601-01-01.
  const unsigned long long ticks =
      (static_cast<unsigned long long>(when) + 11644473600ULL) * 10000000ULL;
  // The 64-bit count is split into its low and high halves, in FILETIME's field order.
  const FILETIME t{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // The null leaves the creation time alone; last access and last write both get the new time.
  const bool ok = SetFileTime(h, nullptr, &t, &t);
  CloseHandle(h);
  return ok;
#else
  std::error_code ec;
  fs::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)), ec);
  return !ec;
#endif
}

}  // namespace lis::testing

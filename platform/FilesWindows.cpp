// File operations on Windows, with wide-character paths throughout.

#include <windows.h>

#include <string>

#include "platform/Files.h"
#include "platform/WideText.h"

namespace lis {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kOpenAttempts = 50;
constexpr int kLockAttempts = 100;
constexpr DWORD kOpenRetryMs = 20;
// Seconds between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr std::int64_t kEpochDifference = 11644473600LL;

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (*this) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

 private:
  HANDLE h_;
};

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text) message = Narrow(std::wstring_view(text, n));
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "system error";
  return message + " (" + std::to_string(error) + ")";
}

[[noreturn]] void Refuse(const std::string& reason) { throw FileRewriteError(reason); }

[[noreturn]] void RefuseLastError(const std::string& doing, DWORD error = GetLastError()) {
  Refuse(doing + ": " + SystemMessage(error));
}

bool IsRegularFile(HANDLE h) {
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::string> ReadAll(HANDLE h) {
  std::string content;
  char buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    content.append(buf, n);
  }
  return content;
}

DWORD WriteAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr)) return GetLastError();
    data.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// Opens with every sharing mode, and retries for a moment while another
// program holds the file without sharing it.
HANDLE OpenShared(const std::wstring& path, DWORD access, DWORD disposition, DWORD& error) {
  for (int attempt = 0;; ++attempt) {
    const HANDLE h = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();  // ERROR_ALREADY_EXISTS tells OPEN_ALWAYS found the file
    if (h != INVALID_HANDLE_VALUE || error != ERROR_SHARING_VIOLATION ||
        attempt + 1 >= kOpenAttempts)
      return h;
    Sleep(kOpenRetryMs);
  }
}

// The writers' lock: one byte far beyond any settings file's end, so that it
// excludes other rewrites without blocking anyone's reads of the content
// (Windows locks are mandatory for the bytes they cover).
struct WriterLock {
  explicit WriterLock(HANDLE h) : h_(h) {
    overlapped_.Offset = 0;
    overlapped_.OffsetHigh = 0x7FFFFFFF;
    held_ = LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &overlapped_) != 0;
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  ~WriterLock() {
    if (held_) UnlockFileEx(h_, 0, 1, 0, &overlapped_);
  }
  bool held() const { return held_; }

 private:
  HANDLE h_;
  OVERLAPPED overlapped_{};
  bool held_ = false;
};

// Whether the file open as `h` is the one at `path` now. Windows has no inode
// numbers: the volume serial number and the file index identify a file.
bool IsFileAtPath(HANDLE h, const std::wstring& path) {
  const Handle current(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION held{};
  BY_HANDLE_FILE_INFORMATION now{};
  return current && GetFileInformationByHandle(h, &held) &&
         GetFileInformationByHandle(current.get(), &now) &&
         held.dwVolumeSerialNumber == now.dwVolumeSerialNumber &&
         held.nFileIndexHigh == now.nFileIndexHigh && held.nFileIndexLow == now.nFileIndexLow;
}

}  // namespace

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeFolder(const std::string& path) { return CreateDirectoryW(Widen(path).c_str(), nullptr); }

bool NamesFolder(const std::string& fileName) {
  return fileName.find_first_of("\\/:") != std::string::npos;
}

std::optional<std::string> AppendToFile(const std::string& path, std::string_view bytes) {
  DWORD error = ERROR_SUCCESS;
  const Handle h(OpenShared(Widen(path), FILE_APPEND_DATA, OPEN_ALWAYS, error));
  if (!h) return SystemMessage(error);
  if (const DWORD rc = WriteAll(h.get(), bytes); rc != ERROR_SUCCESS) return SystemMessage(rc);
  return std::nullopt;
}

std::optional<std::string> AppendingFile::Append(const std::string& path, std::string_view bytes) {
  if (handle_ != -1) {
    // A file deleted meanwhile (the purge, a person) waits only for this
    // handle to go: it is let go, and the line goes into a new file.
    FILE_STANDARD_INFO info{};
    if (path != path_ ||
        !GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(handle_), FileStandardInfo, &info,
                                      sizeof info) ||
        info.DeletePending)
      Close();
  }
  if (handle_ == -1) {
    DWORD error = ERROR_SUCCESS;
    const HANDLE h = OpenShared(Widen(path), FILE_APPEND_DATA, OPEN_ALWAYS, error);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return SystemMessage(error);
    handle_ = reinterpret_cast<std::intptr_t>(h);
    path_ = path;
  }
  if (const DWORD rc = WriteAll(reinterpret_cast<HANDLE>(handle_), bytes); rc != ERROR_SUCCESS) {
    Close();
    return SystemMessage(rc);
  }
  return std::nullopt;
}

void AppendingFile::Close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  path_.clear();
}

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  std::string pattern = folder.empty() ? std::string(".") : folder;
  if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW data{};
  const HANDLE find = FindFirstFileW(Widen(pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    ULARGE_INTEGER t{};
    t.LowPart = data.ftLastWriteTime.dwLowDateTime;
    t.HighPart = data.ftLastWriteTime.dwHighDateTime;
    const auto seconds = static_cast<std::int64_t>(t.QuadPart / 10000000ULL) - kEpochDifference;
    entries.push_back({Narrow(name), seconds});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

bool RemoveFileIn(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return DeleteFileW(Widen(path + name).c_str());
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  DWORD error = ERROR_SUCCESS;
  const Handle h(OpenShared(Widen(path), GENERIC_READ, OPEN_EXISTING, error));
  if (!h || !IsRegularFile(h.get())) return std::nullopt;
  return ReadAll(h.get());
}

void RewriteFile(const std::string& path,
                 const std::function<std::string(const std::string&)>& update) {
  const std::wstring widePath = Widen(path);
  const DWORD attributes = GetFileAttributesW(widePath.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) Refuse("it is not a regular file");
    if (attributes & FILE_ATTRIBUTE_READONLY) Refuse("the file is read-only");
  }
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    DWORD error = ERROR_SUCCESS;
    const Handle h(OpenShared(widePath, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, error));
    if (!h) RefuseLastError("cannot open", error);
    const bool created = error != ERROR_ALREADY_EXISTS;
    try {
      if (!IsRegularFile(h.get())) Refuse("it is not a regular file");
      const WriterLock lock(h.get());
      if (!lock.held()) RefuseLastError("cannot lock");
      // Another writer may have replaced the file while this one waited for
      // the lock: then the lock is on a file that is no longer at the path.
      if (!IsFileAtPath(h.get(), widePath)) continue;
      const std::optional<std::string> content = ReadAll(h.get());
      if (!content) RefuseLastError("cannot read it");
      const std::string updated = update(*content);
      if (updated == *content) return;
      // In place, through the locked handle, as the system's own profile
      // functions write: a file that another program holds open cannot be
      // replaced, and the writers' lock must be held until the write is done.
      LARGE_INTEGER start{};
      if (!SetFilePointerEx(h.get(), start, nullptr, FILE_BEGIN)) RefuseLastError("cannot write");
      if (const DWORD rc = WriteAll(h.get(), updated); rc != ERROR_SUCCESS)
        RefuseLastError("cannot write", rc);
      if (!SetEndOfFile(h.get())) RefuseLastError("cannot write");
      if (!FlushFileBuffers(h.get())) RefuseLastError("cannot write");
      return;
    } catch (...) {
      if (created) DeleteFileW(widePath.c_str());  // leave no empty file where there was none
      throw;
    }
  }
  Refuse("it keeps being replaced by another program");
}

}  // namespace lis

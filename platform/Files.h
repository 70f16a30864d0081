#pragma once
// The file operations the library needs, on UTF-8 paths. The platform files
// (FilesPosix.cpp, FilesWindows.cpp) hold what differs between systems.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lis {

// A UTF-8 text as a path, and back. The plain std::string conversions of
// std::filesystem use the ANSI code page on Windows, which cannot hold every
// Chinese folder name; these are the same bytes on POSIX.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// True when `path` names a folder.
bool IsFolder(const std::string& path);

// True when anything exists at `path`.
bool PathExists(const std::string& path);

// Creates one folder level; false when it cannot be made (it may exist already).
bool MakeFolder(const std::string& path);

// True when `fileName` contains a folder part (else it is a bare file name).
bool NamesFolder(const std::string& fileName);

// Appends `bytes` to the file at `path`, creating it when missing. Returns
// nothing on success, otherwise the system's reason.
std::optional<std::string> AppendToFile(const std::string& path, std::string_view bytes);

// A file held open for appending, so that a log does not open and close its
// file for every line. Each Append goes out in one write at the file's end,
// with nothing buffered here: once it returns, the bytes are the system's,
// and a crash of the process loses none of them. Other processes may append
// to the same file at the same time (POSIX: O_APPEND; Windows:
// FILE_APPEND_DATA), and others may read, rename or delete it meanwhile (the
// file is shared for reading, writing and deleting). When `path` differs from
// the file held, or the file held was deleted, the file at `path` is opened
// (created when missing, never truncated). Not for use from several threads
// at once.
class AppendingFile {
 public:
  AppendingFile() = default;
  ~AppendingFile() { Close(); }
  AppendingFile(const AppendingFile&) = delete;
  AppendingFile& operator=(const AppendingFile&) = delete;

  // Appends `bytes` to the file at `path`. Returns nothing on success,
  // otherwise the system's reason (the file is then closed, and the next
  // Append opens it again).
  std::optional<std::string> Append(const std::string& path, std::string_view bytes);
  // The path of the file held; empty when none is.
  const std::string& Path() const { return path_; }
  // Closes the file held, if any.
  void Close();

 private:
  std::string path_;
  std::intptr_t handle_ = -1;  // POSIX: the descriptor; Windows: the HANDLE; -1: none
};

// One entry of a folder: its name and its last change as seconds since 1970 (UTC).
struct FolderEntry {
  std::string name;
  std::int64_t modifiedSeconds = 0;
};

// The entries of `folder` except "." and ".."; empty when it cannot be read.
// Symbolic links are listed with their own time, not their target's.
std::vector<FolderEntry> ListFolder(const std::string& folder);

// Deletes the file `name` in `folder`; false when it cannot (a folder, no rights).
bool RemoveFileIn(const std::string& folder, const std::string& name);

// The whole content of the regular file at `path`, or nothing when it is
// missing, not a regular file or cannot be read. Never waits on a pipe.
std::optional<std::string> ReadWholeFile(const std::string& path);

// A rewrite that the system refused; what() gives the reason, without the path.
class FileRewriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rewrites the file at `path` (created when missing) with `update` applied to
// its content, holding a lock that excludes other rewrites while it reads
// and writes. Nothing is written when `update` returns the content unchanged.
// A file that did not exist before is removed again when the rewrite fails.
// On POSIX the new content goes into a new file that replaces the old one, so
// readers never see a part of it. On Windows the file is rewritten in place
// (as the system's profile functions do), since a file that another program
// holds open cannot be replaced there; a reader may then see a part while the
// write runs. Throws FileRewriteError, or what `update` throws.
void RewriteFile(const std::string& path,
                 const std::function<std::string(const std::string&)>& update);

}  // namespace lis

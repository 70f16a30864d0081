// File operations on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/Files.h"

namespace lis {
namespace {

constexpr mode_t kNewFileMode = 0666;    // narrowed by the process's umask
constexpr mode_t kNewFolderMode = 0777;  // narrowed by the process's umask
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int kLockAttempts = 100;
constexpr int kTempNameAttempts = 100;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

[[noreturn]] void Refuse(const std::string& reason) { throw FileRewriteError(reason); }

[[noreturn]] void RefuseErrno(const std::string& doing, int error) {
  Refuse(doing + ": " + std::strerror(error));
}

// Writes all of `data` to `fd`; returns 0 or the errno of the failure.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// The whole content of a regular file, or nothing when it cannot be read.
std::optional<std::string> ReadRegularFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string content;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

// The file to write: the target of a symbolic link, so that the link stays.
std::string WriteTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string target(real);
      std::free(real);
      return target;
    }
  }
  return path;
}

// Opens the existing file for writing and holds the writers' lock on it, or
// creates it (then `created` is set). The lock is taken on the file that is
// at the path once the lock is held, since another writer may just have
// replaced it.
Fd OpenLocked(const std::string& path, bool& created) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    created = false;
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd && errno == ENOENT) {
      fd.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode));
      if (!fd && errno == EEXIST) continue;  // another writer created it first
      created = static_cast<bool>(fd);
    }
    if (!fd) RefuseErrno("cannot open", errno);
    while (::flock(fd.get(), LOCK_EX) != 0)
      if (errno != EINTR) RefuseErrno("cannot lock", errno);
    struct stat held {};
    struct stat current {};
    if (::fstat(fd.get(), &held) != 0) RefuseErrno("cannot examine", errno);
    if (::stat(path.c_str(), &current) == 0 && held.st_dev == current.st_dev &&
        held.st_ino == current.st_ino)
      return fd;
  }
  Refuse("it keeps being replaced by another program");
}

// Writes `content` to a new file beside `path` with the mode and owner of
// `like`, and renames it over `path`.
void ReplaceFile(const std::string& path, const struct stat& like, const std::string& content) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp;
  Fd fd;
  for (int attempt = 0; attempt < kTempNameAttempts && !fd; ++attempt) {
    temp = folder + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) +
           ".tmp";
    fd.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!fd && errno != EEXIST) RefuseErrno("cannot create a file in its folder", errno);
  }
  if (!fd) Refuse("cannot create a temporary file in its folder");

  int error = 0;
  if (::fchmod(fd.get(), like.st_mode & 07777) != 0) error = errno;
  // Keeps the owner when a privileged user rewrites another user's file;
  // an ordinary user cannot change it and the file simply becomes theirs.
  if (::fchown(fd.get(), like.st_uid, like.st_gid) != 0) {
    // not an error, see above
  }
  if (error == 0) error = WriteAll(fd.get(), content);
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (::close(fd.Release()) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    RefuseErrno("cannot write", error);
  }
  // Makes the rename itself durable; a failure here loses nothing already written.
  if (Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      dir)
    ::fsync(dir.get());
}

}  // namespace

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), kNewFolderMode) == 0; }

bool NamesFolder(const std::string& fileName) { return fileName.find('/') != std::string::npos; }

std::optional<std::string> AppendToFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return std::string(std::strerror(errno));
  const int error = WriteAll(fd, bytes);
  ::close(fd);
  if (error != 0) return std::string(std::strerror(error));
  return std::nullopt;
}

namespace {

// Whether the open file still has a name. Only the link count is asked for:
// a question that includes the file's times makes the system stamp the next
// write with a fine-grained time of its own, which costs the write more than
// the question itself (a log line is written after every such question).
bool StillLinked(int fd) {
#ifdef STATX_NLINK
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_NLINK, &sx) == 0 && (sx.stx_mask & STATX_NLINK) != 0)
    return sx.stx_nlink > 0;
  if (errno != ENOSYS && errno != EINVAL) return false;
#endif
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

}  // namespace

std::optional<std::string> AppendingFile::Append(const std::string& path, std::string_view bytes) {
  if (handle_ >= 0) {
    // A file deleted meanwhile (the purge, a person) is let go: the line
    // goes into a new file of the name, as it would have without the handle.
    if (path != path_ || !StillLinked(static_cast<int>(handle_))) Close();
  }
  if (handle_ < 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kNewFileMode);
    if (fd < 0) return std::string(std::strerror(errno));
    handle_ = fd;
    path_ = path;
  }
  if (const int error = WriteAll(static_cast<int>(handle_), bytes); error != 0) {
    Close();
    return std::string(std::strerror(error));
  }
  return std::nullopt;
}

void AppendingFile::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  path_.clear();
}

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return entries;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({std::string(name), static_cast<std::int64_t>(st.st_mtim.tv_sec)});
  }
  return entries;
}

bool RemoveFileIn(const std::string& folder, const std::string& name) {
  const std::string path =
      folder.empty() ? name : (folder.back() == '/' ? folder + name : folder + "/" + name);
  return ::unlink(path.c_str()) == 0;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::nullopt;
  return ReadRegularFile(fd.get());
}

void RewriteFile(const std::string& givenPath,
                 const std::function<std::string(const std::string&)>& update) {
  const std::string path = WriteTarget(givenPath);
  bool created = false;
  const Fd fd = OpenLocked(path, created);
  try {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) RefuseErrno("cannot examine", errno);
    if (!S_ISREG(st.st_mode)) Refuse("it is not a regular file");
    if ((st.st_mode & kAnyWriteBit) == 0) Refuse("the file is read-only");
    const std::optional<std::string> content = ReadRegularFile(fd.get());
    if (!content) Refuse("cannot read it");
    const std::string updated = update(*content);
    if (updated != *content) ReplaceFile(path, st, updated);
  } catch (...) {
    if (created) ::unlink(path.c_str());  // leave no empty file where there was none
    throw;
  }
}

}  // namespace lis

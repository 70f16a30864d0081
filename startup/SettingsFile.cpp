// Settings files with the behaviour of Windows profile files, kept in GBK.
//
// The file is handled as GBK bytes throughout, so that a rewrite keeps every
// byte it does not change, also bytes that are no valid GBK. Names are
// converted to GBK for comparison and values to UTF-8 when read. Scanning is
// GBK-aware where it matters: ']' and ASCII letters can be the second byte of
// a double-byte character.

#include "startup/SettingsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Gbk.h"
#include "platform/Os.h"
#include "platform/Text.h"

namespace lis {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the process's umask
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr const char* kDefaultLineEnd = "\r\n";
constexpr int kLockAttempts = 100;
constexpr int kTempNameAttempts = 100;

bool IsGbkLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII letters folded to lower case; the two bytes of a GBK character are
// left as they are (a second byte may look like an ASCII letter).
std::string FoldName(std::string_view gbk) {
  std::string out(gbk);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (IsGbkLead(static_cast<unsigned char>(out[i])) && i + 1 < out.size())
      ++i;
    else
      out[i] = text::AsciiLower(out[i]);
  }
  return out;
}

// Position of the last ']' that is a character of its own, or npos.
std::size_t LastCloseBracket(std::string_view s) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (IsGbkLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size())
      ++i;
    else if (s[i] == ']')
      found = i;
  }
  return found;
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view CutGbk(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t end = 0;
  while (end < limit) {
    const std::size_t width = IsGbkLead(static_cast<unsigned char>(s[end])) ? 2 : 1;
    if (end + width > limit) break;
    end += width;
  }
  return s.substr(0, end);
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// One line of a settings file, as offsets into its bytes.
struct Line {
  enum class Kind { Other, Section, Key };
  std::size_t begin = 0;    // first byte
  std::size_t end = 0;      // one past the last byte before the line end
  std::size_t next = 0;     // one past the line end (CR LF, LF) or the end of the file
  Kind kind = Kind::Other;  // comments, blank lines, anything else: Other
  std::string foldedName;   // section or key name, trimmed and folded
  std::size_t equals = 0;   // Key: position of the '='
};

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    Line line;
    line.begin = pos;
    const std::size_t lf = bytes.find('\n', pos);
    line.next = lf == std::string_view::npos ? bytes.size() : lf + 1;
    line.end = lf == std::string_view::npos ? bytes.size() : lf;
    if (line.end > line.begin && bytes[line.end - 1] == '\r') --line.end;
    pos = line.next;

    const std::string_view text = bytes.substr(line.begin, line.end - line.begin);
    const std::string_view trimmed = Trim(text);
    if (trimmed.empty() || trimmed.front() == ';') {
      // comment or blank line
    } else if (trimmed.front() == '[') {
      const std::size_t close = LastCloseBracket(trimmed);
      if (close != std::string_view::npos) {
        line.kind = Line::Kind::Section;
        line.foldedName = FoldName(Trim(trimmed.substr(1, close - 1)));
      }
    } else if (const std::size_t eq = text.find('='); eq != std::string_view::npos) {
      line.kind = Line::Kind::Key;
      line.equals = line.begin + eq;
      line.foldedName = FoldName(Trim(text.substr(0, eq)));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Where a section and a key lie among the lines of a file.
struct Location {
  std::optional<std::size_t> section;  // index of the section's header line
  std::optional<std::size_t> key;      // index of the key's first line in that section
  std::optional<std::size_t> lastKey;  // index of the section's last key line
};

Location Find(const std::vector<Line>& lines, const std::string& foldedSection,
              const std::string& foldedKey) {
  Location at;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.kind == Line::Kind::Section) {
      if (at.section) break;  // the section ended; only its first occurrence counts
      if (line.foldedName == foldedSection) at.section = i;
    } else if (at.section && line.kind == Line::Kind::Key) {
      at.lastKey = i;
      if (!at.key && line.foldedName == foldedKey) at.key = i;
    }
  }
  return at;
}

// A file name without a folder names that file in the system's settings folder.
std::string ResolveFileName(const std::string& fileName) {
  if (fileName.find('/') != std::string::npos) return fileName;
  return SystemSettingsFolder() + fileName;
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

[[noreturn]] void Refuse(const std::string& file, const std::string& reason) {
  throw IniWriteError("cannot write settings file " + file + ": " + reason);
}

[[noreturn]] void RefuseErrno(const std::string& file, const std::string& doing, int error) {
  Refuse(file, doing + ": " + std::strerror(error));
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

// The file's content with `key` = `value` set in `section` (all GBK).
std::string WithValue(const std::string& content, const std::string& section,
                      const std::string& key, const std::string& value) {
  const std::vector<Line> lines = SplitLines(content);
  const Location at = Find(lines, FoldName(section), FoldName(key));
  std::string eol = kDefaultLineEnd;
  if (!lines.empty() && lines.front().next > lines.front().end)
    eol = content.substr(lines.front().end, lines.front().next - lines.front().end);
  const std::string keyLine = key + "=" + value;

  if (at.key) {
    const Line& line = lines[*at.key];
    return content.substr(0, line.equals + 1) + value + content.substr(line.end);
  }
  if (at.section) {
    const Line& after = lines[at.lastKey ? *at.lastKey : *at.section];
    const bool ended = after.next > after.end;  // the line has its own line end
    return content.substr(0, after.next) + (ended ? "" : eol) + keyLine + eol +
           content.substr(after.next);
  }
  std::string out = content;
  if (!out.empty() && out.back() != '\n') out += eol;
  out += "[" + section + "]" + eol + keyLine + eol;
  return out;
}

std::string ValueText(int kind, const Variant& value) {
  switch (kind) {
    case kIniKindInteger:
      return std::to_string(value.AsInt());
    case kIniKindBoolean:
      return value.AsBool() ? "1" : "0";
    default:
      return value.AsText();
  }
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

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
    if (!fd) RefuseErrno(path, "cannot open", errno);
    while (::flock(fd.get(), LOCK_EX) != 0)
      if (errno != EINTR) RefuseErrno(path, "cannot lock", errno);
    struct stat held {};
    struct stat current {};
    if (::fstat(fd.get(), &held) != 0) RefuseErrno(path, "cannot examine", errno);
    if (::stat(path.c_str(), &current) == 0 && held.st_dev == current.st_dev &&
        held.st_ino == current.st_ino)
      return fd;
  }
  Refuse(path, "it keeps being replaced by another program");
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
    if (!fd && errno != EEXIST) RefuseErrno(path, "cannot create a file in its folder", errno);
  }
  if (!fd) Refuse(path, "cannot create a temporary file in its folder");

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
    RefuseErrno(path, "cannot write", error);
  }
  // Makes the rename itself durable; a failure here loses nothing already written.
  if (Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      dir)
    ::fsync(dir.get());
}

}  // namespace

namespace {

// The value's bytes as the file holds them, or nothing when the file, the
// section or the key is missing.
std::optional<std::string> ReadValueBytes(const std::string& fileName, const std::string& section,
                                          const std::string& key) {
  if (fileName.empty() || Trim(section).empty() || Trim(key).empty()) return std::nullopt;
  const Fd fd(::open(ResolveFileName(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::nullopt;
  const std::optional<std::string> content = ReadRegularFile(fd.get());
  if (!content) return std::nullopt;
  const std::vector<Line> lines = SplitLines(*content);
  const Location at =
      Find(lines, FoldName(Utf8ToGbk(Trim(section))), FoldName(Utf8ToGbk(Trim(key))));
  if (!at.key) return std::nullopt;
  const Line& line = lines[*at.key];
  const std::string_view raw =
      std::string_view(*content).substr(line.equals + 1, line.end - line.equals - 1);
  return std::string(CutGbk(Unquote(Trim(raw)), kIniMaxValueBytes));
}

}  // namespace

std::string ReadIniValue(const std::string& fileName, const std::string& section,
                         const std::string& key, const std::string& defaultValue) {
  try {
    const std::optional<std::string> bytes = ReadValueBytes(fileName, section, key);
    return bytes ? GbkToUtf8(*bytes) : defaultValue;
  } catch (...) {
    return defaultValue;  // out of memory on a huge file: as unreadable
  }
}

std::string ReadIniValueBytes(const std::string& fileName, const std::string& section,
                              const std::string& key, const std::string& defaultBytes) {
  try {
    return ReadValueBytes(fileName, section, key).value_or(defaultBytes);
  } catch (...) {
    return defaultBytes;
  }
}

void WriteIniValue(const std::string& fileName, const std::string& section, const std::string& key,
                   int kind, const lis::Variant& value) {
  if (kind != kIniKindText && kind != kIniKindInteger && kind != kIniKindBoolean) return;
  const std::string text = ValueText(kind, value);
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = Trim(key);
  if (fileName.empty()) Refuse(fileName, "no file name");
  const std::string path = WriteTarget(ResolveFileName(fileName));
  if (sectionName.empty() || keyName.empty()) Refuse(path, "a section and a key name are needed");
  if (HasLineBreak(sectionName) || HasLineBreak(keyName) || HasLineBreak(text))
    Refuse(path, "line breaks cannot stand in a section, key or value");
  if (keyName.find('=') != std::string_view::npos || keyName.front() == ';' ||
      keyName.front() == '[')
    Refuse(path, "the key \"" + std::string(keyName) + "\" would not read back");

  bool created = false;
  const Fd fd = OpenLocked(path, created);
  try {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) RefuseErrno(path, "cannot examine", errno);
    if (!S_ISREG(st.st_mode)) Refuse(path, "it is not a regular file");
    if ((st.st_mode & kAnyWriteBit) == 0) Refuse(path, "the file is read-only");
    const std::optional<std::string> content = ReadRegularFile(fd.get());
    if (!content) Refuse(path, "cannot read it");

    const std::string updated =
        WithValue(*content, Utf8ToGbk(sectionName), Utf8ToGbk(keyName), Utf8ToGbk(text));
    if (updated != *content) ReplaceFile(path, st, updated);
  } catch (...) {
    if (created) ::unlink(path.c_str());  // leave no empty file where there was none
    throw;
  }
}

}  // namespace lis

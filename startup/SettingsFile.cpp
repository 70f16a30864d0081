// Settings files with the behaviour of Windows profile files, kept in GBK.
//
// The file is handled as GBK bytes throughout, so that a rewrite keeps every
// byte it does not change, also bytes that are no valid GBK. Names are
// converted to GBK for comparison and values to UTF-8 when read. Scanning is
// GBK-aware where it matters: ']' and ASCII letters can be the second byte of
// a double-byte character.

#include "startup/SettingsFile.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Os.h"
#include "platform/Text.h"

namespace lis {
namespace {

constexpr const char* kDefaultLineEnd = "\r\n";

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
  if (NamesFolder(fileName)) return fileName;
  return SystemSettingsFolder() + fileName;
}

[[noreturn]] void Refuse(const std::string& file, const std::string& reason) {
  throw IniWriteError("cannot write settings file " + file + ": " + reason);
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

}  // namespace

namespace {

// The value's bytes as the file holds them, or nothing when the file, the
// section or the key is missing.
std::optional<std::string> ReadValueBytes(const std::string& fileName, const std::string& section,
                                          const std::string& key) {
  if (fileName.empty() || Trim(section).empty() || Trim(key).empty()) return std::nullopt;
  const std::optional<std::string> content = ReadWholeFile(ResolveFileName(fileName));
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
  const std::string path = ResolveFileName(fileName);
  if (sectionName.empty() || keyName.empty()) Refuse(path, "a section and a key name are needed");
  if (HasLineBreak(sectionName) || HasLineBreak(keyName) || HasLineBreak(text))
    Refuse(path, "line breaks cannot stand in a section, key or value");
  if (keyName.find('=') != std::string_view::npos || keyName.front() == ';' ||
      keyName.front() == '[')
    Refuse(path, "the key \"" + std::string(keyName) + "\" would not read back");

  const std::string gbkSection = Utf8ToGbk(sectionName);
  const std::string gbkKey = Utf8ToGbk(keyName);
  const std::string gbkText = Utf8ToGbk(text);
  try {
    RewriteFile(path, [&](const std::string& content) {
      return WithValue(content, gbkSection, gbkKey, gbkText);
    });
  } catch (const FileRewriteError& e) {
    Refuse(path, e.what());
  }
}

}  // namespace lis

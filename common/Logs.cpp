// Log files and the purge of old log files.

#include "common/Logs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace lis {
namespace {

constexpr const char* kLogTimeFormat = "hh:nn:ss.zzz";
constexpr const char* kLogSeparator = " | ";
constexpr const char* kLogLineEnd = "\r\n";

// Set once the first unwritable log line has been reported on stderr; the
// report is once per process, so the flag is too.
std::atomic<bool> g_logFailureReported{false};

void ReportLogFailureOnce(const std::string& fileName, const std::string& reason) {
  if (g_logFailureReported.exchange(true)) return;
  // The only report IT gets of missing log lines; later failures stay silent.
  std::fprintf(stderr, "lisdispense: cannot write log file %s: %s (log lines are dropped)\n",
               fileName.c_str(), reason.c_str());
}

// The log files held open between lines: the run log, the laboratory write
// log and the trace log of one start, with room for a file name that changes
// (a new day, other settings); the file used longest ago makes room for a new
// one. Process-wide, as the logs are; a plain pointer for the same reason as
// the settings below.
class OpenLogFiles {
 public:
  std::optional<std::string> Append(const std::string& path, std::string_view bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Slot* slot = nullptr;
    for (Slot& s : slots_)
      if (s.file.Path() == path) slot = &s;
    if (!slot) {
      slot = &slots_[0];
      for (Slot& s : slots_)
        if (s.used < slot->used) slot = &s;
    }
    slot->used = ++clock_;
    return slot->file.Append(path, bytes);
  }
  void CloseAll() {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Slot& s : slots_) s.file.Close();
  }

 private:
  struct Slot {
    AppendingFile file;
    std::uint64_t used = 0;
  };
  std::mutex mutex_;
  std::array<Slot, 4> slots_;
  std::uint64_t clock_ = 0;
};

OpenLogFiles* g_openLogFiles = nullptr;

OpenLogFiles& LogFiles() {
  if (!g_openLogFiles) g_openLogFiles = new OpenLogFiles;
  return *g_openLogFiles;
}

// Wildcard match of `name` against `pattern` ('*' any run, '?' one byte),
// ASCII letters compared without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  return text::WildcardMatch(pattern, name, [](char p, char n) {
    return p == '?' || text::AsciiLower(p) == text::AsciiLower(n);
  });
}

// Text order ignoring ASCII letter case; equal keys fall back to byte order
// so that the order never depends on the directory's listing order.
bool KeyLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(text::AsciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(text::AsciiLower(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The bytes of the lines being written, kept per thread so that a line
// reuses the storage of the one before instead of building several strings.
std::string& LineBuffer() {
  thread_local std::string buffer;
  return buffer;
}

// The line's start for `at`: its time and the separator.
std::string Stamp(const DateTime& at) {
  std::string stamp = at.Format(kLogTimeFormat);
  stamp += kLogSeparator;
  return stamp;
}

// Appends `text` in GBK. The stamp, the separator and the line end are ASCII,
// so converting the text alone gives the bytes of converting the whole line.
void AppendGbk(std::string& out, const std::string& text) {
  if (text::IsAscii(text))
    out += text;
  else
    out += Utf8ToGbk(text);
}

// The log settings in use; process-wide because every layer writes the run log.
// A plain pointer rather than a static object: the library's unload step writes
// and resets them after its static objects are gone.
LogSettings* g_logSettings = nullptr;

}  // namespace

void SetLogSettings(LogSettings settings) {
  if (!g_logSettings) g_logSettings = new LogSettings;
  *g_logSettings = std::move(settings);
}

const LogSettings& CurrentLogSettings() {
  if (!g_logSettings) g_logSettings = new LogSettings;
  return *g_logSettings;
}

void ResetLogSettings() {
  delete g_logSettings;
  g_logSettings = nullptr;
  CloseLogFiles();
}

void CloseLogFiles() {
  if (g_openLogFiles) g_openLogFiles->CloseAll();
}

void AppendLogLine(const std::string& fileName, const std::string& text, bool force) {
  try {
    if (!force && !CurrentLogSettings().LogSwitch) return;
    std::string& line = LineBuffer();
    line.clear();
    line += Stamp(DateTime::Now());
    AppendGbk(line, text);
    line += kLogLineEnd;
    if (const std::optional<std::string> error = LogFiles().Append(fileName, line))
      ReportLogFailureOnce(fileName, *error);
  } catch (...) {
    // A log line must never stop its caller (out of memory while formatting).
  }
}

void AppendLogLines(const std::string& fileName, const std::vector<std::string>& texts,
                    std::size_t first) {
  try {
    if (first >= texts.size()) return;
    // The lines of one call share their time: the stamp is written once.
    const std::string stamp = Stamp(DateTime::Now());
    std::string& lines = LineBuffer();
    lines.clear();
    for (std::size_t i = first; i < texts.size(); ++i) {
      lines += stamp;
      AppendGbk(lines, texts[i]);
      lines += kLogLineEnd;
    }
    if (const std::optional<std::string> error = LogFiles().Append(fileName, lines))
      ReportLogFailureOnce(fileName, *error);
  } catch (...) {
    // Log lines must never stop their caller (out of memory while formatting).
  }
}

void AppendRunLog(const std::string& text) {
  const std::string& file = CurrentLogSettings().RunLogFile;
  if (!file.empty()) AppendLogLine(file, text, true);
}

void WriteRunLog(const std::string& category, const std::string& code, const std::string& message) {
  const std::string& file = CurrentLogSettings().RunLogFile;
  if (file.empty()) return;  // not started yet: there is no run log to write to
  try {
    AppendLogLine(file, category + " " + code + " " + message, true);
  } catch (...) {
    // Dropped, as every line that cannot be written.
  }
}

void PurgeOldFiles(const std::string& folder, const std::string& pattern, int keepCount) {
  try {
    struct Entry {
      std::string key;
      std::string name;
    };
    std::vector<Entry> entries;
    for (FolderEntry& e : ListFolder(folder)) {
      if (!WildcardMatch(pattern, e.name)) continue;
      const std::int64_t day = DateTime::FromLocalTimeT(e.modifiedSeconds).WholeDays();
      entries.push_back({std::to_string(day) + "::" + e.name, std::move(e.name)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return KeyLess(a.key, b.key); });
    const std::size_t keep = keepCount > 0 ? static_cast<std::size_t>(keepCount) : 0;
    for (std::size_t i = 0; i + keep < entries.size(); ++i) {
      // A file that cannot be deleted (a folder, no rights) is skipped.
      RemoveFileIn(folder, entries[i].name);
    }
  } catch (...) {
    // Purging is housekeeping; it never stops start-up.
  }
}

}  // namespace lis

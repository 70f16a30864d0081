// Log files, the purge of old log files and message boxes.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/uCommonFunction.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "startup/uGlobalVar.h"

namespace lis {
namespace {

constexpr const char* kLogTimeFormat = "hh:nn:ss.zzz";
constexpr const char* kLogSeparator = " | ";
constexpr const char* kLogLineEnd = "\r\n";

// Set once the first unwritable log line has been reported on stderr.
std::atomic<bool> g_logFailureReported{false};

void ReportLogFailureOnce(const std::string& fileName, const std::string& reason) {
  if (g_logFailureReported.exchange(true)) return;
  // The only report IT gets of missing log lines; later failures stay silent.
  std::fprintf(stderr, "lisdispense: cannot write log file %s: %s (log lines are dropped)\n",
               fileName.c_str(), reason.c_str());
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match of `name` against `pattern` ('*' any run, '?' one byte),
// ASCII letters compared without regard to case. Iterative with one
// backtracking point, so long names cannot make it slow or deep.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Text order ignoring ASCII letter case; equal keys fall back to byte order
// so that the order never depends on the directory's listing order.
bool KeyLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto cb = static_cast<unsigned char>(FoldAscii(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

const MessageBoxRequest* InfoBoxKind(int kind) {
  static const std::string kCaptionChoice = "选择信息";
  static const MessageBoxRequest kKinds[] = {
      {"", "严重错误", MessageIcon::Error, MessageButtons::Ok, kButtonOk, false},
      {"", "一般错误", MessageIcon::Error, MessageButtons::Ok, kButtonOk, false},
      {"", "警告信息", MessageIcon::Warning, MessageButtons::Ok, kButtonOk, false},
      {"", "提示信息", MessageIcon::Information, MessageButtons::Ok, kButtonOk, false},
      {"", "操作信息", MessageIcon::Information, MessageButtons::Ok, kButtonOk, false},
      {"", kCaptionChoice, MessageIcon::Question, MessageButtons::YesNo, kButtonYes, false},
      {"", kCaptionChoice, MessageIcon::Question, MessageButtons::YesNo, kButtonNo, false},
      {"", kCaptionChoice, MessageIcon::Question, MessageButtons::YesNoCancel, kButtonYes, false},
  };
  static const MessageBoxRequest kNoFocusKind = {
      "", kCaptionChoice, MessageIcon::None, MessageButtons::YesNo, kButtonYes, true};
  if (kind >= kInfoFatalError && kind <= kInfoAskCancel) return &kKinds[kind - kInfoFatalError];
  if (kind == kInfoAskNoFocus) return &kNoFocusKind;
  return nullptr;
}

}  // namespace

void AppendLogLine(const std::string& fileName, const std::string& text, bool force) {
  try {
    if (!force && !GlobalVars().LogSwitch) return;
    const std::string line =
        Utf8ToGbk(DateTime::Now().Format(kLogTimeFormat) + kLogSeparator + text + kLogLineEnd);
    if (const std::optional<std::string> error = AppendToFile(fileName, line))
      ReportLogFailureOnce(fileName, *error);
  } catch (...) {
    // A log line must never stop its caller (out of memory while formatting).
  }
}

void AppendRunLog(const std::string& text) {
  const std::string& file = GlobalVars().RunLogFile;
  if (!file.empty()) AppendLogLine(file, text, true);
}

void WriteRunLog(const std::string& category, const std::string& code, const std::string& message) {
  const std::string& file = GlobalVars().RunLogFile;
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

int ShowInfoBox(const std::string& text, int kind) {
  const MessageBoxRequest* style = InfoBoxKind(kind);
  if (!style) return kButtonCancel;
  try {
    MessageBoxRequest request = *style;
    request.text = text;
    return CurrentDialogs().ShowMessage(request);
  } catch (...) {
    return kButtonCancel;  // no box was shown: nothing was confirmed
  }
}

}  // namespace lis

#pragma once
// Log files: lines appended to the run log and other log files, and the
// purge of old log files. Texts in the arguments are UTF-8.
//
// A log file is a sequence of lines in GBK, each "hh:nn:ss.zzz | " + text +
// CR LF, the time being the local time of writing. The text is written as it
// is given: a text with line breaks continues over several physical lines.

#include <cstddef>
#include <string>
#include <vector>

namespace lis {

// What the log files need to know of the settings: the run log's file and the
// log switch. Start-up fills them in (startup/SettingsState.h); until then the
// run log is empty and run-log lines are dropped.
struct LogSettings {
  std::string RunLogFile;  // the run log; empty: run-log lines are dropped
  bool LogSwitch = false;  // gates unforced log lines
};

// Replaces the log settings in use (a copy is kept).
void SetLogSettings(LogSettings settings);
// The log settings in use; empty ones before the first SetLogSettings.
const LogSettings& CurrentLogSettings();
// Returns the log settings to their empty form (library unload, tests), and
// closes the log files held open.
void ResetLogSettings();
// Closes the log files held open between lines; the next line opens its file
// again.
void CloseLogFiles();

// The category of every run-log line of the system.
inline constexpr const char* kRunLogCategory = "系统运行";

// Appends one line to `fileName` when `force` is true or the log switch of the
// log settings is on; otherwise does nothing. The file is appended to
// (created when missing, never truncated) and held open for the next lines
// (AppendingFile of platform/Files.h); each line goes out in one write, with
// nothing kept back, before the call returns, so a crash loses no line
// written, several processes may log into one file and others may read,
// rename or delete it between lines. A line that cannot be
// written (missing or read-only folder, ...) is dropped and the caller goes
// on; the first such failure of the process is reported once on stderr with
// the file name and the reason. Never throws.
void AppendLogLine(const std::string& fileName, const std::string& text, bool force);

// Appends the lines `texts`, from index `first` on, to `fileName`, forced, as
// AppendLogLine appends each, all in one write (all with the time of that
// write): for lines that are written together, such as a run's trace. Never
// throws.
void AppendLogLines(const std::string& fileName, const std::vector<std::string>& texts,
                    std::size_t first = 0);

// Appends `category` + " " + `code` + " " + `message` to the run log (RunLogFile of the log
// settings), forced. Before start-up (RunLogFile empty) the line is dropped. Never throws.
void WriteRunLog(const std::string& category, const std::string& code, const std::string& message);

// Appends `text` as it is to the run log (RunLogFile of the log settings), forced (statements,
// progress lines). Before start-up the line is dropped. Never throws.
void AppendRunLog(const std::string& text);

// Deletes the oldest files of `folder` whose names match `pattern` (a wildcard
// with '*' and '?', compared without regard to ASCII letter case) until
// `keepCount` remain. Oldest means: ordered by the whole-day number of the
// last-write time in local time, files of the same day by name (ignoring case).
// A missing folder does nothing; an entry that cannot be deleted is skipped
// and still counts as removed. Never throws.
void PurgeOldFiles(const std::string& folder, const std::string& pattern, int keepCount);

}  // namespace lis

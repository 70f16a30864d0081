#pragma once
// Common services of the library: log files, message boxes and small text
// utilities. Texts in the arguments and results are UTF-8 unless a function
// says it works on GBK bytes.

#include <string>
#include <string_view>
#include <vector>

// Queries and commands on the shared connection belong to this unit too.
#include "common/QueryHelpers.h"

namespace lis {

using TStrList = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Log files
//
// A log file is a sequence of lines in GBK, each "hh:nn:ss.zzz | " + text +
// CR LF, the time being the local time of writing. The text is written as it
// is given: a text with line breaks continues over several physical lines.

// The category of every run-log line of the system.
inline constexpr const char* kRunLogCategory = "系统运行";

// Appends one line to `fileName` when `force` is true or the log switch of the
// settings state is on; otherwise does nothing. The file is opened for
// appending (created when missing, never truncated) and closed again for every
// line, and each line goes out in one write, so several processes may log into
// one file and others may read it between lines. A line that cannot be
// written (missing or read-only folder, ...) is dropped and the caller goes
// on; the first such failure of the process is reported once on stderr with
// the file name and the reason. Never throws.
void AppendLogLine(const std::string& fileName, const std::string& text, bool force);

// Appends `category` + " " + `code` + " " + `message` to GlobalVars().RunLogFile,
// forced. Before start-up (RunLogFile empty) the line is dropped. Never throws.
void WriteRunLog(const std::string& category, const std::string& code, const std::string& message);

// Appends `text` as it is to GlobalVars().RunLogFile, forced (statements,
// progress lines). Before start-up the line is dropped. Never throws.
void AppendRunLog(const std::string& text);

// Deletes the oldest files of `folder` whose names match `pattern` (a wildcard
// with '*' and '?', compared without regard to ASCII letter case) until
// `keepCount` remain. Oldest means: ordered by the whole-day number of the
// last-write time in local time, files of the same day by name (ignoring case).
// A missing folder does nothing; an entry that cannot be deleted is skipped
// and still counts as removed. Never throws.
void PurgeOldFiles(const std::string& folder, const std::string& pattern, int keepCount);

// ---------------------------------------------------------------------------
// Message boxes

// Kinds of ShowInfoBox.
inline constexpr int kInfoFatalError = 1;   // "严重错误", error icon, OK
inline constexpr int kInfoError = 2;        // "一般错误", error icon, OK
inline constexpr int kInfoWarning = 3;      // "警告信息", warning icon, OK
inline constexpr int kInfoHint = 4;         // "提示信息", information icon, OK
inline constexpr int kInfoOperation = 5;    // "操作信息", information icon, OK
inline constexpr int kInfoAskYes = 6;       // "选择信息", question, Yes/No, Yes default
inline constexpr int kInfoAskNo = 7;        // "选择信息", question, Yes/No, No default
inline constexpr int kInfoAskCancel = 8;    // "选择信息", question, Yes/No/Cancel, Yes default
inline constexpr int kInfoAskNoFocus = 11;  // "选择信息", no icon, Yes/No, Yes default, no focus

// Shows `text` in a modal message box of `kind` through lis::CurrentDialogs()
// and returns the button that closed it (1 OK, 2 Cancel, 6 Yes, 7 No). Any
// other kind shows nothing and returns 2 (Cancel); so does a box that the
// dialogs implementation fails to show. Never throws.
int ShowInfoBox(const std::string& text, int kind);

// ---------------------------------------------------------------------------
// Text utilities

// Splits `text` at every occurrence of `delimiter` (a single blank when empty).
// An empty text gives the empty list; a text without the delimiter gives one
// part; a delimiter at the end gives an empty last part; two delimiters in a
// row give an empty part between them. With the blank delimiter, blanks
// (characters with codes up to 32) before each part are skipped, so runs of
// blanks count as one and leading blanks give no part.
TStrList SplitText(const std::string& text, const std::string& delimiter);

// "NULL" when `value` holds only blanks (codes up to 32) or nothing; otherwise
// `value` unchanged when `raw`, else QuotedSql(value).
std::string QuoteOrNull(const std::string& value, bool raw);

// `text` as an SQL string literal: enclosed in single quotes, every single
// quote inside doubled. Every text that goes into SQL text goes through this.
std::string QuotedSql(std::string_view text);

// The encoding alphabet: the character at position d writes the digit value d
// of a base-64 number. Digits, upper-case letters, lower-case letters, then
// '+' and '/': 64 distinct printable ASCII characters none of which needs
// quoting in a settings file (no blank, quote, ';', '=', '[' or ']'). Every
// program that reads or writes the encoded settings keys must use this one.
extern const std::string_view kEncodeAlphabet;

// The system's reversible encoding of a text (used for the database login and
// password in the settings file). `plain` is UTF-8; its GBK bytes are cut into
// groups of three counted from the end (the first group holds the remaining
// one or two bytes) and each group is written as four alphabet characters
// (its bytes read as one number, first byte most significant). An empty text
// gives the single digit-0 character. The result is printable ASCII.
std::string EncodeText(const std::string& plain);

// The same encoding of bytes taken as they are (GBK as a settings file holds
// them, valid or not): nothing is converted, so every byte survives.
// DecodeTextBytes(EncodeTextBytes(b)) gives b back when b has no zero byte.
std::string EncodeTextBytes(const std::string& bytes);

// The bytes an encoded text stands for: groups of four characters counted
// from the end (the first group holds the remaining one to three), each read
// as a base-64 number (a character outside the alphabet counts as -1), written
// as up to three bytes, most significant first, leading zero bytes dropped.
// Accepts any input; an empty text gives an empty result.
std::string DecodeTextBytes(const std::string& encoded);

// DecodeTextBytes read as GBK and returned as UTF-8. DecodeText(EncodeText(t))
// gives t back for every text t without zero bytes.
std::string DecodeText(const std::string& encoded);

// `text` decoded when it is an encoded text of printable ASCII, else `text`
// unchanged: empty when the decoded bytes are empty; the decoded bytes when
// all of them lie between 32 and 127; otherwise `text` itself. Lets the
// settings file hold a login or password either encoded or plain.
std::string DecodeIfEncoded(const std::string& text);

}  // namespace lis

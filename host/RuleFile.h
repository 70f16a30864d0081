#pragma once
// Rule test files: cases that say where the items of a specimen must go, each
// run as a dry run (library/DryRun.h) against the working folder's database.
//
// The file is UTF-8 text. Blank lines and lines starting with "#" are
// skipped. A case starts with a line "case NAME" and runs to the next one; its
// other lines are "key: value":
//
//   barcode: 1001                 a request of the database, or the barcode
//                                 of the made-up request below
//   items: 101, 葡萄糖            a made-up request with these items (ItemNo,
//                                 CName, EName or ShortName), signed in
//   sick type: 急诊               made-up request: sick type, test type,
//   test type: 常规               sample type and sampling group, by number
//   sample type: 血清             or name
//   sampling group: 生化组合
//   sign-in: 2024-03-05 07:40:00  made-up request: its sign-in time
//   at: 2024-03-05 09:00:00       the clock of the run (default: now)
//   status: 0                     the status SampleDispense must return
//                                 (default: 0 or -1 pass, as long as the
//                                 items are placed as expected)
//   expect: 101 -> 生化分析仪A A20240305####
//                                 an item, "->", its target (EquipNo, CName,
//                                 ShortName, "手工-" + section name, or
//                                 "none": not placed) and optionally a
//                                 pattern of its sample number ("*" any run
//                                 of characters, "?" one character, "#" one
//                                 digit; anything else stands for itself)
//
// A case needs "barcode" or "items" and at least one "expect" or a "status".

#include <optional>
#include <string>
#include <vector>

#include "library/DryRun.h"

namespace lis::host {

struct RuleExpectation {
  int line = 0;
  std::string item;
  std::string target;   // as written; "none": not placed
  std::string pattern;  // empty: the sample number is not checked
};

struct RuleCase {
  int line = 0;  // of its "case" line
  std::string name;
  std::string barcode;
  int barcodeLine = 0;
  std::optional<DryRunInlineRequest> inlineRequest;
  int itemsLine = 0;
  std::optional<DateTime> at;
  std::optional<int> status;
  std::vector<RuleExpectation> expects;
};

struct RuleFileError {
  int line = 0;
  std::string message;
};

// Reads a rule file's text. Every problem found goes into `errors` with its
// line; the cases that read are returned either way.
std::vector<RuleCase> ParseRuleFile(const std::string& text, std::vector<RuleFileError>& errors);

// `text` when it is "yyyy-mm-dd hh:nn:ss" exactly and a real date and time.
std::optional<DateTime> ParseTime(const std::string& text);

// True when `sampleNo` matches `pattern` ("*", "?", "#" as above).
bool SampleNoMatches(const std::string& pattern, const std::string& sampleNo);

// One line of the result table.
struct RuleCheckRow {
  bool pass = false;
  int line = 0;
  std::string caseName;
  std::string item;
  std::string expected;
  std::string actual;
  std::string reason;
};

// Runs every case as a dry run (the working folder and node as the
// environment names them) and checks its expectations.
std::vector<RuleCheckRow> CheckRuleCases(const std::vector<RuleCase>& cases);

// The rows as a table, one line each, then a summary line.
std::string RuleTable(const std::vector<RuleCheckRow>& rows);

// Reads, runs and checks the rule file `path`: what to print goes into
// `output`; returns the exit status: 0 every case passed, 1 a case failed,
// 2 the file cannot be read or has errors (nothing is run then).
int CheckRuleFile(const std::string& path, std::string& output);

}  // namespace lis::host

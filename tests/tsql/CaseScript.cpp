/*
 * Reads case scripts, runs single cases against a connection and works out how a script maps to
 * SQL Server. ParseCaseScript turns the text into a list of cases; a runner hands each to
 * CheckCase, or first has PlanForSqlServer choose an action for each. The plan's steps point into
 * that list, so it must stay alive and unchanged while the plan is used. SplitBatchesAtGo,
 * CreatedObjects and DropStatements work on the text of SQL Server scripts, and ServerText trims
 * driver messages. Apart from the checks in CheckCase, which report through GoogleTest, the
 * functions return their findings and keep no state between calls.
 */
#include "tests/tsql/CaseScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

#include "platform/DateTime.h"
#include "platform/Text.h"

namespace lis::tsqltest {
namespace {

using lis::Variant;
using lis::db::FieldType;

std::string Show(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Null:
      return "NULL";
    case Variant::Type::Bool:
      return v.GetBool() ? "true" : "false";
    case Variant::Type::Int:
      return std::to_string(v.GetInt());
    case Variant::Type::Float:
      return lis::FloatToText(v.GetFloat());
    case Variant::Type::Text:
      // Spelled out because a single empty column would otherwise print as an empty line, which
      // ends the expected rows in a script.
      return v.GetText().empty() ? "(empty)" : v.GetText();
    case Variant::Type::DateTime:
      return v.GetDateTime().Format("yyyy-mm-dd hh:nn:ss.zzz");
  }
  return "?";
}

char TypeLetter(FieldType t) {
  switch (t) {
    case FieldType::Integer:
      return 'i';
    case FieldType::LargeInt:
      return 'I';
    case FieldType::Float:
      return 'f';
    case FieldType::Text:
      return 't';
    case FieldType::DateTime:
      return 'd';
    case FieldType::Boolean:
      return 'b';
    case FieldType::Currency:
      return 'c';
    default:
      return '?';
  }
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) { return lis::text::AsciiLower(s); }

// PlanForSqlServer uses this to tell the cases meant for CheckCase. A new kind of statement has to
// be added in both places, or the plan reports it as an unknown directive.
bool IsCheckDirective(std::string_view d) {
  return StartsWith(d, "statement ok") || StartsWith(d, "statement count ") ||
         StartsWith(d, "statement error") || StartsWith(d, "query");
}

// Whether the SQL reads the server's clock, which a "clock" line fixes only
// on SQLite.
bool ReadsClock(std::string_view sql) {
  // Lowered first so that GETDATE() is found too. This is a plain substring search, so a mention
  // inside a string or an SQL comment counts as well.
  const std::string s = Lower(sql);
  return s.find("getdate") != std::string::npos ||
         s.find("current_timestamp") != std::string::npos ||
         s.find("sysdatetime") != std::string::npos;
}

}  // namespace

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::vector<Case> ParseCaseScript(std::string_view text) {
  std::vector<Case> cases;
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  // Tags wait here until the next directive takes them; empty lines and other comments in between
  // do not clear them.
  bool tagged = false, sqliteOnly = false;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == kClockTag) tagged = true;
    if (line == kSqliteOnlyTag) sqliteOnly = true;
    // This skips comments between cases only. Inside a block a line starting with "#" is kept as
    // SQL or as an expected row.
    if (line.empty() || line[0] == '#') continue;
    Case c;
    c.directive = line;
    c.line = lineNo;
    // Taking a tag also clears it, so it marks one case and does not spill over to the next.
    c.clockTagged = std::exchange(tagged, false);
    c.sqliteOnly = std::exchange(sqliteOnly, false);
    if (StartsWith(line, "clock ") || StartsWith(line, "load ")) {
      cases.push_back(c);
      continue;
    }
    const bool query = StartsWith(line, "query");
    bool inRows = false;
    while (std::getline(in, line)) {
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The empty line ends the case, so neither the SQL nor the expected rows can contain one.
      if (line.empty()) break;
      // Only a query has rows; under any other directive "----" stays part of the SQL.
      if (query && line == "----") {
        inRows = true;
        continue;
      }
      if (inRows)
        c.expected.push_back(line);
      else
        c.sql += (c.sql.empty() ? "" : "\n") + line;
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path CaseFolder() {
  return std::filesystem::path(LISD_SOURCE_DIR) / "tests/tsql/cases";
}

std::vector<std::string> CaseFileNames() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(CaseFolder()))
    if (e.path().extension() == ".test") names.push_back(e.path().filename().string());
  // A directory is listed in no particular order; sorting keeps the order of the tests the same on
  // every machine.
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name. The name must end
// in ".test", since that many characters are cut off unseen: "01_lexical.test" gives "01_lexical".
std::string CaseTestName(const std::string& fileName) {
  std::string n = fileName.substr(0, fileName.size() - std::string_view(".test").size());
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

bool CheckCase(lis::db::Connection& conn, const Case& c, MessageText messageText,
               std::string& completed) {
  if (c.directive == "statement ok") {
    try {
      conn.Execute(c.sql);
    } catch (const lis::db::DbError& e) {
      ADD_FAILURE() << "failed: " << e.what();
    }
  } else if (StartsWith(c.directive, "statement count ")) {
    try {
      const auto r = conn.Execute(c.sql);
      // Compared as text, so the count must be written plainly: "1" matches one row, "01" does
      // not.
      EXPECT_EQ(std::to_string(r.rowsAffected), c.directive.substr(16));
    } catch (const lis::db::DbError& e) {
      ADD_FAILURE() << "failed: " << e.what();
    }
  } else if (StartsWith(c.directive, "statement error")) {
    // "statement error " is 16 characters long. With nothing after it the expected text is empty,
    // which is found in every message, so any DbError will do.
    const std::string expected = c.directive.size() > 16 ? c.directive.substr(16) : "";
    try {
      conn.Execute(c.sql);
      ADD_FAILURE() << "succeeded, expected an error containing: " << expected;
    } catch (const lis::db::DbError& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << "message: " << e.what();
    }
  } else if (StartsWith(c.directive, "query")) {
    const bool header = c.directive.find("header") != std::string::npos;
    std::vector<std::string> got;
    try {
      const lis::db::ResultSet rs = conn.Query(c.sql);
      if (header) {
        std::string names, types;
        for (const auto& col : rs.columns) {
          names += (names.empty() ? "" : "|") + col.name;
          types += TypeLetter(col.type);
        }
        got.push_back(names);
        got.push_back(types);
      }
      for (const auto& row : rs.rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + Show(row[i]);
        got.push_back(line);
      }
    } catch (const lis::db::DbError& e) {
      // A failing query becomes a row of its own, so a script can expect the failure by writing
      // "error: TEXT" below "----".
      got.push_back("error: " + messageText(e.what()));
    }
    // Compared as one text with a line per row, so GoogleTest can show the differing lines of the
    // whole result at once.
    EXPECT_EQ(Join(got), Join(c.expected));
    completed += "----\n" + Join(got);
  } else {
    return false;
  }
  return true;
}

std::vector<std::string> SplitBatchesAtGo(std::string_view script) {
  std::vector<std::string> batches;
  std::string batch;
  bool hasCode = false;
  auto finish = [&] {
    // Comment lines gathered ahead of the code stay in the batch; a batch without code is dropped,
    // so "GO" twice in a row yields nothing.
    if (hasCode) batches.push_back(batch);
    batch.clear();
    hasCode = false;
  };
  std::istringstream in{std::string(script)};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view t = Trim(line);
    if (Lower(t) == "go") {
      finish();
      continue;
    }
    if (!t.empty() && !StartsWith(t, "--")) hasCode = true;
    batch += line + "\n";
  }
  finish();
  return batches;
}

std::vector<SchemaObject> CreatedObjects(std::string_view script) {
  // Tried on one line at a time, so "^" is the start of that line and the name must stand on the
  // same line as CREATE. Brackets and "#" belong to the name as written. Static, so the expression
  // is built once.
  static const std::regex kCreate(
      R"(^\s*create\s+(table|sequence|procedure|proc|function|view|trigger)\s+([\w.\[\]#]+))",
      std::regex::icase);
  std::vector<SchemaObject> objects;
  std::istringstream in{std::string(script)};
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, kCreate)) continue;
    std::string kind = Lower(m[1].str());
    if (kind == "proc") kind = "procedure";
    kind = lis::text::AsciiUpper(kind);
    objects.push_back({kind, m[2].str()});
  }
  return objects;
}

std::vector<std::string> DropStatements(const std::vector<SchemaObject>& objects) {
  std::vector<std::string> drops;
  for (auto o = objects.rbegin(); o != objects.rend(); ++o)
    drops.push_back("IF OBJECT_ID(N'" + o->name + "') IS NOT NULL DROP " + o->kind + " " + o->name);
  return drops;
}

std::string ServerText(const std::string& message) {
  std::size_t start = 0;
  // Only groups at the very start are taken off: "[A][B]Invalid [x]" leaves "Invalid [x]". A
  // bracket that is not closed stops the loop and stays in the text.
  while (start < message.size() && message[start] == '[') {
    const std::size_t close = message.find(']', start);
    if (close == std::string::npos) break;
    start = close + 1;
  }
  return message.substr(start);
}

MssqlPlan PlanForSqlServer(const std::vector<Case>& cases) {
  MssqlPlan plan;
  // The line of the latest "clock" directive, or 0 while none has been met; lines count from 1, so
  // 0 is free for this.
  int clockLine = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string at = "line " + std::to_string(c.line) + ": ";
    MssqlStep step;
    step.c = &c;
    if (c.clockTagged && (!IsCheckDirective(c.directive) || clockLine == 0))
      plan.faults.push_back(at + "a \"# clock\" tag on a case that no \"clock\" line precedes");
    if (c.sqliteOnly && !IsCheckDirective(c.directive))
      plan.faults.push_back(at + "a \"# sqlite only\" tag on a \"" + c.directive + "\" line");
    if (StartsWith(c.directive, "clock ")) {
      clockLine = c.line;
    } else if (StartsWith(c.directive, "load ")) {
      step.file = c.directive.substr(5);
      if (step.file == kSqliteSchema) {
        step.action = MssqlAction::LoadSchema;
        step.file = kSqlServerSchema;
      } else {
        step.action = MssqlAction::Load;
      }
    } else if (c.directive == kSqliteFixture) {
      // The SQL Server form must be the very next case. The step itself keeps the default action
      // Ignore either way, and only the first fixture lacking its form is named as the reason.
      const bool hasForm = i + 1 < cases.size() && cases[i + 1].directive == kMssqlFixture;
      if (!hasForm && plan.fileSkipReason.empty())
        plan.fileSkipReason = at + "a \"sqlite ok\" fixture without its \"mssql ok\" form";
    } else if (c.directive == kMssqlFixture) {
      step.action = MssqlAction::Fixture;
    } else if (IsCheckDirective(c.directive)) {
      // Tested before the clock, so a case carrying both tags is skipped with this note.
      if (c.sqliteOnly) {
        step.action = MssqlAction::Skip;
        step.note = at + "not run on SQL Server: it tests the SQLite backend itself";
      } else if (clockLine != 0 && c.clockTagged) {
        step.action = MssqlAction::Skip;
        step.note = at + "not run on SQL Server: it depends on the clock fixed at line " +
                    std::to_string(clockLine) + ", and the server's clock cannot be fixed";
      } else if (clockLine != 0 && ReadsClock(c.sql)) {
        plan.faults.push_back(at + "reads the clock after the \"clock\" line " +
                              std::to_string(clockLine) + ": tag it \"# clock\"");
      } else {
        step.action = MssqlAction::Check;
      }
    } else {
      plan.faults.push_back(at + "unknown directive \"" + c.directive + "\"");
    }
    // Every case gets a step, a faulty one included, so steps and cases share their indexes.
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

}  // namespace lis::tsqltest

#pragma once
// The T-SQL case files (tests/tsql/cases/*.test), read once for every engine
// that runs them: the embedded SQLite backend always, SQL Server through the
// ODBC backend when a server is configured. The format, in the style of
// sqllogictest:
//
//   # a comment
//   # clock                (the whole line) the next case depends on the clock
//                          fixed by "clock": SQL Server does not run it
//   # sqlite only          (the whole line) the next case tests the SQLite
//                          backend itself (its refusals): SQL Server does not run it
//   sqlite ok              SQLite SQL run as it is (fixtures: CREATE TABLE ...)
//   mssql ok               T-SQL run as it is on SQL Server only (the server's
//                          form of the "sqlite ok" block just before it)
//   load schema/sqlite.sql SQL from a file of the source tree
//   clock 2024-03-05 14:20:33.123   fixes the clock behind getdate() (SQLite)
//   statement ok           a T-SQL batch that must succeed
//   statement error TEXT   a T-SQL batch that must fail with TEXT in its message
//   statement count N      a T-SQL batch that must report N rows affected
//   query [header]         a T-SQL batch whose first result set must be the rows
//   <sql lines>            ... up to "----" (query) or an empty line
//   ----
//   a|b|NULL               expected rows, values joined by "|"; "(empty)" is ''
//
// With "header" the first expected line holds the column names, followed by
// a line of the column types (i integer, I large integer, f float, t text,
// d date-time, b Boolean, c currency, ? unknown).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Connection.h"

namespace lis::tsqltest {

inline constexpr std::string_view kSqliteFixture = "sqlite ok";
inline constexpr std::string_view kMssqlFixture = "mssql ok";
inline constexpr std::string_view kClockTag = "# clock";
inline constexpr std::string_view kSqliteOnlyTag = "# sqlite only";
inline constexpr std::string_view kSqliteSchema = "schema/sqlite.sql";
inline constexpr std::string_view kSqlServerSchema = "schema/sqlserver.sql";

struct Case {
  std::string directive;              // the first line: "query header", "load x.sql", ...
  std::string sql;                    // the lines after it, up to "----" or an empty line
  std::vector<std::string> expected;  // a query's expected rows (after "----")
  int line = 0;                       // line number of the directive, from 1
  bool clockTagged = false;           // a "# clock" line stood before it
  bool sqliteOnly = false;            // a "# sqlite only" line stood before it
};

// The cases of a script in their order. "clock" and "load" lines stand alone;
// every other directive takes the lines after it up to an empty line. Lines
// ending in CR LF are read as if they ended in LF. Never fails: a directive
// nobody knows is kept and reported by the runner.
std::vector<Case> ParseCaseScript(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);

// The whole file; empty when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);

// The folder of the case files, and their names (NAME.test) in sorted order.
std::filesystem::path CaseFolder();
std::vector<std::string> CaseFileNames();
// NAME.test as a test name: NAME with every character but letters and digits as '_'.
std::string CaseTestName(const std::string& fileName);

// How a runner shows an error message in a query's rows ("error: TEXT").
using MessageText = std::string (*)(const std::string& message);

// Runs a "statement ..." or "query ..." case on `conn` and checks its outcome
// with GoogleTest's non-fatal assertions; a query's rows as they came are
// appended to `completed` (the script written out with the rows filled in).
// Returns false, running nothing, for any other directive.
bool CheckCase(lis::db::Connection& conn, const Case& c, MessageText messageText,
               std::string& completed);

// ---- SQL Server

// The batches of a script for SQL Server: the text between lines that hold
// only "GO" (any letter case, blanks around it allowed), as sqlcmd splits.
// Batches of nothing but blanks and "--" comment lines are left out.
std::vector<std::string> SplitBatchesAtGo(std::string_view script);

// An object a script creates: kind "TABLE", "SEQUENCE", "PROCEDURE",
// "FUNCTION", "VIEW" or "TRIGGER" and its name as written ("dbo.TestItem").
struct SchemaObject {
  std::string kind;
  std::string name;
  bool operator==(const SchemaObject&) const = default;
};

// The objects of the script's CREATE statements (at the start of a line), in
// the order they are created; indexes and constraints belong to their table
// and are not listed.
std::vector<SchemaObject> CreatedObjects(std::string_view script);

// One statement per object that drops it when it exists, in the reverse
// order of `objects`, so that an object goes before what it depends on.
std::vector<std::string> DropStatements(const std::vector<SchemaObject>& objects);

// A driver's message without the bracketed driver and server names it starts
// with: "[FreeTDS][SQL Server]Invalid column name 'x'." -> "Invalid column name 'x'.".
std::string ServerText(const std::string& message);

// What the SQL Server runner does with each case of a script.
enum class MssqlAction {
  Check,       // a statement or query: CheckCase
  Fixture,     // "mssql ok": the batches of the block, each must succeed
  LoadSchema,  // "load schema/sqlite.sql": drop and load schema/sqlserver.sql
  Load,        // any other "load": the file's batches as they are
  Ignore,      // "sqlite ok" with its "mssql ok" form next, and "clock"
  Skip,        // a case on the fixed clock or for SQLite only: not run, `note` says why
};

struct MssqlStep {
  MssqlAction action = MssqlAction::Ignore;
  const Case* c = nullptr;  // points into the cases given to PlanForSqlServer
  std::string file;         // Load, LoadSchema: the file of the source tree
  std::string note;         // Skip: why
};

struct MssqlPlan {
  std::vector<MssqlStep> steps;
  // Not empty when the file cannot run on SQL Server at all (a "sqlite ok"
  // fixture without its "mssql ok" form): the reason.
  std::string fileSkipReason;
  // Faults of the script itself, each "line N: ...": a case reading getdate()
  // after a "clock" line without the "# clock" tag, a "# clock" tag without a
  // clock, a tag on anything but a statement or query, an unknown directive.
  // A script with faults is not run.
  std::vector<std::string> faults;
};

// The SQL Server run of `cases` (which must outlive the plan).
MssqlPlan PlanForSqlServer(const std::vector<Case>& cases);

}  // namespace lis::tsqltest

// The reading of the case files and what the SQL Server runner makes of them,
// without a server: the cases, the batches of schema/sqlserver.sql, the
// objects dropped before it loads, and the mapping of each directive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "platform/Text.h"
#include "tests/tsql/CaseScript.h"

namespace lis::tsqltest {
namespace {

namespace fs = std::filesystem;

// Flattens the parsed cases into one text, so a single comparison covers line numbers, the clock
// tag, SQL and rows. The tag for SQLite only is not shown here; the tests of the plan cover it.
std::string Describe(const std::vector<Case>& cases) {
  std::string out;
  for (const Case& c : cases) {
    out += std::to_string(c.line) + (c.clockTagged ? " [clock] " : " ") + c.directive + "\n";
    if (!c.sql.empty()) out += "  sql: " + c.sql + "\n";
    for (const auto& row : c.expected) out += "  row: " + row + "\n";
  }
  return out;
}

TEST(CaseScript, ReadsDirectivesBlocksRowsAndTheClockTag) {
  const std::string script =
      "# a comment\r\n"
      "load schema/sqlite.sql\r\n"
      "clock 2024-03-05 09:30:00.000\n"
      "sqlite ok\n"
      "CREATE TABLE T (a int);\n"
      "INSERT INTO T VALUES (1);\n"
      "\n"
      "mssql ok\n"
      "create table T (a int)\n"
      "GO\n"
      "insert into T values (1)\n"
      "\n"
      "# clock\n"
      "# another comment does not clear the tag\n"
      "query header\n"
      "select getdate() as d,\n"
      "  1 as one\n"
      "----\n"
      "d|one\n"
      "di\n"
      "2024-03-05 09:30:00.000|1\n"
      "\n"
      "#clock is only a comment\n"
      "statement error Invalid column\n"
      "select nosuch from T\n"
      "query\n"
      "select 1\n"
      "----\n";
  EXPECT_EQ(Describe(ParseCaseScript(script)),
            "2 load schema/sqlite.sql\n"
            "3 clock 2024-03-05 09:30:00.000\n"
            "4 sqlite ok\n"
            "  sql: CREATE TABLE T (a int);\nINSERT INTO T VALUES (1);\n"
            "8 mssql ok\n"
            "  sql: create table T (a int)\nGO\ninsert into T values (1)\n"
            "15 [clock] query header\n"
            "  sql: select getdate() as d,\n  1 as one\n"
            "  row: d|one\n"
            "  row: di\n"
            "  row: 2024-03-05 09:30:00.000|1\n"
            "24 statement error Invalid column\n"
            "  sql: select nosuch from T\nquery\nselect 1\n----\n");
}

// Each row pairs a script with the batches it must give. The expected batches end in LF even where
// the script used CR LF or had no line end at all, because the splitter writes the line ends anew.
TEST(CaseScript, SplitsAtLinesHoldingOnlyGo) {
  struct Row {
    const char* script;
    std::vector<std::string> batches;
  } rows[] = {
      {"select 1\nGO\nselect 2\n", {"select 1\n", "select 2\n"}},
      {"select 1\r\n  go  \r\nselect 2\r\nGo\r\n", {"select 1\n", "select 2\n"}},
      // GO within a line, or with more on its line, splits nothing.
      {"if @@error <> 0 goto done\nselect 'GO'\nGO 2\ndone:\n",
       {"if @@error <> 0 goto done\nselect 'GO'\nGO 2\ndone:\n"}},
      // Batches of blanks and comment lines only are left out.
      {"-- header\n\nGO\nselect 1\nGO\n\n-- trailer\n", {"select 1\n"}},
      {"GO\nGO\n", {}},
      {"select 1 -- no GO at the end", {"select 1 -- no GO at the end\n"}},
  };
  for (const Row& r : rows) EXPECT_EQ(SplitBatchesAtGo(r.script), r.batches) << r.script;
}

// The server takes CREATE PROCEDURE and its kin only as the first statement of
// a batch, one to a batch.
TEST(CaseScript, TheSqlServerSchemaSplitsSoThatEveryRoutineOpensItsBatch) {
  const std::string script = ReadTextFile(fs::path(LISD_SOURCE_DIR) / kSqlServerSchema);
  // Stops here when the schema cannot be read; an empty script would have no batches, and the
  // checks in the loop would not run at all.
  ASSERT_FALSE(script.empty());
  const std::regex routine(R"(^\s*create\s+(procedure|proc|function|view|trigger)\b)",
                           std::regex::icase);
  int routines = 0;
  for (const std::string& batch : SplitBatchesAtGo(script)) {
    std::istringstream in(batch);
    std::string line;
    // Lines count from 1, so firstCode stays 0 until a line of code is met. In a batch of a
    // comment, "set nocount on" and "create view", firstCode is 2 and the routine stands at 3,
    // which fails the check; without the "set" line both are 2.
    int lineOfBatch = 0, firstCode = 0, inBatch = 0;
    while (std::getline(in, line)) {
      ++lineOfBatch;
      const auto code = line.find_first_not_of(" \t");
      // Blank lines and "--" lines may stand before the routine, as they are not statements.
      if (code == std::string::npos || line.compare(code, 2, "--") == 0) continue;
      if (firstCode == 0) firstCode = lineOfBatch;
      if (!std::regex_search(line, routine)) continue;
      ++routines;
      ++inBatch;
      EXPECT_EQ(lineOfBatch, firstCode) << batch;
    }
    EXPECT_LE(inBatch, 1) << batch;
  }
  // Without a fixed count the test would also pass if the expression matched nothing. Adding a
  // routine to the SQL Server schema, or removing one, means changing this number.
  EXPECT_EQ(routines, 3);
}

TEST(CaseScript, DropsEverySchemaObjectBeforeWhatItDependsOn) {
  const std::string script = ReadTextFile(fs::path(LISD_SOURCE_DIR) / kSqlServerSchema);
  const std::vector<SchemaObject> objects = CreatedObjects(script);
  // Every table of the embedded schema is one the SQL Server load drops first.
  std::set<std::string> dropped;
  // Kept in lower case because the two schemas need not agree on letter case; the names from the
  // SQLite schema are lowered the same way before the lookup.
  for (const auto& o : objects)
    if (o.kind == "TABLE") dropped.insert(lis::text::AsciiLower(o.name));
  const std::string sqlite = ReadTextFile(fs::path(LISD_SOURCE_DIR) / kSqliteSchema);
  // This expression searches the whole file at once, so it needs multiline for "^" to match at
  // every line, unlike CreatedObjects, which reads line by line.
  const std::regex table(R"(^\s*create\s+table\s+(\w+))",
                         std::regex::icase | std::regex::multiline);
  int tables = 0;
  for (std::sregex_iterator it(sqlite.begin(), sqlite.end(), table), end; it != end; ++it) {
    ++tables;
    // The embedded schema names its tables without an owner, so "dbo." is put in front: a table
    // nodedesc is looked up as "dbo.nodedesc".
    EXPECT_TRUE(dropped.count("dbo." + lis::text::AsciiLower((*it)[1].str()))) << (*it)[1];
  }
  // Guards against an unreadable schema or an expression that finds nothing, which would leave the
  // loop above with nothing to check.
  EXPECT_GT(tables, 0);
  for (const SchemaObject& o : {SchemaObject{"PROCEDURE", "dbo.P_GetMaxFormNo"},
                                SchemaObject{"FUNCTION", "dbo.GetBarCodeItemList"},
                                SchemaObject{"FUNCTION", "dbo.F_GetBarCodeState"},
                                SchemaObject{"SEQUENCE", "dbo.NodeDescId"}})
    EXPECT_NE(std::find(objects.begin(), objects.end(), o), objects.end()) << o.name;

  // The table whose default draws on the sequence goes before the sequence.
  const std::vector<std::string> drops = DropStatements(objects);
  // Gives the position of a statement in the list, or the size of the list when it is not there.
  auto at = [&](const std::string& stmt) {
    return std::find(drops.begin(), drops.end(), stmt) - drops.begin();
  };
  const auto table_at = at("IF OBJECT_ID(N'dbo.nodedesc') IS NOT NULL DROP TABLE dbo.nodedesc");
  const auto sequence_at =
      at("IF OBJECT_ID(N'dbo.NodeDescId') IS NOT NULL DROP SEQUENCE dbo.NodeDescId");
  // A missing sequence would get the list's size as its position, and any table found would then
  // seem to come before it. The order below means something only once the sequence is known to be
  // there.
  ASSERT_LT(sequence_at, static_cast<std::ptrdiff_t>(drops.size()));
  EXPECT_LT(table_at, sequence_at);
}

// CREATE must open its line, blanks aside, so the commented and the quoted statement are passed
// over, and an index is not a kind that is listed. "proc" comes out as PROCEDURE, while names keep
// their brackets and letter case.
TEST(CaseScript, NamesTheObjectsOfCreateStatementsOnly) {
  EXPECT_EQ(CreatedObjects("CREATE TABLE dbo.A (x int);\n"
                           "  create proc [dbo].[P] as select 1\n"
                           "CREATE INDEX IX_A ON dbo.A (x);\n"
                           "-- CREATE TABLE dbo.Commented (x int)\n"
                           "select 'create table dbo.Quoted'\n"
                           "Create Trigger T1 on dbo.A instead of delete as select 1\n"),
            (std::vector<SchemaObject>{
                {"TABLE", "dbo.A"}, {"PROCEDURE", "[dbo].[P]"}, {"TRIGGER", "T1"}}));
  // The procedure was created last and so is dropped first.
  EXPECT_EQ(DropStatements({{"TABLE", "dbo.A"}, {"PROCEDURE", "dbo.P"}}),
            (std::vector<std::string>{"IF OBJECT_ID(N'dbo.P') IS NOT NULL DROP PROCEDURE dbo.P",
                                      "IF OBJECT_ID(N'dbo.A') IS NOT NULL DROP TABLE dbo.A"}));
}

TEST(CaseScript, ServerTextLeavesOutTheDriverNames) {
  EXPECT_EQ(ServerText("[FreeTDS][SQL Server]The column 'x' was specified multiple times."),
            "The column 'x' was specified multiple times.");
  // Any number of leading groups goes, here three, while the brackets inside the message stay.
  EXPECT_EQ(ServerText("[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Invalid [x]"),
            "Invalid [x]");
  EXPECT_EQ(ServerText("Plain text [with] brackets"), "Plain text [with] brackets");
  EXPECT_EQ(ServerText("[unclosed"), "[unclosed");
}

// Writes a plan as one text: a line for each step with its case's line number and action, then the
// faults, then the reason for skipping the file. It reads the cases through the steps' pointers,
// so they must still be alive.
std::string DescribePlan(const MssqlPlan& plan) {
  std::string out;
  for (const MssqlStep& s : plan.steps) {
    // Indexed by the value of the action, so the names must stand in the order in which
    // MssqlAction declares its members; a new action needs its name at the same place.
    static const char* kNames[] = {"check", "fixture", "load-schema", "load", "ignore", "skip"};
    out += std::to_string(s.c->line) + " " + kNames[static_cast<int>(s.action)];
    if (!s.file.empty()) out += " " + s.file;
    if (!s.note.empty()) out += " (" + s.note + ")";
    out += "\n";
  }
  for (const auto& f : plan.faults) out += "fault " + f + "\n";
  if (!plan.fileSkipReason.empty()) out += "file skipped: " + plan.fileSkipReason + "\n";
  return out;
}

TEST(CaseScript, MapsEachDirectiveForSqlServer) {
  // Held in a variable because the plan points into it; a temporary list passed to
  // PlanForSqlServer would be gone before DescribePlan read the steps.
  const std::vector<Case> cases = ParseCaseScript(
      "load schema/sqlite.sql\n"
      "load schema/demo.sql\n"
      "query\n"
      "select getdate()\n"
      "\n"
      "clock 2024-03-05 09:30:00.000\n"
      "sqlite ok\n"
      "CREATE TRIGGER X BEFORE DELETE ON T BEGIN SELECT RAISE(ABORT, 'no'); END;\n"
      "\n"
      "mssql ok\n"
      "create trigger X on T instead of delete as raiserror('no', 16, 1)\n"
      "\n"
      "statement count 1\n"
      "update T set a = 2\n"
      "\n"
      "# clock\n"
      "query\n"
      "select getdate() as SysDate\n"
      "----\n"
      "2024-03-05 09:30:00.000\n"
      "\n"
      "mssql ok\n"
      "drop trigger X\n"
      "\n"
      "# sqlite only\n"
      "statement error not supported by the SQLite backend: the while statement\n"
      "while 1 = 1 select 1\n");
  EXPECT_EQ(DescribePlan(PlanForSqlServer(cases)),
            "1 load-schema schema/sqlserver.sql\n"
            "2 load schema/demo.sql\n"
            "3 check\n"
            "6 ignore\n"
            "7 ignore\n"
            "10 fixture\n"
            "13 check\n"
            "17 skip (line 17: not run on SQL Server: it depends on the clock fixed at line 6, "
            "and the server's clock cannot be fixed)\n"
            "22 fixture\n"
            "26 skip (line 26: not run on SQL Server: it tests the SQLite backend itself)\n");
}

// Each row breaks one rule, so its outcome is a single line. The misspelt "statment ok" shows that
// the parser keeps an unknown directive and leaves it to the plan to report.
TEST(CaseScript, RefusesScriptsThatWouldCompareAgainstTheWrongClockOrLackAFixture) {
  struct Row {
    const char* script;
    const char* outcome;  // the faults and the reason to skip the file, as DescribePlan shows
  } rows[] = {
      {"clock 2024-03-05\nquery\nselect convert(varchar(10), GETDATE(), 120)\n----\nx\n",
       "fault line 2: reads the clock after the \"clock\" line 1: tag it \"# clock\"\n"},
      {"clock 2024-03-05\nstatement ok\ninsert into T values (current_timestamp)\n",
       "fault line 2: reads the clock after the \"clock\" line 1: tag it \"# clock\"\n"},
      {"# clock\nquery\nselect 1\n----\n1\n",
       "fault line 2: a \"# clock\" tag on a case that no \"clock\" line precedes\n"},
      {"sqlite ok\nCREATE TABLE T (a int);\n\nquery\nselect 1\n----\n1\n",
       "file skipped: line 1: a \"sqlite ok\" fixture without its \"mssql ok\" form\n"},
      {"statment ok\nselect 1\n", "fault line 1: unknown directive \"statment ok\"\n"},
      {"# sqlite only\nsqlite ok\nCREATE TABLE T (a int);\n\nmssql ok\ncreate table T (a int)\n",
       "fault line 2: a \"# sqlite only\" tag on a \"sqlite ok\" line\n"},
  };
  for (const Row& r : rows) {
    const std::vector<Case> cases = ParseCaseScript(r.script);
    const std::string got = DescribePlan(PlanForSqlServer(cases));
    std::string outcome;
    // Keeps the lines about faults and the skipped file and drops those of the steps, which start
    // with a number. DescribePlan ends every line with a line feed, so the search finds one each
    // time.
    for (std::size_t at = 0, next; at < got.size(); at = next + 1) {
      next = got.find('\n', at);
      const std::string line = got.substr(at, next - at + 1);
      if (StartsWith(line, "fault ") || StartsWith(line, "file skipped: ")) outcome += line;
    }
    EXPECT_EQ(outcome, r.outcome) << r.script;
  }
}

// Every case file maps without faults; the statements the system sends, and
// the files of the dialect's meaning, run on SQL Server as well.
TEST(CaseScript, EveryCaseFileHasASqlServerPlan) {
  // These files must run on SQL Server, so a "sqlite ok" fixture added to one of them needs its
  // "mssql ok" form right after it. Other files may be skipped as a whole, but must be free of
  // faults as well.
  const std::set<std::string> kOnSqlServer = {"01_lexical.test", "02_types.test",
                                              "03_functions.test", "04_dml.test",
                                              "10_spec_statements.test"};
  for (const std::string& name : CaseFileNames()) {
    const std::vector<Case> cases = ParseCaseScript(ReadTextFile(CaseFolder() / name));
    const MssqlPlan plan = PlanForSqlServer(cases);
    // Compared with an empty list rather than tested for emptiness, so that a failure prints the
    // faults themselves.
    EXPECT_EQ(plan.faults, std::vector<std::string>{}) << name;
    if (kOnSqlServer.count(name)) {
      EXPECT_EQ(plan.fileSkipReason, "") << name;
    }
  }
}

}  // namespace
}  // namespace lis::tsqltest

// Runs the T-SQL layer's behaviour cases on the embedded SQLite backend:
// every file tests/tsql/cases/*.test (the format is described in
// CaseScript.h) is one script, run against a fresh database file. "sqlite ok"
// blocks run through SQLite itself, "mssql ok" blocks are SQL Server's and are
// passed over, "clock" fixes the clock behind getdate().
//
// With the environment variable LISD_TSQL_COMPLETE set, each script is also
// written out with the rows as they came (<binary dir>/tsql-cases/NAME.out),
// for writing a new case; the rows must then be checked by hand.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/DateTime.h"
#include "platform/db/sqlite/SqliteConnection.h"
#include "tests/support/FixedClock.h"
#include "tests/tsql/CaseScript.h"

namespace {

namespace fs = std::filesystem;
using lis::tsqltest::CaseFileNames;
using lis::tsqltest::CaseFolder;
using lis::tsqltest::CaseTestName;
using lis::tsqltest::CheckCase;
using lis::tsqltest::kMssqlFixture;
using lis::tsqltest::kSqliteFixture;
using lis::tsqltest::ParseCaseScript;
using lis::tsqltest::ReadTextFile;
using lis::tsqltest::StartsWith;

std::string AsGiven(const std::string& message) { return message; }

class CaseFile : public ::testing::TestWithParam<std::string> {};

TEST_P(CaseFile, Runs) {
  const fs::path file = CaseFolder() / GetParam();
  const fs::path db = fs::path(LISD_BINARY_DIR) / "tsql-cases" / (GetParam() + ".db");
  fs::create_directories(db.parent_path());
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.string().c_str(), &raw), SQLITE_OK);
  lis::db::SqliteOptions options;
  auto conn = lis::db::MakeSqliteConnection(db.string(), options);
  conn->Open();

  const bool complete = std::getenv("LISD_TSQL_COMPLETE") != nullptr;
  std::optional<lis::testing::FixedClock> clock;  // set by "clock" directives
  std::string completed;
  for (const lis::tsqltest::Case& c : ParseCaseScript(ReadTextFile(file))) {
    completed += c.directive + "\n";
    if (!c.sql.empty()) completed += c.sql + "\n";
    SCOPED_TRACE(GetParam() + ":" + std::to_string(c.line) + ": " + c.directive + "\n" + c.sql);
    if (StartsWith(c.directive, "clock ")) {
      auto t = lis::DateTime::Parse(c.directive.substr(6));
      ASSERT_TRUE(t.has_value());
      clock.emplace(*t);
    } else if (StartsWith(c.directive, "load ")) {
      const std::string sql = ReadTextFile(fs::path(LISD_SOURCE_DIR) / c.directive.substr(5));
      ASSERT_FALSE(sql.empty()) << c.directive;
      char* err = nullptr;
      ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
          << (err ? err : "");
    } else if (c.directive == kSqliteFixture) {
      char* err = nullptr;
      ASSERT_EQ(sqlite3_exec(raw, c.sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
          << (err ? err : "");
    } else if (c.directive == kMssqlFixture) {
      // SQL Server's form of the fixture before it.
    } else if (!CheckCase(*conn, c, AsGiven, completed)) {
      ADD_FAILURE() << "unknown directive";
    }
    if (!StartsWith(c.directive, "clock ") && !StartsWith(c.directive, "load ")) completed += "\n";
  }
  if (complete)
    std::ofstream(db.parent_path() / (GetParam() + ".out"), std::ios::binary) << completed;
  conn->Close();
  sqlite3_close(raw);
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  return CaseTestName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseFile, ::testing::ValuesIn(CaseFileNames()), CaseName);

}  // namespace

// Runs the T-SQL case files (CaseScript.h) on SQL Server through the ODBC
// backend, when LISD_TEST_MSSQL_DSN holds an ODBC connection string, so that
// the SQLite backend's answers are held against the server's own; otherwise
// every file is reported as skipped.
//
// THE TEST OWNS THE DATABASE OF THE DSN: "load schema/sqlite.sql" drops every
// object that schema/sqlserver.sql creates and loads that schema afresh. Give
// it an empty database of its own, created as schema/README.md says (a
// case-insensitive collation of code page 936, e.g. Chinese_PRC_CI_AS; a
// login whose language reads dates year-month-day or month-day-year). The
// first run marks the empty database as the test's with the table
// dbo.TsqlCaseRunnerOwned; a database that holds other objects and no mark is
// refused, so that a DSN pointing at a live laboratory database loses nothing.
//
// Files run on SQL Server when every "sqlite ok" fixture has its "mssql ok"
// form; the others are skipped with the reason. Cases tagged "# clock" after
// a "clock" line (the server's clock cannot be fixed) and cases tagged
// "# sqlite only" (the SQLite backend's own refusals) are not run and are
// named in the output. The files share the one database: a file without a
// schema load drops what its fixtures create itself.
//
// With LISD_TSQL_COMPLETE set, each script is written out with the server's
// rows (<binary dir>/tsql-cases/NAME.mssql.out).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "platform/db/odbc/OdbcConnection.h"
#include "tests/odbc/OdbcTestSupport.h"
#include "tests/tsql/CaseScript.h"

namespace {

namespace fs = std::filesystem;
using lis::db::Connection;
using lis::db::DbError;
using lis::tsqltest::Case;
using lis::tsqltest::MssqlAction;
using lis::tsqltest::MssqlStep;

constexpr const char* kNoServer =
    "LISD_TEST_MSSQL_DSN is not set: no SQL Server to run the cases on (the test drops and "
    "re-creates the LIS tables in the DSN's database, so give it an empty database of its own)";
constexpr const char* kOwnerMark = "dbo.TsqlCaseRunnerOwned";
constexpr int kChineseCodePage = 936;

std::unique_ptr<Connection> Connect(const std::string& dsn) {
  auto c = lis::db::MakeOdbcConnection(dsn);
  c->Open();
  return c;
}

// Runs every batch; the first failure is reported with its batch and the
// rest is not run. Returns whether all succeeded.
bool RunBatches(Connection& conn, const std::vector<std::string>& batches,
                const std::string& where) {
  for (std::size_t i = 0; i < batches.size(); ++i) {
    try {
      conn.Execute(batches[i]);
    } catch (const DbError& e) {
      ADD_FAILURE() << where << ", batch " << (i + 1) << " failed: " << e.what() << "\n"
                    << batches[i];
      return false;
    }
  }
  return true;
}

// Refuses (with a failure) a database that has the wrong collation, or holds
// objects and no mark of this test; marks an empty one. Throws DbError when
// the server cannot be asked.
bool DatabaseIsOurs(Connection& conn) {
  const auto collation = conn.Query(
      "select convert(nvarchar(128), databasepropertyex(db_name(), 'Collation')),"
      " convert(int, collationproperty(convert(nvarchar(128),"
      " databasepropertyex(db_name(), 'Collation')), 'CodePage')), db_name()");
  const std::string name = collation.rows.at(0).at(0).AsText();
  const std::string database = collation.rows.at(0).at(2).AsText();
  if (collation.rows[0][1] != lis::Variant(kChineseCodePage) ||
      name.find("_CI_") == std::string::npos) {
    ADD_FAILURE() << "database " << database << " has the collation " << name
                  << "; the cases need a case-insensitive one of code page 936 (see "
                     "schema/README.md: CREATE DATABASE ... COLLATE Chinese_PRC_CI_AS)";
    return false;
  }
  const auto state = conn.Query(std::string("select case when object_id(N'") + kOwnerMark +
                                "') is null then 0 else 1 end, (select count(*) from "
                                "sys.objects where is_ms_shipped = 0 and name not like '#%')");
  if (state.rows.at(0).at(0) == lis::Variant(1)) return true;
  if (state.rows[0][1] != lis::Variant(0)) {
    ADD_FAILURE() << "database " << database << " holds objects but not the table " << kOwnerMark
                  << " that marks it as this test's: the test drops and re-creates the LIS "
                     "tables, so give it an empty database of its own";
    return false;
  }
  conn.Execute(std::string("if object_id(N'") + kOwnerMark + "') is null create table " +
               kOwnerMark + " (since datetime default getdate())");
  return true;
}

// A "load": the file's batches, on a connection of its own so that the
// file's SET options (the schema's NOCOUNT among them) stay out of the cases'
// session. With `schema`, the objects the file creates are dropped first ("load schema/sqlite.sql"
// loads schema/sqlserver.sql afresh).
bool LoadFile(const std::string& dsn, const std::string& file, bool schema) {
  const std::string script = lis::tsqltest::ReadTextFile(fs::path(LISD_SOURCE_DIR) / file);
  if (script.empty()) {
    ADD_FAILURE() << "cannot read " << file;
    return false;
  }
  try {
    auto conn = Connect(dsn);
    if (schema &&
        !RunBatches(*conn, lis::tsqltest::DropStatements(lis::tsqltest::CreatedObjects(script)),
                    "dropping the objects of " + file))
      return false;
    return RunBatches(*conn, lis::tsqltest::SplitBatchesAtGo(script), file);
  } catch (const DbError& e) {
    ADD_FAILURE() << "loading " << file << ": " << e.what();
    return false;
  }
}

class MssqlCaseFile : public ::testing::TestWithParam<std::string> {};

TEST_P(MssqlCaseFile, Runs) {
  const std::string dsn = lis::db::odbctest::SqlServerConnectionString();
  if (dsn.empty()) GTEST_SKIP() << kNoServer;

  const std::vector<Case> cases = lis::tsqltest::ParseCaseScript(
      lis::tsqltest::ReadTextFile(lis::tsqltest::CaseFolder() / GetParam()));
  const lis::tsqltest::MssqlPlan plan = lis::tsqltest::PlanForSqlServer(cases);
  for (const std::string& fault : plan.faults) ADD_FAILURE() << GetParam() << ": " << fault;
  if (!plan.faults.empty()) return;
  if (!plan.fileSkipReason.empty())
    GTEST_SKIP() << GetParam() << " does not run on SQL Server: " << plan.fileSkipReason;

  std::unique_ptr<Connection> conn;
  try {
    conn = Connect(dsn);
  } catch (const DbError& e) {
    FAIL() << "cannot connect to LISD_TEST_MSSQL_DSN: " << e.what();
  }
  // Nothing of the file touches a database that is not the test's own.
  try {
    ASSERT_TRUE(DatabaseIsOurs(*conn));
  } catch (const DbError& e) {
    FAIL() << "cannot check the database of LISD_TEST_MSSQL_DSN: " << e.what();
  }
  std::string completed;
  for (const MssqlStep& step : plan.steps) {
    const Case& c = *step.c;
    completed += c.directive + "\n";
    if (!c.sql.empty()) completed += c.sql + "\n";
    SCOPED_TRACE(GetParam() + ":" + std::to_string(c.line) + ": " + c.directive + "\n" + c.sql);
    switch (step.action) {
      case MssqlAction::LoadSchema:
        ASSERT_TRUE(LoadFile(dsn, step.file, true));
        break;
      case MssqlAction::Load:
        ASSERT_TRUE(LoadFile(dsn, step.file, false));
        break;
      case MssqlAction::Fixture:
        ASSERT_TRUE(RunBatches(*conn, lis::tsqltest::SplitBatchesAtGo(c.sql), "mssql ok"));
        break;
      case MssqlAction::Skip:
        std::cout << "note: " << GetParam() << ": " << step.note << "\n";
        completed += "# " + step.note + "\n";
        break;
      case MssqlAction::Check:
        lis::tsqltest::CheckCase(*conn, c, lis::tsqltest::ServerText, completed);
        break;
      case MssqlAction::Ignore:
        break;
    }
    if (!lis::tsqltest::StartsWith(c.directive, "clock ") &&
        !lis::tsqltest::StartsWith(c.directive, "load "))
      completed += "\n";
  }
  if (std::getenv("LISD_TSQL_COMPLETE") != nullptr) {
    const fs::path out = fs::path(LISD_BINARY_DIR) / "tsql-cases" / (GetParam() + ".mssql.out");
    fs::create_directories(out.parent_path());
    std::ofstream(out, std::ios::binary) << completed;
  }
  conn->Close();
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  return lis::tsqltest::CaseTestName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Cases, MssqlCaseFile, ::testing::ValuesIn(lis::tsqltest::CaseFileNames()),
                         CaseName);

}  // namespace

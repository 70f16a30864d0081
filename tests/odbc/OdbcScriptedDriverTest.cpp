// The result walk, transactions and time-outs through the driver manager and
// a scripted driver (ScriptedOdbcDriver.cpp), whose statement text says what
// results the "batch" produces. This is how a batch of several statements
// with errors between them is tested without a server.

#include <gtest/gtest.h>

#include "platform/db/odbc/OdbcConnection.h"
#include "tests/odbc/OdbcTestSupport.h"

namespace lis::db {
namespace {

using odbctest::Dump;

constexpr const char* kDriver = LISD_SCRIPTED_ODBC_DRIVER;

std::unique_ptr<Connection> Open(OdbcTimeouts timeouts = {}) {
  auto c = MakeOdbcConnection(std::string("Driver=") + kDriver + ";UID=sa;PWD=s3cret", timeouts);
  c->Open();
  return c;
}

// What the driver saw: results visited by the last batch | walked to its end
// (1) or not (0) | autocommit | login, connection and query time-outs | the
// last SQLEndTran.
std::string Status(Connection& c) {
  const ResultSet status = c.Query("status");
  std::string out;
  for (const Variant& v : status.rows.at(0)) out += (out.empty() ? "" : " | ") + v.GetText();
  return out;
}

TEST(OdbcScriptedDriver, WalksEveryResultAndSumsTheCountsBetween) {
  auto db = Open();
  const ExecResult r = db->Execute(
      "count 1 | set a,b rows 1,x;2,NULL | count 2 | info 01000 only information | set c | count "
      "-1 | count 3");
  ASSERT_EQ(r.resultSets.size(), 2u);
  EXPECT_EQ(Dump(r.resultSets[0], false, true),
            "a:text(10)@scripted b:text(10)@scripted\n'1' | 'x'\n'2' | NULL\n");
  EXPECT_EQ(Dump(r.resultSets[1]), "c:text(10)\n");
  EXPECT_EQ(r.rowsAffected, 6);
  EXPECT_EQ(Status(*db).substr(0, 5), "7 | 1");  // seven results visited, walked to the end
}

TEST(OdbcScriptedDriver, AnErrorInsideTheBatchIsThrownOnlyAfterTheWalk) {
  // Legend: script | SQLSTATE | native | what() | results visited.
  const std::tuple<const char*, const char*, int, const char*, const char*> cases[] = {
      {"count 1 | error 22012 8134 Divide by zero | set a rows 1 | count 1", "22012", 8134,
       "[Scripted]Divide by zero", "4"},
      // SQL_SUCCESS_WITH_INFO that carries an error: the batch was not ended.
      {"count 1 | errorinfo 23000 2627 Violation of PRIMARY KEY | count 1", "23000", 2627,
       "[Scripted]Violation of PRIMARY KEY", "3"},
      // The first of several errors is the one thrown.
      {"count 0 | error 42S02 208 Invalid object name 'a' | error 42S02 208 Invalid object name 'b'"
       " | count 1",
       "42S02", 208, "[Scripted]Invalid object name 'a'", "4"},
      // A row that fails to fetch ends its result set, not the walk.
      {"badset a rows 1;2 | count 5", "22012", 8134, "[Scripted]Divide by zero error encountered.",
       "2"},
  };
  for (const auto& [script, state, native, message, visited] : cases) {
    SCOPED_TRACE(script);
    auto db = Open();
    try {
      db->Execute(script);
      ADD_FAILURE() << "no error";
    } catch (const OdbcError& e) {
      EXPECT_EQ(e.sqlState(), state);
      EXPECT_EQ(e.nativeCode(), native);
      EXPECT_EQ(e.what(), std::string(message));
      EXPECT_EQ(e.context().back(), std::string("while executing: ") + script);
    }
    EXPECT_EQ(Status(*db).substr(0, 5), std::string(visited) + " | 1");
  }
}

TEST(OdbcScriptedDriver, AFailingFirstStatementEndsTheWalkInTheDriverManager) {
  // unixODBC answers SQLMoreResults itself, with SQL_NO_DATA, once
  // SQLExecDirect has returned SQL_ERROR: what followed in the batch cannot be
  // read. The error is still the one thrown.
  auto db = Open();
  try {
    db->Execute("error 23000 547 conflicted with the REFERENCE constraint | count 1");
    ADD_FAILURE() << "no error";
  } catch (const OdbcError& e) {
    EXPECT_TRUE(IsConstraintViolation(e));
    EXPECT_STREQ(e.what(), "[Scripted]conflicted with the REFERENCE constraint");
  }
  EXPECT_EQ(Status(*db).substr(0, 5), "1 | 0");
}

TEST(OdbcScriptedDriver, ADriverThatNeverReachesTheEndIsGivenUpOn) {
  auto db = Open();
  try {
    db->Execute("count 1 | stuck");
    ADD_FAILURE() << "no error";
  } catch (const OdbcError& e) {
    EXPECT_STREQ(e.what(), "[Scripted]stuck");
  }
  EXPECT_EQ(Status(*db).substr(0, 6), "65 | 0");  // the first result and 64 failures
}

TEST(OdbcScriptedDriver, TimeOutsReachTheDriver) {
  auto byDefault = Open();
  EXPECT_EQ(Status(*byDefault).substr(8), "on | 15 | 15 | 60 | none");
  auto custom = Open(OdbcTimeouts{5, 0});
  EXPECT_EQ(Status(*custom).substr(8), "on | 5 | 5 | 0 | none");
}

TEST(OdbcScriptedDriver, AFailedCommitLeavesTheTransactionToRollBack) {
  auto db = Open();
  db->BeginTransaction();
  EXPECT_EQ(Status(*db).substr(8), "off | 15 | 15 | 60 | none");
  db->Commit();
  EXPECT_EQ(Status(*db).substr(8), "on | 15 | 15 | 60 | commit");

  db->BeginTransaction();
  db->Execute("failnextendtran");
  try {
    db->Commit();
    ADD_FAILURE() << "the failed commit was reported as done";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.IsConnectionError());
    EXPECT_STREQ(e.what(), "[Scripted]communication link failure");
  }
  EXPECT_TRUE(db->InTransaction());
  EXPECT_EQ(Status(*db).substr(8), "off | 15 | 15 | 60 | commit");  // still in manual commit
  db->Rollback();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(Status(*db).substr(8), "on | 15 | 15 | 60 | rollback");
}

TEST(OdbcScriptedDriver, AnUnreachableServerIsAConnectionError) {
  OdbcConnection c(std::string("Driver=") + kDriver + ";Fail=1;PWD={s3cret}");
  try {
    c.Open();
    ADD_FAILURE() << "no error";
  } catch (const OdbcError& e) {
    EXPECT_STREQ(e.what(), "[Scripted]server not found");
    EXPECT_TRUE(e.IsConnectionError());
    EXPECT_EQ(e.Describe().find("s3cret"), std::string::npos) << e.Describe();
  }
  EXPECT_FALSE(c.IsOpen());
}

}  // namespace
}  // namespace lis::db

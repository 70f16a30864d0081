// One scenario, every backend: the transport through ODBC against the SQLite
// ODBC driver always, and against SQL Server when LISD_TEST_MSSQL_DSN holds a
// connection string (otherwise those cases are reported as skipped).

#include <gtest/gtest.h>

#include <functional>

#include "platform/db/odbc/OdbcConnection.h"
#include "tests/odbc/OdbcTestSupport.h"
#include "tests/support/Environment.h"

namespace lis::db {
namespace {

using odbctest::Dump;
using odbctest::ScratchFolder;

// Each test body runs once for every Backend, with the same SQL apart from the table name and the
// prefix of Unicode literals. SetUp picks the connection string, or skips the test when the driver
// or server is not available, then opens db_ and creates a fresh table. The tests work through
// db_, opening a second connection where they need to see what was really committed. TearDown
// drops the table again, and relies on db_ being null when SetUp stopped early.
struct Backend {
  // "sqlite" selects the SQLite branch in SetUp and any other value the SQL Server one. It also
  // ends the test's name, so it may hold only letters, digits and underscores.
  std::string name;
  // Text literals that must keep Chinese need N'' on SQL Server.
  std::string unicodePrefix;
  // GoogleTest finds this by argument-dependent lookup; without it a failure would show the
  // struct's raw bytes.
  friend void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }
};

class OdbcScenario : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam().name == "sqlite") {
      // GTEST_SKIP returns from SetUp, so nothing below it runs and db_ stays null.
      if (!odbctest::HaveSqliteOdbcDriver())
        GTEST_SKIP() << "the SQLite ODBC driver is not installed: " << odbctest::SqliteOdbcDriver();
      ASSERT_TRUE(odbctest::UseUtf8Locale()) << "no UTF-8 locale for the narrow SQLite ODBC driver";
      folder_ = std::make_unique<ScratchFolder>();
      connectionString_ = "Driver=" + odbctest::SqliteOdbcDriver() +
                          ";Database=" + odbctest::PathForDriver(folder_->path() / "lis.db");
      table_ = "scenario";
    } else {
      connectionString_ = odbctest::SqlServerConnectionString();
      if (connectionString_.empty())
        GTEST_SKIP() << "LISD_TEST_MSSQL_DSN is not set: no SQL Server to test against";
      // The server is shared, so the process id keeps two test runs at the same time off each
      // other's table. SQLite needs no such suffix, as its database lies in the test's own folder.
      table_ = "lisd_odbc_scenario_" + std::to_string(lis::testing::ProcessId());
    }
    db_ = Connect();
    // The tests depend on these columns: the primary key makes a duplicate id fail, amount accepts
    // NULL, and nvarchar(40) shows up as text(40) in the dumps.
    db_->Execute("create table " + table_ +
                 " (id int primary key, name nvarchar(40) not null, amount float)");
  }

  void TearDown() override {
    // GoogleTest calls TearDown even after SetUp skipped or failed, when there may be no
    // connection.
    if (!db_) return;
    try {
      // A test may have closed the connection, and dropping the table needs an open one.
      if (!db_->IsOpen()) db_ = Connect();
      db_->Execute("drop table " + table_);
    } catch (const DbError&) {
      // A table that is not there any more is fine.
    }
  }

  // Returns a connection that is already open; a failure to open leaves as an exception.
  std::unique_ptr<Connection> Connect() {
    auto c = MakeOdbcConnection(connectionString_);
    c->Open();
    return c;
  }

  // The value is not escaped, so it must not contain a single quote. For SQL Server the result is
  // N'...', for SQLite '...'.
  std::string Text(const std::string& value) {
    return GetParam().unicodePrefix + "'" + value + "'";
  }

  // count(*) gives one row even for an empty table, so 0 comes back as a value and at() does not
  // throw.
  std::int64_t Count() {
    return db_->Query("select count(*) from " + table_).rows.at(0).at(0).AsInt();
  }

  // Declared before db_, so it is destroyed after it: the connection goes before the folder that
  // holds its database file.
  std::unique_ptr<ScratchFolder> folder_;
  std::string connectionString_;
  std::string table_;
  std::unique_ptr<Connection> db_;
};

TEST_P(OdbcScenario, InsertsAndSelectsRows) {
  const ExecResult inserted = db_->Execute("insert into " + table_ + " values (1, 'one', 1.5)");
  EXPECT_EQ(inserted.rowsAffected, 1);
  EXPECT_TRUE(inserted.resultSets.empty());
  db_->Execute("insert into " + table_ + " values (2, 'two', null)");

  const ResultSet rs = db_->Query("select id, name, amount from " + table_ + " order by id");
  EXPECT_EQ(Dump(rs),
            "id:int name:text(40) amount:float\n"
            "1 | 'one' | 1.5f\n"
            "2 | 'two' | NULL\n");
  // Column names are found without regard to case, and positions count from 0, so the second
  // column is 1.
  EXPECT_EQ(rs.ColumnIndex("NAME"), 1);

  // A query without rows still describes its columns.
  const ResultSet none = db_->Query("select id, name from " + table_ + " where id < 0");
  EXPECT_EQ(Dump(none), "id:int name:text(40)\n");
}

TEST_P(OdbcScenario, CountsTheRowsAStatementChanged) {
  for (int id = 1; id <= 3; ++id)
    db_->Execute("insert into " + table_ + " values (" + std::to_string(id) + ", 'n', 0)");
  // Legend: statement | rows affected.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"update " + table_ + " set amount = 1 where id >= 2", 2},
      {"update " + table_ + " set amount = 1 where id > 99",
       0},  // changes nothing, still a success
      {"delete from " + table_ + " where id = 3", 1},
      {"select * from " + table_, 0},
      {"delete from " + table_, 2},
  };
  // The order matters, as each statement works on what the last one left. Of ids 1 to 3 the first
  // update changes 2 and 3, the first delete removes 3, and the last delete finds the remaining
  // two. A select counts 0 although it returns rows.
  for (const auto& [sql, rows] : cases) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(db_->Execute(sql).rowsAffected, rows);
  }
}

TEST_P(OdbcScenario, CommitKeepsAndRollbackDiscards) {
  db_->BeginTransaction();
  EXPECT_TRUE(db_->InTransaction());
  db_->Execute("insert into " + table_ + " values (1, 'kept', 0)");
  db_->Commit();
  EXPECT_FALSE(db_->InTransaction());

  db_->BeginTransaction();
  db_->Execute("insert into " + table_ + " values (2, 'discarded', 0)");
  db_->Rollback();
  EXPECT_FALSE(db_->InTransaction());

  // Back in autocommit: this row is there for a second connection at once.
  db_->Execute("insert into " + table_ + " values (3, 'autocommitted', 0)");
  // A second connection sees the committed rows, not merely what the writer itself can read.
  auto other = Connect();
  EXPECT_EQ(Dump(other->Query("select id, name from " + table_ + " order by id")),
            "id:int name:text(40)\n1 | 'kept'\n3 | 'autocommitted'\n");
}

TEST_P(OdbcScenario, MisusedTransactionsAreRefused) {
  EXPECT_THROW(db_->Commit(), DbError);
  EXPECT_THROW(db_->Rollback(), DbError);
  db_->BeginTransaction();
  try {
    db_->BeginTransaction();
    ADD_FAILURE() << "a second Begin was accepted";
  } catch (const DbError& e) {
    // 25000 is the SQLSTATE for an invalid transaction state.
    EXPECT_EQ(e.sqlState(), "25000");
  }
  // The refused second Begin must leave the first transaction open, so that it can still be rolled
  // back.
  EXPECT_TRUE(db_->InTransaction());
  db_->Rollback();
}

TEST_P(OdbcScenario, CloseRollsBackAnOpenTransaction) {
  db_->BeginTransaction();
  db_->Execute("insert into " + table_ + " values (1, 'lost', 0)");
  db_->Close();
  EXPECT_FALSE(db_->IsOpen());
  EXPECT_FALSE(db_->InTransaction());
  db_->Close();  // closing twice is harmless

  // Stored in db_ so that Count and TearDown use the new connection.
  db_ = Connect();
  EXPECT_EQ(Count(), 0);
  try {
    // This connection was made but never opened; 08003 is the SQLSTATE for a connection that does
    // not exist.
    MakeOdbcConnection(connectionString_)->Execute("select 1");
    ADD_FAILURE() << "a closed connection ran a statement";
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlState(), "08003");
  }
}

TEST_P(OdbcScenario, AFailingStatementKeepsTheDriversTextAndTheConnection) {
  db_->Execute("insert into " + table_ + " values (1, 'one', 0)");
  try {
    db_->Execute("insert into " + table_ + " values (1, 'again', 0)");
    ADD_FAILURE() << "a duplicate key was accepted";
  } catch (const OdbcError& e) {
    ASSERT_FALSE(e.records().empty());
    // what() is the driver's text of the error record, unchanged; the
    // statement is in the context only.
    bool fromDriver = false;
    // One matching record is enough, as a driver may report several.
    for (const OdbcDiagnostic& r : e.records()) fromDriver |= r.text == e.what();
    EXPECT_TRUE(fromDriver) << e.Describe();
    EXPECT_EQ(std::string(e.what()).find("while executing"), std::string::npos);
    ASSERT_FALSE(e.context().empty());
    EXPECT_EQ(e.context().back(),
              "while executing: insert into " + table_ + " values (1, 'again', 0)");
    // The codes themselves are the driver's own, so only their form is checked: five characters,
    // and a native code that is not zero.
    EXPECT_EQ(e.sqlState().size(), 5u);
    EXPECT_NE(e.nativeCode(), 0);
  }
  // The failed insert added nothing, and the same connection still answers.
  EXPECT_EQ(Count(), 1);
  EXPECT_THROW(db_->Execute("select * from no_such_table"), DbError);
  EXPECT_EQ(Count(), 1);
}

TEST_P(OdbcScenario, ChineseTextRoundTrips) {
  const std::string name = "张三丰·检验科";
  db_->Execute("insert into " + table_ + " values (1, " + Text(name) + ", 0)");
  // The text is used in the filter too, so it has to survive both inside a statement and in the
  // result.
  const ResultSet rs = db_->Query("select name from " + table_ + " where name = " + Text(name));
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(rs.rows[0][0].GetText(), name);
}

TEST_P(OdbcScenario, InvalidUtf8IsRefusedBeforeAnythingIsSent) {
  try {
    // D5 opens a two-byte UTF-8 sequence, but C5 is not a continuation byte (80 to BF), so the
    // text is invalid.
    db_->Execute("insert into " + table_ + " values (1, '\xD5\xC5', 0)");  // GBK bytes
    ADD_FAILURE() << "invalid UTF-8 was sent";
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlState(), "22021");
  }
  EXPECT_EQ(Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, OdbcScenario,
                         ::testing::Values(Backend{"sqlite", ""}, Backend{"sqlserver", "N"}),
                         [](const ::testing::TestParamInfo<Backend>& testInfo) {
                           // Ends the test names in "/sqlite" and "/sqlserver" instead of an
                           // index.
                           return testInfo.param.name;
                         });

}  // namespace
}  // namespace lis::db

// Against a real SQL Server, when LISD_TEST_MSSQL_DSN holds an ODBC
// connection string (for example
// "Driver={FreeTDS};Server=db1;Port=1433;Database=tempdb;UID=sa;PWD={...}");
// otherwise every case is reported as skipped. Only temporary tables and
// procedures are created.

#include <gtest/gtest.h>

#include "platform/db/odbc/OdbcConnection.h"
#include "tests/odbc/OdbcTestSupport.h"

namespace lis::db {
namespace {

using odbctest::Dump;

// Runs Transact-SQL batches on a live server and compares what the connection returns or throws
// with exact expected texts and codes. SetUp runs before each case: it reads the connection
// string, skips the case if that is empty, and otherwise opens db_ through Connect. Each case then
// builds its own temporary objects on db_ and must keep using that one connection, because SQL
// Server ties # tables and procedures to the session that made them. Results mostly pass through
// Dump, so one comparison covers names, types, sizes and values together.
class OdbcSqlServer : public ::testing::Test {
 protected:
  void SetUp() override {
    connectionString_ = odbctest::SqlServerConnectionString();
    // GTEST_SKIP returns from SetUp at once, so db_ stays null and the case body does not run.
    if (connectionString_.empty())
      GTEST_SKIP() << "LISD_TEST_MSSQL_DSN is not set: no SQL Server to test against";
    db_ = Connect();
  }

  // Returns a connection that is already open. A case that needs other time-outs calls it again
  // and gets a second session, which cannot see the temporary tables of db_.
  std::unique_ptr<Connection> Connect(OdbcTimeouts timeouts = {}) {
    auto c = MakeOdbcConnection(connectionString_, timeouts);
    c->Open();
    return c;
  }

  std::string connectionString_;
  std::unique_ptr<Connection> db_;
};

TEST_F(OdbcSqlServer, ReadsEveryColumnTypeWithItsMetadata) {
  db_->Execute(
      "create table #typed (tiny tinyint not null, small smallint, i int, big bigint, f float, r "
      "real,"
      " d decimal(10,2), k numeric(12,0), m money, b bit, c char(3) not null, vc varchar(10),"
      " nc nvarchar(10), tx ntext, dt datetime, d2 datetime2(3), dd date, tt time(3),"
      " vb varbinary(4), g uniqueidentifier)");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: a big integer read through a float
  // would come back as 9007199254740992 and fail the comparison.
  db_->Execute(
      "insert into #typed values (255, -7, 42, 9007199254740993, 0.5, 0.25, 12.34, 123456789012,"
      " 12.3456, 1, 'ab', 'v', N'张三', N'长文本', '2024-03-05 14:20:33.123',"
      " '2024-03-05 14:20:33.457', '2024-03-05', '08:30:15.250', 0x00ff10,"
      " '6F9619FF-8B86-D011-B42D-00C04FC964FF')");
  // Columns left out become NULL, so this row checks NULL for each nullable type. The char(3)
  // column pads 'x' to 'x  '.
  db_->Execute("insert into #typed (tiny, c) values (0, 'x')");
  const ResultSet rs = db_->Query("select * from #typed order by tiny desc");
  // Only tiny and c carry the "!" because only they were declared not null. A time without a date
  // lands on the day 1899-12-30.
  EXPECT_EQ(
      Dump(rs, true),
      "tiny:int! small:int i:int big:largeint f:float r:float d:float k:largeint m:currency b:bool"
      " c:text(3)! vc:text(10) nc:text(10) tx:text dt:datetime d2:datetime dd:datetime"
      " tt:datetime vb:blob g:text\n"
      "255 | -7 | 42 | 9007199254740993 | 0.5f | 0.25f | 12.34f | 123456789012 | 12.3456f | true"
      " | 'ab ' | 'v' | '张三' | '长文本' | 2024-03-05 14:20:33.123 | 2024-03-05 14:20:33.457"
      " | 2024-03-05 00:00:00.000 | 1899-12-30 08:30:15.250 | x'00ff10'"
      " | '6F9619FF-8B86-D011-B42D-00C04FC964FF'\n"
      "0 | NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL | 'x  ' | NULL | NULL"
      " | NULL | NULL | NULL | NULL | NULL | NULL | NULL\n");
}

TEST_F(OdbcSqlServer, WalksEveryResultSetAndSumsTheCountsBetween) {
  db_->Execute("create table #t (id int)");
  // The inserts change 1 and then 2 rows (1 + 1 and 1 + 2), which gives rowsAffected 3; rows
  // returned by a select are not added. The select without matches must still yield a result set
  // with its column, and the print must yield none.
  const ExecResult r = db_->Execute(
      "set nocount off "
      "insert into #t values (1) "
      "select 'first' as a "
      "insert into #t select id + 1 from #t union all select id + 2 from #t "
      "select id from #t where id < 0 "
      "print 'only information' "
      "select count(*) as n from #t");
  ASSERT_EQ(r.resultSets.size(), 3u);
  EXPECT_EQ(Dump(r.resultSets[0]), "a:text(5)\n'first'\n");
  EXPECT_EQ(Dump(r.resultSets[1]), "id:int\n");
  EXPECT_EQ(Dump(r.resultSets[2]), "n:int\n3\n");
  EXPECT_EQ(r.rowsAffected, 3);
}

TEST_F(OdbcSqlServer, AProcedureOutputComesAfterTheProceduresOwnResults) {
  db_->Execute(
      "create procedure #next_no @kind int, @no int output as begin "
      "  select 'from the procedure' as note "
      "  set @no = @kind * 10 + 1 "
      "end");
  // @no has its value only once the procedure has finished, so the select that returns it comes
  // last: 4 * 10 + 1 = 41.
  const ExecResult r =
      db_->Execute("declare @no int exec #next_no 4, @no out select @no as FormNo");
  ASSERT_EQ(r.resultSets.size(), 2u);
  EXPECT_EQ(Dump(r.resultSets[0]), "note:text(18)\n'from the procedure'\n");
  EXPECT_EQ(Dump(r.resultSets.back()), "FormNo:int\n41\n");
}

TEST_F(OdbcSqlServer, AnErrorInsideTheBatchIsThrownAfterTheBatchRanToItsEnd) {
  db_->Execute("create table #log (step int)");
  try {
    db_->Execute("insert into #log values (1) select 1 / 0 as x insert into #log values (2)");
    ADD_FAILURE() << "the division by zero was not reported";
  } catch (const OdbcError& e) {
    EXPECT_EQ(e.sqlState(), "22012");
    EXPECT_EQ(e.nativeCode(), 8134);
  }
  // Two rows prove that the insert after the failing select ran too, although Execute threw.
  EXPECT_EQ(db_->Query("select count(*) from #log").rows[0][0], Variant(2));
}

TEST_F(OdbcSqlServer, ABatchThatHandlesItsErrorReachesItsRollback) {
  db_->Execute("create table #k (id int primary key)");
  db_->Execute("insert into #k values (1)");
  try {
    // The third statement repeats key 1, so @@error is not 0 and the batch jumps to its own
    // rollback. The error must not stop the batch before that point, or the transaction would stay
    // open.
    db_->Execute(
        "begin tran cancel_it "
        "insert into #k values (2) "
        "insert into #k values (1) "
        "if @@error <> 0 begin rollback tran cancel_it goto done end "
        "commit tran cancel_it "
        "done:");
    ADD_FAILURE() << "the duplicate key was not reported";
  } catch (const OdbcError& e) {
    EXPECT_TRUE(IsConstraintViolation(e)) << e.Describe();
    EXPECT_EQ(e.nativeCode(), 2627);
  }
  // No open transaction and one row: key 2 was rolled back, and key 1 was inserted before the
  // transaction began.
  EXPECT_EQ(Dump(db_->Query("select @@trancount as open_trans, (select count(*) from #k) as n")),
            "open_trans:int n:int\n0 | 1\n");
}

TEST_F(OdbcSqlServer, ConstraintViolationsAndLostObjectsAreClassifiedBySqlState) {
  db_->Execute("create table #k (id int primary key)");
  db_->Execute("insert into #k values (1)");
  try {
    db_->Execute("insert into #k values (1)");
    ADD_FAILURE();
  } catch (const OdbcError& e) {
    EXPECT_EQ(e.sqlState(), "23000");
    EXPECT_TRUE(IsConstraintViolation(e));
    EXPECT_FALSE(e.IsConnectionError());
  }
  try {
    // A missing table is an error of another class, so it must not pass for a constraint
    // violation.
    db_->Execute("select * from #no_such_table");
    ADD_FAILURE();
  } catch (const OdbcError& e) {
    EXPECT_EQ(e.sqlState(), "42S02");
    EXPECT_FALSE(IsConstraintViolation(e));
  }
}

TEST_F(OdbcSqlServer, AStatementOverTheQueryTimeOutIsCancelled) {
  // One second for a query against a wait of five, on a separate connection so that db_ keeps its
  // default time-outs.
  auto quick = Connect(OdbcTimeouts{OdbcTimeouts::kDefaultConnectSeconds, 1});
  try {
    quick->Execute("waitfor delay '00:00:05'");
    ADD_FAILURE() << "the wait was not cancelled";
  } catch (const OdbcError& e) {
    EXPECT_TRUE(IsTimeout(e)) << e.Describe();
  }
  // The time-out cancels the statement only; the same connection must still answer.
  EXPECT_EQ(quick->Query("select 1 as one").rows.at(0).at(0), Variant(1));
}

TEST_F(OdbcSqlServer, TransactionsSpanSeveralExecutes) {
  // Created before the transaction begins, since a rollback would also undo the creation and the
  // last query would find no table.
  db_->Execute("create table #t (id int)");
  db_->BeginTransaction();
  db_->Execute("insert into #t values (1)");
  EXPECT_EQ(db_->Query("select @@trancount").rows[0][0], Variant(1));
  db_->Rollback();
  EXPECT_EQ(db_->Query("select @@trancount as n, (select count(*) from #t) as c").rows[0],
            (std::vector<Variant>{Variant(0), Variant(0)}));
}

}  // namespace
}  // namespace lis::db

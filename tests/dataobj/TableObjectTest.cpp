// Connection registry, flows and data objects on the demo database: what they
// execute, what they log and what a failure leaves.

#include <gtest/gtest.h>

#include "dataobj/ConnectionRegistry.h"
#include "dataobj/Flow.h"
#include "dataobj/SaveSampleFlow.h"
#include "dataobj/TableObject.h"
#include "platform/db/sqlite/SqliteConnection.h"
#include "tests/dataobj/LabFixture.h"

namespace lis {
namespace {

using testing::FaultyConnection;

// Follows a connection from its registration by name, through flows that hold it under a number
// and run its transactions, to data objects that execute and log statements on it. The Registry
// tests register connections themselves, while Flows and the derived DataObjects start with the
// database registered and an empty log. Flows and data objects find the connection by name, so
// registration has to come first. A flow that goes out of scope with its transaction open rolls it
// back, which is why many tests put flows in blocks of their own.
class Registry : public testing::LabFixture {};

TEST_F(Registry, RegistersOnceFindsIgnoringCaseAndFreesWithoutClosing) {
  // A null connection and an empty name are both refused, and each refusal logs the name it was
  // given.
  EXPECT_FALSE(RegisterConnection(nullptr, "lis", kDBTypeSqlServer));
  EXPECT_FALSE(RegisterConnection(&Db(), "", kDBTypeSqlServer));
  ASSERT_TRUE(RegisterConnection(&Db(), "lis", kDBTypeSqlServer));
  // Never opened by the test, so that IsOpen can show below whether the second registration
  // touched it.
  auto other = db::MakeSqliteConnection(":memory:");
  // Returns true although the connection is ignored: the result says that the name is registered,
  // not that this connection was taken.
  ASSERT_TRUE(RegisterConnection(other.get(), "LIS", kDBTypeAccess));  // the first stays
  EXPECT_EQ(FindConnection("LIS"), &Db());
  EXPECT_EQ(FindConnectionObj("Lis")->DateDelimiter(), "'");
  EXPECT_FALSE(other->IsOpen());
  EXPECT_EQ(FindConnectionObj("nurse"), nullptr);
  EXPECT_EQ(LisLog(),
            "连接参数：lis》》连接数据库：\n连接参数不完整，终止数据库连接！\n"
            "连接参数：》》连接数据库：\n连接参数不完整，终止数据库连接！\n"
            "数据库已连接！\n数据库已连接！\n");
  FreeAllConnections();
  EXPECT_EQ(FindConnection("lis"), nullptr);
  // Freeing only forgets the names; the connection belongs to the caller and stays open.
  EXPECT_TRUE(Db().IsOpen());
}

TEST_F(Registry, ConnectionObjectsOpenTheirConnectionAndDeriveTheDelimiter) {
  // Made but not opened, so IsConnected below shows that the constructor of TConnectionObj opens
  // it.
  auto closed = db::MakeSqliteConnection(dbPath_);
  // legend: database type, delimiter
  const std::pair<std::uint8_t, const char*> cases[] = {{0, "'"}, {1, "#"}, {2, "'"}, {3, ""}};
  for (const auto& [type, delimiter] : cases) {
    TConnectionObj obj(*closed, "x", type);
    EXPECT_EQ(obj.DateDelimiter(), delimiter);
    EXPECT_TRUE(obj.IsConnected());
  }
  // A connection that cannot be opened leaves the name unregistered, silently.
  auto missing = db::MakeSqliteConnection(dir_ + "missing/none.db");
  EXPECT_FALSE(AddConnectionObj(kDBTypeSqlServer, *missing, "bad"));
  EXPECT_EQ(FindConnectionObj("bad"), nullptr);
  EXPECT_EQ(LisLog(), "");
}

TEST_F(Registry, CopyDataSetReplacesTheTargetWithAnIndependentCopy) {
  DataSet source, target;
  source.Open(Db(), "select ItemNo, CName from TestItem where ItemNo < 4 order by ItemNo");
  // Gives the target other columns and rows beforehand, to show that the copy replaces the
  // structure as well as the data.
  target.Open(Db(), "select * from PGroup");
  CopyDataSet(target, source);
  EXPECT_FALSE(target.IsAttached());
  EXPECT_EQ(target.FieldCount(), 2);
  EXPECT_EQ(target.RecordCount(), 3);
  EXPECT_EQ(target.RecNo(), 1);
  // Closing the source must not disturb the target, which holds its own rows and is attached to no
  // connection.
  source.Close();
  EXPECT_EQ(target.FieldByName("CName").AsString(), "谷丙转氨酶");
  // A result without rows is copied as an open, empty data set, not as a closed one.
  source.Open(Db(), "select * from TestItem where 1=0");
  CopyDataSet(target, source);
  EXPECT_TRUE(target.Active());
  EXPECT_TRUE(target.IsEmpty());
}

// Registers the database before each test, so that flows and data objects can find it by name, and
// then clears the log of the lines this writes.
class Flows : public testing::LabFixture {
 protected:
  void SetUp() override {
    LabFixture::SetUp();
    RegisterConnection(&Db(), kLisConnectionName, kDBTypeSqlServer);
    ClearLisLog();
  }
};

TEST_F(Flows, StartAttachAndResult) {
  TFlowObj flow("样本保存");
  // A flow counts as successful until something records a failure.
  EXPECT_TRUE(flow.Result().success);
  EXPECT_EQ(flow.Result().text, "");
  EXPECT_EQ(flow.Result().kind, 0);
  EXPECT_TRUE(flow.AddConnection(1, "lis", true));
  EXPECT_TRUE(flow.AddConnection(1, "other", false));  // id taken: nothing changes
  EXPECT_EQ(flow.GetConnection(1), &Db());
  EXPECT_EQ(flow.GetConnectionName(1), "lis");
  // Still the flag of the first call; the refused second one passed false.
  EXPECT_TRUE(flow.FindFlowConnection(1)->UseTransaction());
  EXPECT_TRUE(flow.AddConnection(2, "unknown", true));  // attached without an object
  EXPECT_EQ(flow.GetConnection(2), nullptr);
  EXPECT_EQ(flow.GetConnectionName(2), "");
  // A number that was never attached answers like one attached without an object: both give null.
  EXPECT_EQ(flow.GetConnection(3), nullptr);
  // Stores the result and also logs its text, here with the kind for a failed check.
  flow.SetResult(false, "样本已审定！", kFlowMessageCheck);
  EXPECT_FALSE(flow.Result().success);
  EXPECT_EQ(flow.Result().kind, 1);
  // The first two lines come from creating the flow. Attaching connections adds none, not even for
  // an unknown name.
  EXPECT_EQ(LisLog(), "开始... ...\n》》流程样本保存：启动\n样本已审定！\n");
}

TEST_F(Flows, TransactionsOfTheFlowAndOfTheCaller) {
  {
    TFlowObj flow("f");
    flow.AddConnection(1, "lis", true);
    flow.BeginTransactions();
    EXPECT_TRUE(Db().InTransaction());
    Exec("delete from Doctor where DoctorNo='D04'");
    flow.RollbackTransactions();
    EXPECT_FALSE(Db().InTransaction());
    // All four doctors are back, so the delete ran inside the flow's transaction.
    EXPECT_EQ(One("select count(*) from Doctor"), "4");
  }
  {
    // The caller's transaction gets no new one, and the flow's commit ends it.
    Db().BeginTransaction();
    // Runs in the caller's transaction before the flow exists; the count of 3 below shows that the
    // flow's commit covers it too.
    Exec("delete from Doctor where DoctorNo='D04'");
    TFlowObj flow("f");
    flow.AddConnection(1, "lis", true);
    flow.BeginTransactions();
    EXPECT_TRUE(flow.Result().success);
    flow.CommitTransactions();
    EXPECT_FALSE(Db().InTransaction());
    EXPECT_EQ(One("select count(*) from Doctor"), "3");
  }
  {
    // A connection without transactions is never begun, committed or rolled back.
    TFlowObj flow("f");
    flow.AddConnection(1, "lis", false);
    flow.BeginTransactions();
    EXPECT_FALSE(Db().InTransaction());
    flow.CommitTransactions();
    // With the transaction flag off this does nothing, and calling it without a transaction is no
    // failure.
    flow.RollbackTransactions();
    EXPECT_TRUE(flow.Result().success);
  }
}

TEST_F(Flows, AFlowLeftWithoutCommitRollsBack) {
  {
    TFlowObj flow("f");
    flow.AddConnection(1, "lis", true);
    flow.BeginTransactions();
    flow.BeginTransactions();  // a second call takes no second transaction
    Exec("delete from Doctor where DoctorNo='D04'");
  }
  // No rollback was called: the end of the block destroyed the flow, and that undid the delete.
  EXPECT_FALSE(Db().InTransaction());
  EXPECT_EQ(One("select count(*) from Doctor"), "4");
}

TEST_F(Flows, TransactionFailuresAreRecordedAndCommitAndRollbackFailuresPropagate) {
  FaultyConnection faulty(Db());
  // Needed because the name would otherwise keep the plain connection, and no injected failure
  // would reach the flow.
  FreeAllConnections();
  RegisterConnection(&faulty, kLisConnectionName, kDBTypeSqlServer);
  ClearLisLog();
  // Begun on the database itself, so the flow finds a running transaction and the first failure
  // comes from the commit.
  Db().BeginTransaction();
  {
    TFlowObj flow("f");
    flow.AddConnection(1, "lis", true);
    flow.BeginTransactions();  // already in one: nothing to begin
    faulty.FailCommit(true);
    // A failed commit is recorded in the result and also thrown, so the caller learns of it either
    // way.
    EXPECT_THROW(flow.CommitTransactions(), db::DbError);
    EXPECT_EQ(flow.Result().text, "流程事务提交失败：injected commit failure");
    // The transaction is still open after the failed commit, and the rollback ends it.
    flow.RollbackTransactions();
    EXPECT_FALSE(Db().InTransaction());
  }
  {
    // Takes back the injected commit failure, so that only the lost connection acts in this block.
    faulty.Restore();
    faulty.LoseAt(1);
    // The loss happens at the first statement, so this one is spent to have the connection already
    // lost when the flow begins.
    EXPECT_THROW(faulty.Execute("select 1"), db::DbError);
    TFlowObj flow("f");
    flow.AddConnection(1, "lis", true);
    // Unlike a failed commit, a failed begin does not throw. The caller has to look at the result
    // before going on.
    flow.BeginTransactions();
    EXPECT_FALSE(flow.Result().success);
    EXPECT_EQ(flow.Result().text, "流程事务开启失败：[08S01] 通讯链接失败");
  }
  {
    // Nothing to undo on a connection outside a transaction.
    faulty.Restore();
    TFlowObj flow("f");
    flow.AddConnection(1, "lis", true);
    flow.RollbackTransactions();
    EXPECT_TRUE(flow.Result().success);
  }
}

TEST_F(Flows, SystemParametersIgnoreCaseAndOutliveFlows) {
  SetSysParam("username", "王检验");
  SetSysParam("other", "x");
  EXPECT_EQ(GetSysParam("USERNAME"), "王检验");
  // Another spelling of the name overwrites the same parameter. No flow exists here, so the values
  // are not tied to one.
  SetSysParam("UserName", "李护士");
  EXPECT_EQ(GetSysParam("username"), "李护士");
  // A parameter that was never set reads as empty text, not as an error.
  EXPECT_EQ(GetSysParam("never set"), "");
}

// Takes over the SetUp of Flows, so the name lis is registered when a table object is created.
class DataObjects : public Flows {};

TEST_F(DataObjects, CreationNeedsARegisteredName) {
  try {
    TTableObject t("nurse");
    // Reached only if the constructor accepts an unregistered name; the catch is there to compare
    // the message as well as the type.
    FAIL();
  } catch (const DataObjectError& e) {
    EXPECT_STREQ(e.what(), "创建数据对象时，未得到有效的数据连接！");
  }
  TTableObject t("LIS");
  EXPECT_EQ(&t.Connection(), &Db());
  // The object reports the name as registered, not as it was asked for.
  EXPECT_EQ(t.ConnectionName(), "lis");
}

TEST_F(DataObjects, DateLiterals) {
  TTableObject t("lis");
  // legend: value, literal
  const std::pair<Variant, const char*> cases[] = {
      {Variant(), "''"},
      {Variant("2024-03-05"), "'2024-03-05'"},
      {Variant(*DateTime::FromParts(2024, 3, 5)), "'2024-03-05'"},
      {Variant(*DateTime::FromParts(2024, 3, 5, 14, 20, 33)), "'2024-03-05 14:20:33'"},
      {Variant("2024-03-05' or '1'='1"), "'2024-03-05'' or ''1''=''1'"},
      {Variant(0), "'0'"},
  };
  // A time of midnight is left out, while 14:20:33 is written in full. Text is not checked for
  // being a date, only quoted with inner quotes doubled, and an empty value gives a pair of
  // quotes, not null.
  for (const auto& [value, literal] : cases) EXPECT_EQ(t.DateLiteral(value), literal);
}

TEST_F(DataObjects, StatementsAreLoggedAfterTheyRan) {
  TTableObject t("lis");
  TSqlParam values, key;
  // The value carries its own quotes because Insert puts it into the statement as it stands.
  values.SetValue("CName", "'新医生'");
  EXPECT_FALSE(t.Insert(&values));  // no table name: nothing runs
  t.SetTableName("Doctor");
  EXPECT_FALSE(t.Insert(nullptr));
  EXPECT_FALSE(t.Update(nullptr, key));
  // Added after the refused calls, so the insert lists CName before DoctorNo, in the order of
  // setting.
  values.SetValue("DoctorNo", "'D09'");
  EXPECT_TRUE(t.Insert(&values));
  key.SetValue("DoctorNo", "'D99'");
  EXPECT_TRUE(t.Update(&values, key));  // matches nothing: still a success
  // Like the update, a delete that matches no row is a success and logs a count of 0.
  EXPECT_TRUE(t.Delete(&key));
  EXPECT_EQ(One("select CName from Doctor where DoctorNo='D09'"), "新医生");
  // Refused calls leave one line each. Calls that ran leave two, the statement and then the number
  // of records.
  EXPECT_EQ(
      LisLog(),
      "插入表未指定，插入操作终止！\n"
      "表Doctor的插入参数未指定，插入操作终止！\n"
      "表Doctor的修改参数未指定，修改操作终止！\n"
      "表Doctor的插入语句：insert into Doctor(CName,DoctorNo) values('新医生','D09')\n"
      "插入操作影响的记录条数：1\n"
      "表Doctor的修改语句：update Doctor set CName='新医生',DoctorNo='D09' where (DoctorNo='D99')\n"
      "修改操作影响的记录条数：0\n"
      "表Doctor的删除语句：delete from Doctor where (DoctorNo='D99')\n"
      "删除操作影响的记录条数：0\n");
  EXPECT_FALSE(t.LastError());
}

TEST_F(DataObjects, RejectedStatementsGiveTwoLinesAndFalse) {
  TTableObject t("lis");
  t.SetTableName("Doctor");
  TSqlParam values;
  // The column does not exist, so the statement passes the object's own checks and is rejected by
  // the database.
  values.SetValue("NoSuchColumn", "1");
  EXPECT_FALSE(t.Insert(&values));
  const std::string log = LisLog();
  // Searching back from position 0 matches only at the start of the log. The database's own
  // message follows there and is not compared.
  EXPECT_EQ(log.rfind("表Doctor的插入操作发生错误：", 0), 0u) << log;
  EXPECT_NE(log.find("\n表Doctor发生错误的插入语句：insert into Doctor(NoSuchColumn) values(1)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_TRUE(t.LastError());
}

TEST_F(DataObjects, DeleteRefusalsFailTheOwnerFlow) {
  TTableObject t("lis");
  t.SetTableName("Doctor");
  EXPECT_FALSE(t.Delete(nullptr));
  EXPECT_EQ(LisLog(), "表Doctor的删除条件参数未指定，删除操作终止！\n");
  TFlowObj flow("f");
  t.SetOwnerFlow(&flow);
  // The same refusal as above, but with an owner flow its text also becomes the flow's failed
  // result, with kind 1.
  EXPECT_FALSE(t.Delete(nullptr));
  EXPECT_FALSE(flow.Result().success);
  EXPECT_EQ(flow.Result().kind, 1);
  EXPECT_EQ(flow.Result().text, "表Doctor的删除条件参数未指定，删除操作终止！");
  TTableObject nameless("lis");
  nameless.SetOwnerFlow(&flow);
  // Table name and key are both missing here; the text shows that the table name is checked first.
  EXPECT_FALSE(nameless.Delete(nullptr));
  EXPECT_EQ(flow.Result().text, "删除表未指定，删除操作终止！");
  // No refused delete reached the database, so all four doctors remain.
  EXPECT_EQ(One("select count(*) from Doctor"), "4");
}

}  // namespace
}  // namespace lis

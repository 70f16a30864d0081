// The query and command helpers: what they log, in which order, and what a
// failure leaves behind, on a scripted connection.

#include <gtest/gtest.h>
#ifndef _WIN32
#  include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "common/QueryHelpers.h"
#include "platform/Gbk.h"
#include "startup/SettingsState.h"
#include "tests/support/LogText.h"
#include "tests/support/TempFolder.h"

namespace lis {
namespace {

namespace fs = std::filesystem;

// Answers "select" statements with one row (id 1, name 'a'), fails any
// statement that mentions "missing", and keeps a journal of what it ran and
// what the transaction did.
class ScriptedConnection : public db::Connection {
 public:
  void Open() override { open_ = true; }
  void Close() noexcept override { open_ = false; }
  bool IsOpen() const override { return open_; }
  db::ExecResult Execute(std::string_view sql) override {
    journal += std::string(sql) + "\n";
    if (sql.find("missing") != std::string_view::npos)
      throw db::DbError("对象名 'missing' 无效。", "42S02", 208);
    db::ExecResult r;
    if (sql.rfind("select", 0) == 0) {
      db::ResultSet rs;
      rs.columns = {{"id", db::FieldType::Integer, 0, false, ""},
                    {"OperTime", db::FieldType::DateTime, 0, true, ""},
                    {"SickType", db::FieldType::Text, 20, true, ""},
                    {"name", db::FieldType::Text, 10, true, ""}};
      if (sql.find("getdate") != std::string_view::npos) {
        rs.columns = {{"SysDate", db::FieldType::DateTime, 0, true, ""}};
        rs.rows.push_back({Variant(DateTime(45356.5))});
      } else if (sql.find("norow") != std::string_view::npos) {
      } else if (sql.find("loose") != std::string_view::npos) {
        // values that are not of their columns' kinds
        rs.rows.push_back({Variant("7"), Variant("2024-03-05 12:00:00"), Variant(3), Variant(" ")});
      } else if (sql.find("rows") != std::string_view::npos) {
        // several rows, the second short of its last value
        rs.rows.push_back({Variant(1), Variant(DateTime(45356.5)), Variant("x"), Variant("a")});
        rs.rows.push_back({Variant("7"), Variant(), Variant(3)});
        rs.rows.push_back({Variant(2), Variant(DateTime(45357.25)), Variant(), Variant("b")});
      } else {
        rs.rows.push_back({Variant(1), Variant(DateTime(45356.5)), Variant("x"), Variant("a")});
      }
      r.resultSets.push_back(std::move(rs));
    } else {
      r.rowsAffected = 1;
    }
    return r;
  }
  void BeginTransaction() override {
    journal += "BEGIN\n";
    inTx_ = true;
  }
  void Commit() override {
    if (failCommit) throw db::DbError("commit refused");
    journal += "COMMIT\n";
    inTx_ = false;
  }
  void Rollback() override {
    journal += "ROLLBACK\n";
    inTx_ = false;
  }
  bool InTransaction() const override { return inTx_; }

  std::string journal;
  bool failCommit = false;

 private:
  bool open_ = true;
  bool inTx_ = false;
};

class QueryHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    GlobalVars().RunLogFile = (dir_ / "run.log").string();
    PublishLogSettings();
    SetSharedConnection(&conn_);
  }
  void TearDown() override {
    SetSharedConnection(nullptr);
    ResetGlobalVars();
  }

  // The run log without its time stamps, one line per entry.
  std::string Log() const { return testing::LogWithoutTimes(dir_ / "run.log"); }

  testing::TempFolder folder_{"lisd-query"};
  fs::path dir_ = folder_.path();
  ScriptedConnection conn_;
};

TEST_F(QueryHelpers, OpenDataSetDetachedKeepsRowsAndLogsTheStatement) {
  DataSet ds;
  ASSERT_TRUE(OpenDataSet(ds, "select * from t", false));
  EXPECT_TRUE(ds.Active());
  EXPECT_FALSE(ds.IsAttached());
  EXPECT_EQ(ds.FieldByName("name").AsString(), "a");
  // Reopening an open dataset closes it first and takes the new text.
  ASSERT_TRUE(OpenDataSet(ds, "select * from u", true));
  EXPECT_TRUE(ds.IsAttached());
  EXPECT_EQ(Log(), "select * from t\nselect * from u\n");
}

TEST_F(QueryHelpers, FailuresLogInTheirOwnOrder) {
  DataSet ds;
  EXPECT_FALSE(OpenDataSet(ds, "select * from missing", false));
  EXPECT_FALSE(ds.Active());
  EXPECT_FALSE(ds.IsAttached());
  DataSet q;
  EXPECT_FALSE(OpenQuery(q, "select * from missing"));
  EXPECT_TRUE(q.IsAttached());
  EXPECT_FALSE(ExecSql("update missing set a=1"));
  EXPECT_TRUE(ExecSql("update t set a=1 where 1=0"));
  EXPECT_EQ(Log(),
            "select * from missing\n"
            "系统运行 0002 select * from missing:对象名 'missing' 无效。\n"
            "系统运行 0004 select * from missing:对象名 'missing' 无效。\n"
            "select * from missing\n"
            "系统运行 0001 update missing set a=1:对象名 'missing' 无效。\n"
            "update t set a=1 where 1=0\n");
}

TEST_F(QueryHelpers, BatchCommitsOrRollsBackAndNamesTheFailingStatement) {
  EXPECT_TRUE(ExecSqlBatch({}));
  EXPECT_EQ(conn_.journal, "");
  EXPECT_EQ(Log(), "");

  EXPECT_TRUE(ExecSqlBatch({"delete from a", "delete from b"}));
  EXPECT_FALSE(ExecSqlBatch({"delete from a", "delete from missing", "delete from c"}));
  EXPECT_EQ(conn_.journal,
            "BEGIN\ndelete from a\ndelete from b\nCOMMIT\n"
            "BEGIN\ndelete from a\ndelete from missing\nROLLBACK\n");
  EXPECT_EQ(Log(),
            "delete from a\ndelete from b\n系统运行 4200 事务成功\n"
            "delete from a\ndelete from missing\n"
            "系统运行 0004 事务错误:delete from missing对象名 'missing' 无效。\n");
  EXPECT_FALSE(conn_.InTransaction());
}

TEST_F(QueryHelpers, FailedCommitNamesNoStatement) {
  conn_.failCommit = true;
  EXPECT_FALSE(ExecSqlBatch({"delete from a"}));
  EXPECT_EQ(Log(), "delete from a\n系统运行 0004 事务错误:commit refused\n");
  EXPECT_NE(conn_.journal.find("ROLLBACK"), std::string::npos);
}

TEST_F(QueryHelpers, ServerTimeAndNoConnection) {
  EXPECT_EQ(GetServerTime().Days(), 45356.5);
  EXPECT_EQ(Log(), "");  // the server-time query is not logged
  SetSharedConnection(nullptr);
  EXPECT_THROW(GetServerTime(), db::DbError);
  EXPECT_FALSE(ExecSql("update t set a=1"));
  DataSet ds;
  EXPECT_FALSE(OpenDataSet(ds, "select 1", false));
}

// A query's first row read without a dataset logs, fails and reads exactly
// as the dataset opened by OpenDataSet (QueryRow::Open) or by OpenQuery
// (QueryRow::OpenAsQuery): the same return, the same run-log lines in the
// same order, the same values of the same kinds, the same error for a
// missing field.
TEST_F(QueryHelpers, AQueryRowReadsAsTheDataSetWould) {
  const char* fields[] = {"id", "OPERTIME", "SickType", "name", "absent"};
  // What one way of opening `sql` gives: its return, its log lines, and each field.
  auto outcome = [&](const std::string& sql, bool connected, bool asDataSet, bool asQuery) {
    SetSharedConnection(connected ? &conn_ : nullptr);
    const std::string before = Log();
    std::ostringstream out;
    DataSet ds("DispenseEquip");
    QueryRow row("DispenseEquip");
    const bool opened = asDataSet ? (asQuery ? OpenQuery(ds, sql) : OpenDataSet(ds, sql, false))
                                  : (asQuery ? row.OpenAsQuery(sql) : row.Open(sql));
    out << opened << "\n" << Log().substr(before.size());
    if (!opened) return out.str();
    out << "empty " << (asDataSet ? ds.IsEmpty() : row.IsEmpty()) << "\n";
    // Every row in turn (the fields once when there is none).
    const std::size_t rows =
        asDataSet ? static_cast<std::size_t>(ds.RecordCount()) : row.RowCount();
    out << "rows " << rows << "\n";
    if (asDataSet) ds.First();
    for (std::size_t r = 0; r < std::max<std::size_t>(rows, 1); ++r) {
      for (const char* f : fields) {
        out << f << " " << (asDataSet ? ds.FindField(f) != nullptr : row.Has(f)) << ": ";
        try {
          const Variant v = asDataSet ? ds.FieldByName(f).Value() : row.Value(f, r);
          out << static_cast<int>(v.type()) << " " << v.AsText() << "\n";
        } catch (const DataSetError& e) {
          out << e.what() << "\n";
        }
        // The text, as the engine reads a dataset field's.
        const Field* field = asDataSet ? ds.FindField(f) : nullptr;
        out << "  text '"
            << (asDataSet ? (field && !field->Value().IsNull() ? field->Value().AsText() : "")
                          : row.Text(f, r))
            << "'\n";
      }
      if (asDataSet) ds.Next();
    }
    return out.str();
  };
  // legend: statement, with a connection
  const std::pair<const char*, bool> cases[] = {
      {"select * from t", true},       {"select * from t loose", true},
      {"select * from t norow", true}, {"select * from missing", true},
      {"update t set a=1", true},      {" ", true},
      {"select * from t rows", true},  {"select * from t", false},
  };
  for (const bool asQuery : {false, true}) {
    for (const auto& [sql, connected] : cases) {
      SCOPED_TRACE(std::string(sql) + (connected ? "" : " (no connection)") +
                   (asQuery ? " as a query" : ""));
      const std::string viaDataSet = outcome(sql, connected, true, asQuery);
      EXPECT_EQ(outcome(sql, connected, false, asQuery), viaDataSet);
    }
  }
  // The two ways log a failure in their own order: the statement first
  // (OpenDataSet), or the failure line first (OpenQuery).
  const std::string failed = outcome("select * from missing", true, false, false);
  const std::string failedQuery = outcome("select * from missing", true, false, true);
  EXPECT_LT(failed.find("select * from missing\n"), failed.find("0002"));
  EXPECT_LT(failedQuery.find("0004"), failedQuery.rfind("select * from missing\n"));
  // The cases show what they claim: converted values, and each failure's line.
  EXPECT_NE(outcome("select * from t loose", true, false, false).find("id 1: 2 7"),
            std::string::npos);
  EXPECT_NE(outcome("select * from t loose", true, false, false).find("name 1: 4  \n"),
            std::string::npos);
  EXPECT_NE(outcome("update t set a=1", true, false, false).find("returned no rows"),
            std::string::npos);
  EXPECT_NE(outcome("select * from t", true, false, false)
                .find("absent 0: field 'absent' not found in dataset 'DispenseEquip'"),
            std::string::npos);
}

TEST_F(QueryHelpers, CreateDataSetFieldsSkipsSickTypeAndMasksTimes) {
  DataSet ds;
  CreateDataSetFields(ds, "NRequestForm");
  ASSERT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.Fields(0).Name(), "id");
  EXPECT_TRUE(ds.Fields(0).Required());
  EXPECT_EQ(ds.Fields(1).Name(), "OperTime");
  EXPECT_EQ(ds.Fields(1).Def().editMask, "!90:00;1;_");
  EXPECT_EQ(ds.Fields(1).Def().displayFormat, "hh:nn");
  EXPECT_EQ(ds.Fields(2).Name(), "name");
  EXPECT_EQ(ds.Fields(2).Size(), 10);
  EXPECT_NE(conn_.journal.find("select top 1 * from NRequestForm"), std::string::npos);
  EXPECT_EQ(Log(), "");
  DataSet other;
  EXPECT_THROW(CreateDataSetFields(other, "missing"), db::DbError);
}

}  // namespace
}  // namespace lis

// Datasets attached to a database: opening from SQL, and write-back of
// posted edits, appends and deletes to a table by its key, checked on the
// statements sent and on the table's rows afterwards.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DumpDataSet.h"
#include "SqliteTestConnection.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/SqlWriteBack.h"

namespace lis {
namespace {

using testing::Dump;
using testing::SqliteTestConnection;
using Statements = std::vector<std::string>;

// The same four columns as the table's primary key; together they pick out one row in the WHERE
// clauses expected below.
constexpr const char* kRequestItemKey = "ReceiveDate;SectionNo;SampleNo;ItemNo";

// Gives each test a fresh RequestItem table of two rows, ItemNo 1 and 2, and the dataset items
// opened on it with write-back by the full key.
class WriteBack : public ::testing::Test {
 protected:
  void SetUp() override {
    conn.Execute(
        "CREATE TABLE RequestItem (ReceiveDate datetime NOT NULL, SectionNo int NOT NULL,"
        " SampleNo varchar(20) NOT NULL, ItemNo int NOT NULL, ResultStatus varchar(4),"
        " RefRange varchar(50), ReportValue float, Memo varchar(50),"
        " PRIMARY KEY (ReceiveDate, SectionNo, SampleNo, ItemNo));"
        "INSERT INTO RequestItem VALUES ('2024-03-05 00:00:00.000', 3, 'A''1', 1, NULL,"
        " '3.5-5.5', 4.2, 'm1');"
        "INSERT INTO RequestItem VALUES ('2024-03-05 00:00:00.000', 3, 'A''1', 2, 'L',"
        " '0-10', 12.0, NULL);");
    items.Open(conn, "select * from RequestItem order by ItemNo");
    // Names the table and key that posts are written to; a dataset opened without this call keeps
    // its edits to itself, as a later test shows.
    items.SetUpdateTable("RequestItem", kRequestItemKey);
    // Drops the setup statements, so that tests can compare executed with just what they caused.
    conn.executed.clear();
  }

  // The table's rows as one text, read on a dataset of its own.
  std::string Table() {
    DataSet t("table");
    t.LoadFrom(conn.Query("select * from RequestItem order by ItemNo"));
    // Takes the query just made off the record, so reading the table does not disturb a later
    // check of executed.
    conn.executed.pop_back();
    return Dump(t);
  }

  // Declared before items, so it is destroyed after the dataset that is attached to it.
  SqliteTestConnection conn;
  DataSet items{"I"};
};

// Four posts but three statements: the one without changes sends nothing. Each WHERE clause uses
// the key as it was before the edit, so the row that becomes ItemNo 20 is still looked up as
// ItemNo=2.
TEST_F(WriteBack, PostedEditUpdatesOnlyChangedColumnsByTheOldKey) {
  ASSERT_TRUE(items.Locate("ItemNo", {2}));
  items.Edit();
  items.FieldByName("ResultStatus").SetValue("H");
  items.FieldByName("RefRange").SetValue("0-10");  // same value: not written
  items.Post();
  items.Edit();
  items.Post();  // nothing changed: nothing sent
  items.Edit();
  items.FieldByName("ItemNo").SetValue(20);  // a key field: found by its old value
  items.FieldByName("ReportValue").SetValue(0.1);
  items.FieldByName("Memo").SetValue("it's");
  items.Post();
  items.First();
  items.Edit();
  // Memo is assigned before ReportValue, yet the expected SET list has ReportValue first: it
  // follows the order of the columns, not of the assignments.
  items.FieldByName("Memo").SetNull();
  items.FieldByName("ReportValue").SetValue(1e20);
  items.Post();
  EXPECT_EQ(conn.executed,
            (Statements{"UPDATE RequestItem SET ResultStatus='H' WHERE ReceiveDate='2024-03-05 "
                        "00:00:00.000' AND SectionNo=3 AND SampleNo='A''1' AND ItemNo=2",
                        "UPDATE RequestItem SET ItemNo=20, ReportValue=0.1, Memo='it''s' WHERE "
                        "ReceiveDate='2024-03-05 00:00:00.000' AND SectionNo=3 AND "
                        "SampleNo='A''1' AND ItemNo=2",
                        "UPDATE RequestItem SET ReportValue=1E20, Memo=NULL WHERE "
                        "ReceiveDate='2024-03-05 00:00:00.000' AND SectionNo=3 AND "
                        "SampleNo='A''1' AND ItemNo=1"}));
  EXPECT_EQ(Table(),
            "[browse 2 rows, at 1]\n"
            "> 2024-03-05 | 3 | 'A'1' | 1 | NULL | '3.5-5.5' | 1E20 | NULL\n"
            "  2024-03-05 | 3 | 'A'1' | 20 | 'H' | '0-10' | 0.1 | 'it's'\n");
}

// The INSERT names only the columns that were given a value; ResultStatus, RefRange and Memo are
// left out and read back as NULL.
TEST_F(WriteBack, AppendInsertsAndDeleteDeletes) {
  items.Append();
  items.FieldByName("ReceiveDate").SetValue("2024-03-05 14:20:33.123");
  items.FieldByName("SectionNo").SetValue(3);
  items.FieldByName("SampleNo").SetValue("B");
  items.FieldByName("ItemNo").SetValue(5);
  items.FieldByName("ReportValue").SetValue(-0.5);
  items.Post();
  // Delete acts on the current row, so the cursor has to be brought to ItemNo 1 first.
  ASSERT_TRUE(items.Locate("ItemNo", {1}));
  items.Delete();
  EXPECT_EQ(conn.executed,
            (Statements{"INSERT INTO RequestItem (ReceiveDate, SectionNo, SampleNo, ItemNo, "
                        "ReportValue) VALUES ('2024-03-05 14:20:33.123', 3, 'B', 5, -0.5)",
                        "DELETE FROM RequestItem WHERE ReceiveDate='2024-03-05 00:00:00.000' "
                        "AND SectionNo=3 AND SampleNo='A''1' AND ItemNo=1"}));
  // The milliseconds went into the INSERT, but the dumped text of a date-time stops at seconds.
  EXPECT_EQ(Table(),
            "[browse 2 rows, at 1]\n"
            "> 2024-03-05 | 3 | 'A'1' | 2 | 'L' | '0-10' | 12 | NULL\n"
            "  2024-03-05 14:20:33 | 3 | 'B' | 5 | NULL | NULL | -0.5 | NULL\n");
  // The dataset must agree with the table without being reopened, its cursor now on the row that
  // followed the deleted one.
  EXPECT_EQ(Dump(items, "ItemNo"), "[browse 2 rows, at 1]\n> 2\n  5\n");
}

// Takes one dataset through five refusals: a database error, an update and a delete of a vanished
// row, a bad table name and an unknown key field. The steps build on each other, and each failed
// Post needs a Cancel before the next step.
TEST_F(WriteBack, FailuresLoseNothingAndChangeNothing) {
  const std::string before = Table();
  items.First();

  // The database refuses: the record stays in Edit with the typed value.
  items.Edit();
  items.FieldByName("Memo").SetValue("typed");
  // Used up by the Post below, so the statements after it run normally.
  conn.failNext = "disk I/O error";
  EXPECT_THROW(items.Post(), db::DbError);
  EXPECT_EQ(items.State(), DataSetState::Edit);
  EXPECT_EQ(items.FieldByName("Memo").AsString(), "typed");
  items.Cancel();
  EXPECT_EQ(items.FieldByName("Memo").AsString(), "m1");

  // The row went away meanwhile: the update and the delete say so.
  conn.Execute("DELETE FROM RequestItem WHERE ItemNo=1");
  // The dataset still holds the row that the table has lost. The UPDATE is valid SQL that matches
  // no row, hence a DataSetError here and not a DbError.
  items.Edit();
  items.FieldByName("Memo").SetValue("typed");
  try {
    items.Post();
    ADD_FAILURE() << "posted";
  } catch (const DataSetError& e) {
    EXPECT_STREQ(e.what(),
                 "the row to update was not found in table RequestItem; it may have been "
                 "changed or deleted meanwhile");
  }
  items.Cancel();
  EXPECT_THROW(items.Delete(), DataSetError);
  // A refused delete must not drop the row locally either, so both rows are still counted.
  EXPECT_EQ(items.RecordCount(), 2);

  // Names that are not plain identifiers are never put into SQL.
  conn.executed.clear();
  // The name is accepted here and refused only by Post, before a statement is sent; the empty
  // executed list checked below proves it for both bad settings.
  items.SetUpdateTable("RequestItem; drop table RequestItem", kRequestItemKey);
  ASSERT_TRUE(items.Locate("ItemNo", {2}));
  items.Edit();
  items.FieldByName("Memo").SetValue("x");
  EXPECT_THROW(items.Post(), DataSetError);
  items.Cancel();
  items.SetUpdateTable("RequestItem", "ReceiveDate;NoSuchKey");
  items.Edit();
  items.FieldByName("Memo").SetValue("x");
  EXPECT_THROW(items.Post(), DataSetError);
  items.Cancel();
  EXPECT_EQ(conn.executed, Statements{});
  // Puts back the row deleted above with its original values, so that the table can be compared
  // with the first snapshot. Table sorts by ItemNo, so inserting it last makes no difference.
  conn.Execute(
      "INSERT INTO RequestItem VALUES ('2024-03-05 00:00:00.000', 3, 'A''1', 1, NULL,"
      " '3.5-5.5', 4.2, 'm1')");
  EXPECT_EQ(Table(), before);
}

// Covers two ways to stay local: items has an update table but is detached, plain is attached but
// has no update table.
TEST_F(WriteBack, DetachedOrWithoutTableEditsStayLocal) {
  const std::string before = Table();
  items.Detach();
  items.First();
  items.Edit();
  items.FieldByName("Memo").SetValue("local");
  items.Post();
  // Removes ItemNo 1 from memory only: items ends with one row while the table keeps both.
  items.Delete();

  DataSet plain("plain");
  plain.Open(conn, "select ItemNo, Memo from RequestItem");
  plain.Last();
  plain.Edit();
  plain.FieldByName("Memo").SetValue("local too");
  plain.Post();
  EXPECT_TRUE(plain.IsAttached());
  // The opening select is the only statement sent; neither the two posts nor the delete added one.
  EXPECT_EQ(conn.executed, Statements{"select ItemNo, Memo from RequestItem"});
  EXPECT_EQ(Table(), before);
  EXPECT_EQ(Dump(items, "ItemNo;Memo"), "[browse 1 rows, at 1]\n> 2 | NULL\n");
}

TEST_F(WriteBack, OpeningFromSql) {
  DataSet ds("ds");
  EXPECT_THROW(ds.Open(), DataSetError);  // no connection, no statement
  EXPECT_THROW(ds.Open(conn, "select * from NoSuchTable"), db::DbError);
  EXPECT_FALSE(ds.Active());
  // An UPDATE returns no result set, so there is nothing to open. The statement may still reach
  // the database, and `where 1=0` keeps it from changing a row.
  EXPECT_THROW(ds.Open(conn, "update RequestItem set Memo=Memo where 1=0"), DataSetError);
  EXPECT_FALSE(ds.Active());

  ds.Open(conn, "select ItemNo, RefRange from RequestItem where ItemNo=1");
  // Changes the table behind the open dataset, which must go on showing the old value until it is
  // opened again.
  conn.Execute("update RequestItem set RefRange='new' where ItemNo=1");
  EXPECT_EQ(Dump(ds), "[browse 1 rows, at 1]\n> 1 | '3.5-5.5'\n");  // read at once
  ds.Open();                                                        // the same statement again
  EXPECT_EQ(Dump(ds), "[browse 1 rows, at 1]\n> 1 | 'new'\n");
  EXPECT_EQ(ds.CommandText(), "select ItemNo, RefRange from RequestItem where ItemNo=1");
}

TEST(SqlLiterals, ValuesAndNames) {
  using dataset_internal::IsPlainIdentifier;
  using dataset_internal::SqlLiteral;
  // Each quote inside a text is doubled: the three in a'b''c become six, plus the enclosing pair.
  // Date-times are written with milliseconds even when these are zero.
  const std::vector<std::pair<Variant, const char*>> cases = {
      {Variant(), "NULL"},
      {Variant(true), "1"},
      {Variant(42), "42"},
      {Variant(-7), "-7"},
      {Variant(0.1), "0.1"},
      {Variant(1.5e-7), "1.5E-7"},
      {Variant(""), "''"},
      {Variant("a'b''c"), "'a''b''''c'"},
      {Variant(*DateTime::FromParts(2024, 3, 5)), "'2024-03-05 00:00:00.000'"},
      {Variant(*DateTime::FromParts(2024, 3, 5, 14, 20, 33, 123)), "'2024-03-05 14:20:33.123'"},
  };
  for (const auto& [value, literal] : cases) EXPECT_EQ(SqlLiteral(value), literal) << literal;
  // NaN has no SQL literal, so it is refused rather than written as something else.
  EXPECT_THROW(SqlLiteral(Variant(std::nan(""))), DataSetError);

  // The second argument permits dotted names. "a.b" is refused without it, and even with it each
  // part between the dots must be non-empty.
  EXPECT_TRUE(IsPlainIdentifier("dbo.RequestItem", true));
  EXPECT_TRUE(IsPlainIdentifier("名称", false));
  EXPECT_TRUE(IsPlainIdentifier("_x1$", false));
  for (const char* bad : {"", "a b", "1a", "x;drop", "[x]", "a'b", "a.b"})
    EXPECT_FALSE(IsPlainIdentifier(bad, false)) << bad;
  for (const char* bad : {".a", "a.", "a..b"}) EXPECT_FALSE(IsPlainIdentifier(bad, true)) << bad;
}

}  // namespace
}  // namespace lis

// The dataset without a database: in-memory tables, cursor, sort, locate,
// editing states, lookup and calculated fields, loading and copying, and
// change notifications. Each test prints the dataset's whole state as one
// text (DumpDataSet.h) and checks it with one assertion where it can.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DumpDataSet.h"
#include "platform/dataset/DataSet.h"

namespace lis {
namespace {

using db::FieldType;
using testing::Dump;

// Expects `call` to throw DataSetError whose text contains `words`.
template <typename F>
void ExpectError(F&& call, const std::string& words) {
  try {
    call();
    ADD_FAILURE() << "no error; expected: " << words;
  } catch (const DataSetError& e) {
    EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
  }
}

// The data module's code table of "in use" flags.
void MakeIsUse(DataSet& ds) {
  ds.AddField({.name = "TypeNo", .type = FieldType::Integer});
  ds.AddField({.name = "CName", .type = FieldType::Text, .size = 2});
  ds.CreateDataSet();
  ds.AppendRecord({0, ""});
  ds.AppendRecord({1, "√"});
}

// A list like the manual-dispense window's: barcode, order text, item.
void MakeItems(DataSet& ds) {
  ds.AddField({.name = "SerialNo", .type = FieldType::Text, .size = 50});
  ds.AddField({.name = "SerialOrder", .type = FieldType::Text, .size = 20});
  ds.AddField({.name = "ItemNo", .type = FieldType::Integer});
  ds.AddField({.name = "IfDispense", .type = FieldType::Integer});
  ds.CreateDataSet();
  ds.AppendRecord({"1001", "9", 7, 0});
  ds.AppendRecord({"1002", "12", 5, 0});
  ds.AppendRecord({"1001", Variant(), 5, 1});
  ds.AppendRecord({"1003", "12", 7, 0});
}

TEST(DataSetTable, InMemoryTableFromFieldDefinitions) {
  DataSet ds("cdsIsUse");
  MakeIsUse(ds);
  EXPECT_EQ(Dump(ds), "[browse 2 rows, at 2]\n  0 | ''\n> 1 | '√'\n");
  const Field& name = ds.FieldByName("cname");  // names ignore letter case
  EXPECT_EQ(name.Name(), "CName");
  EXPECT_EQ(name.Size(), 2);
  EXPECT_EQ(name.Type(), FieldType::Text);
  EXPECT_EQ(ds.FindField("Missing"), nullptr);
  ExpectError([&] { ds.FieldByName("Missing"); },
              "field 'Missing' not found in dataset 'cdsIsUse'");
  ExpectError([&] { ds.AddField({.name = "More"}); }, "while it is open");

  // Closing keeps the persistent fields; a new table starts empty.
  ds.Close();
  ExpectError([&] { ds.First(); }, "dataset 'cdsIsUse' is closed");
  ExpectError([&] { ds.FieldByName("CName").AsString(); }, "is closed");
  EXPECT_TRUE(ds.IsEmpty());  // a closed list counts as empty
  ds.CreateDataSet();
  EXPECT_EQ(Dump(ds), "[browse 0 rows, at 0]\n");
}

TEST(DataSetCursor, WalksStopsAtBothEndsAndReturnsToBookmarks) {
  DataSet ds("items");
  MakeItems(ds);
  std::string walk;
  for (ds.First(); !ds.Eof(); ds.Next()) walk += ds.FieldByName("SerialNo").AsString() + " ";
  EXPECT_EQ(walk, "1001 1002 1001 1003 ");
  EXPECT_EQ(ds.RecNo(), 4);  // Next on the last row stays there
  ds.Prior();
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 3);
  ds.First();
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 1);
  ds.SetRecNo(2);
  const DataSet::Bookmark mark = ds.GetBookmark();
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  ASSERT_TRUE(ds.GotoBookmark(mark));
  EXPECT_EQ(ds.FieldByName("SerialNo").AsString(), "1002");
  ExpectError([&] { ds.SetRecNo(5); }, "record 5 does not exist");

  // An empty dataset is at Bof and Eof, and its fields read as null.
  ds.EmptyDataSet();
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_TRUE(ds.FieldByName("ItemNo").IsNull());
  EXPECT_EQ(ds.FieldByName("ItemNo").AsInteger(), 0);
  EXPECT_FALSE(ds.GotoBookmark(mark));
}

TEST(DataSetSort, SortsByFieldListAndKeepsIt) {
  DataSet ds("items");
  MakeItems(ds);
  // Texts sort as texts ("12" before "9"), nulls first, equal rows keep
  // their order.
  ds.SetIndexFieldNames("serialorder");
  EXPECT_EQ(Dump(ds, "SerialNo;SerialOrder"),
            "[browse 4 rows, at 3]\n"
            "  '1001' | NULL\n"
            "  '1002' | '12'\n"
            "> '1003' | '12'\n"
            "  '1001' | '9'\n");
  ds.SetIndexFieldNames("ItemNo;SerialNo");
  ds.AppendRecord({"1000", "1", 7, 0});  // takes its sorted place
  EXPECT_EQ(Dump(ds, "ItemNo;SerialNo"),
            "[browse 5 rows, at 3]\n"
            "  5 | '1001'\n"
            "  5 | '1002'\n"
            "> 7 | '1000'\n"
            "  7 | '1001'\n"
            "  7 | '1003'\n");
  ExpectError([&] { ds.SetIndexFieldNames("ItemNo;Nope"); }, "field 'Nope' not found");
  EXPECT_EQ(ds.IndexFieldNames(), "ItemNo;SerialNo");
  ds.SetIndexFieldNames("");  // back to the order of appending
  EXPECT_EQ(Dump(ds, "SerialNo"),
            "[browse 5 rows, at 5]\n"
            "  '1001'\n  '1002'\n  '1001'\n  '1003'\n> '1000'\n");
}

TEST(DataSetLocate, FindsBySeveralFieldsWithOptions) {
  DataSet ds("items");
  MakeItems(ds);
  // The engine looks its work rows up with texts for numbers.
  EXPECT_TRUE(ds.Locate("SerialNo;ItemNo;IfDispense", {"1001", "5", 1}));
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_FALSE(ds.Locate("SerialNo;ItemNo", {"1003", 5}));
  EXPECT_EQ(ds.RecNo(), 3);  // not found: the cursor stays
  ds.First();
  EXPECT_TRUE(ds.Locate("SerialOrder", {Variant()}));  // null finds null
  EXPECT_EQ(ds.RecNo(), 3);

  DataSet codes("codes");
  codes.AddField({.name = "ShortCode"});
  codes.CreateDataSet();
  for (const char* c : {"XYZ", "xy", "XY"}) codes.AppendRecord({c});
  EXPECT_TRUE(codes.Locate("ShortCode", {"XY"}));
  EXPECT_EQ(codes.RecNo(), 3);
  EXPECT_TRUE(codes.Locate("ShortCode", {"XY"}, {.caseInsensitive = true}));
  EXPECT_EQ(codes.RecNo(), 2);
  EXPECT_TRUE(codes.Locate("ShortCode", {"xy"}, {.caseInsensitive = true, .partialKey = true}));
  EXPECT_EQ(codes.RecNo(), 1);
  ExpectError([&] { codes.Locate("ShortCode", {"a", "b"}); }, "one value per field");
  EXPECT_EQ(codes.Lookup("ShortCode", {"xyz"}, "ShortCode").AsText(), "XYZ");
}

TEST(DataSetEdit, StatesPostCancelInsertDelete) {
  DataSet ds("items");
  MakeItems(ds);
  ds.First();
  ExpectError([&] { ds.FieldByName("ItemNo").SetValue(1); }, "is not being edited");

  ds.Edit();
  ds.FieldByName("ItemNo").SetValue("8");  // converted to the field's type
  EXPECT_EQ(ds.State(), DataSetState::Edit);
  EXPECT_EQ(ds.FieldByName("ItemNo").Value(), Variant(8));
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("ItemNo").AsInteger(), 7);

  ds.Edit();
  ExpectError([&] { ds.FieldByName("ItemNo").SetValue("eight"); },
              "field 'ItemNo' cannot hold 'eight': it is an integer field");
  ds.FieldByName("SerialOrder").SetValue(" ");
  ds.FieldByName("IfDispense").SetValue(" ");  // blank is null for a number
  ds.Next();                                   // moving posts the edit
  ds.Insert();                                 // before the current row
  ds.FieldByName("SerialNo").SetValue("1004");
  ds.Post();
  ds.Last();
  ds.Delete();  // the last row: the cursor goes to the previous one
  ds.SetRecNo(2);
  ds.Append();
  ds.FieldByName("SerialNo").SetValue("1005");
  ds.Post();
  EXPECT_EQ(Dump(ds),
            "[browse 5 rows, at 5]\n"
            "  '1001' | ' ' | 7 | NULL\n"
            "  '1004' | NULL | NULL | NULL\n"
            "  '1002' | '12' | 5 | 0\n"
            "  '1001' | NULL | 5 | 1\n"
            "> '1005' | NULL | NULL | NULL\n");

  ds.SetRecNo(2);
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("SerialNo").AsString(), "1002");  // the next row
  ds.Insert();
  ds.Delete();  // cancels the new record
  EXPECT_EQ(ds.RecordCount(), 4);
}

TEST(DataSetEdit, RequiredFieldRefusesPostAndKeepsTheRecord) {
  DataSet ds("items");
  ds.AddField({.name = "SerialNo", .required = true});
  ds.AddField({.name = "Memo"});
  ds.CreateDataSet();
  ds.Append();
  ds.FieldByName("Memo").SetValue("typed");
  ExpectError([&] { ds.Post(); }, "field 'SerialNo' must have a value");
  ExpectError([&] { ds.Next(); }, "must have a value");
  EXPECT_EQ(Dump(ds), "[insert 0 rows, at 0]\n");
  EXPECT_EQ(ds.FieldByName("Memo").AsString(), "typed");
  ds.FieldByName("SerialNo").SetValue("1001");
  ds.Post();
  EXPECT_EQ(Dump(ds), "[browse 1 rows, at 1]\n> '1001' | 'typed'\n");
  ExpectError([&] { ds.AppendRecord({Variant(), "x"}); }, "must have a value");
  EXPECT_EQ(ds.State(), DataSetState::Browse);  // the failed append is dropped
}

TEST(DataSetEdit, WalkingBookmarksChangesEveryRowOfAFilteredList) {
  // Dispensing all rows of one item while the list shows only undispensed
  // rows: each changed row leaves the list, so walk the bookmarks.
  DataSet ds("items");
  MakeItems(ds);
  ds.SetFilter("IfDispense=0");
  ds.SetFiltered(true);
  ds.DisableControls();
  for (DataSet::Bookmark b : ds.Bookmarks()) {
    ASSERT_TRUE(ds.GotoBookmark(b));
    if (ds.FieldByName("ItemNo").AsInteger() != 7) continue;
    ds.Edit();
    ds.FieldByName("IfDispense").SetValue(1);
    ds.Post();
  }
  ds.EnableControls();
  EXPECT_EQ(Dump(ds), "[browse 1 rows, at 1]\n> '1002' | '12' | 5 | 0\n");
  ds.EmptyDataSet();  // every row, whatever the filter
  ds.SetFiltered(false);
  EXPECT_EQ(ds.RecordCount(), 0);
}

TEST(DataSetFields, LookupAndCalculatedFields) {
  DataSet sickTypes("cdsSickType");
  sickTypes.AddField({.name = "SickTypeNo", .type = FieldType::Integer});
  sickTypes.AddField({.name = "CName"});
  sickTypes.CreateDataSet();
  sickTypes.AppendRecord({1, "住院"});
  sickTypes.AppendRecord({2, "门诊"});
  sickTypes.AppendRecord({2, "duplicate: the first row wins"});

  DataSet ds("adsSample");
  ds.AddField({.name = "SerialNo"});
  ds.AddField({.name = "jztype"});  // a text key finds the integer key
  ds.AddField({.name = "SickType",
               .size = 50,
               .kind = FieldKind::Lookup,
               .lookup = {"jztype", &sickTypes, "SickTypeNo", "CName"}});
  ds.AddField({.name = "Label", .kind = FieldKind::Calculated, .calc = [](const RecordView& r) {
                 return Variant(r.Value("SerialNo").AsText() + "/" + r.Value("SickType").AsText());
               }});
  ds.CreateDataSet();
  ds.AppendRecord({"1001", "2"});
  ds.AppendRecord({"1002", "1"});
  ds.AppendRecord({"1003", "9"});
  ds.AppendRecord({"1004", Variant()});

  // The lookup source being searched (filtered) does not hide names.
  sickTypes.SetFilter("CName like 'x%'");
  sickTypes.SetFiltered(true);
  ds.SetIndexFieldNames("SickType");
  EXPECT_EQ(Dump(ds),
            "[browse 4 rows, at 2]\n"
            "  '1003' | '9' | NULL | '1003/'\n"
            "> '1004' | NULL | NULL | '1004/'\n"
            "  '1002' | '1' | '住院' | '1002/住院'\n"
            "  '1001' | '2' | '门诊' | '1001/门诊'\n");
  ds.SetFilter("SickType = '门诊' or Label like '%/'");
  ds.SetFiltered(true);
  EXPECT_EQ(Dump(ds, "SerialNo"), "[browse 3 rows, at 1]\n> '1003'\n  '1004'\n  '1001'\n");
  ds.SetFiltered(false);
  ds.SetIndexFieldNames("");

  // Cached names follow changes of the source; a closed source gives none.
  sickTypes.SetFiltered(false);
  ASSERT_TRUE(sickTypes.Locate("SickTypeNo", {9}) == false);
  sickTypes.AppendRecord({9, "体检"});
  EXPECT_EQ(ds.ValueAtRow(2, ds.FieldIndex("SickType")).AsText(), "体检");
  sickTypes.Close();
  EXPECT_TRUE(ds.ValueAtRow(0, ds.FieldIndex("SickType")).IsNull());

  ds.First();
  ds.Edit();
  ExpectError([&] { ds.FieldByName("SickType").SetValue("x"); }, "is a lookup or calculated field");
}

TEST(DataSetLoad, ResultSetIntoPersistentAndMadeFields) {
  db::ResultSet result;
  using testing::Column;
  result.columns = {Column("SerialNo", FieldType::Text, 50, false),
                    Column("DeptNo", FieldType::Integer), Column("OperTime", FieldType::DateTime),
                    Column("SerialNo", FieldType::Text), Column("Extra", FieldType::Float)};
  result.rows = {{"1001", "5", "2024-03-05 14:20:00", "dup", 1.5},
                 {"1002", "n/a", Variant(), "dup2", Variant()}};

  // Without persistent data fields every column becomes a field; repeated
  // names are numbered; values take their column's type where they convert.
  DataSet made("made");
  made.LoadFrom(result);
  EXPECT_EQ(Dump(made),
            "[browse 2 rows, at 1]\n"
            "> '1001' | 5 | 2024-03-05 14:20:00 | 'dup' | 1.5\n"
            "  '1002' | 'n/a' | NULL | 'dup2' | NULL\n");
  EXPECT_EQ(made.Fields(3).Name(), "SerialNo_1");
  EXPECT_TRUE(made.FieldByName("SerialNo").Required());
  EXPECT_FALSE(made.IsAttached());
  made.Close();
  EXPECT_EQ(made.FieldCount(), 0);  // made fields go with the data

  // Persistent fields take their columns by name; others are ignored.
  DataSet fixed("fixed");
  Field& oper = fixed.AddField({.name = "opertime", .type = FieldType::DateTime});
  oper.SetDisplayFormat("hh:nn");
  oper.SetEditMask("!90:00;1;_");
  fixed.AddField({.name = "serialno"});
  fixed.LoadFrom(result);
  EXPECT_EQ(Dump(fixed),
            "[browse 2 rows, at 1]\n> 2024-03-05 14:20:00 | '1001'\n  NULL | '1002'\n");
  EXPECT_EQ(fixed.FieldByName("OperTime").DisplayText(), "14:20");
  EXPECT_EQ(&fixed.FieldByName("OperTime"), &oper);  // the same field object

  fixed.Close();
  fixed.AddField({.name = "Missing"});
  ExpectError([&] { fixed.LoadFrom(result); },
              "field 'Missing' of dataset 'fixed' is not in the data");
  EXPECT_FALSE(fixed.Active());
  EXPECT_EQ(fixed.FieldCount(), 3);
}

// A table that is filled, thinned and emptied over and over (the engine's
// work tables) keeps every row's own values in its order: rows deleted in the
// middle, rows appended after them, a table emptied and filled again, and
// loads larger and smaller than what an emptied table keeps. A bookmark of a
// row that is gone finds nothing, even when a new row took its place.
TEST(DataSetLoad, RowsStayTheirOwnThroughDeletesEmptiesAndReloads) {
  DataSet ds("work");
  ds.AddField({.name = "No", .type = FieldType::Integer});
  ds.AddField({.name = "Text"});
  ds.CreateDataSet();
  // legend: the rows' numbers, in order, as one text
  auto numbers = [&] {
    std::string out;
    for (int row = 0; row < ds.RecordCount(); ++row)
      out += (out.empty() ? "" : " ") + ds.ValueAtRow(row, 0).AsText();
    return out;
  };
  for (int i = 1; i <= 40; ++i) ds.AppendRecord({i, "row " + std::to_string(i)});
  std::vector<DataSet::Bookmark> gone;
  for (int no : {3, 17, 40}) {
    ASSERT_TRUE(ds.Locate("No", {no}));
    gone.push_back(ds.GetBookmark());
    ds.Delete();
  }
  for (int i = 41; i <= 44; ++i) ds.AppendRecord({i, "row " + std::to_string(i)});
  ASSERT_EQ(ds.RecordCount(), 41);
  EXPECT_EQ(ds.ValueAtRow(2, 0).AsText() + ds.ValueAtRow(40, 1).AsText(), "4row 44");
  for (DataSet::Bookmark b : gone) EXPECT_FALSE(ds.BookmarkValid(b));

  for (const int count : {5000, 3, 20}) {
    SCOPED_TRACE(count);
    db::ResultSet result;
    result.columns = {testing::Column("No", FieldType::Integer),
                      testing::Column("Text", FieldType::Text)};
    for (int i = 0; i < count; ++i)
      result.rows.push_back({i, std::string(i % 3 == 0 ? 40 : 2, 'x')});
    ds.First();
    const DataSet::Bookmark before = ds.GetBookmark();
    ds.EmptyDataSet();
    EXPECT_EQ(numbers(), "");
    ds.Close();
    ds.LoadFrom(result);
    ASSERT_EQ(ds.RecordCount(), count);
    EXPECT_FALSE(ds.BookmarkValid(before));
    EXPECT_EQ(ds.ValueAtRow(count - 1, 0).GetInt(), count - 1);
    EXPECT_EQ(ds.ValueAtRow(count - 1, 1).AsText().size(), (count - 1) % 3 == 0 ? 40u : 2u);
  }
  ds.Last();
  ds.Delete();
  ds.AppendRecord({99, "new"});
  EXPECT_EQ(numbers(), "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 99");
}

// Caches of what a dataset holds (lookup fields, the engine's candidate
// lists) are kept by its version: a version changes with the rows and
// fields only, and never comes back, not even for a dataset made in the same
// place by the same steps.
TEST(DataSetLoad, AVersionStandsForOneStateOfOneDataSet) {
  std::optional<DataSet> ds;
  ds.emplace("cdsIsUse");
  MakeIsUse(*ds);
  const std::uint64_t loaded = ds->DataVersion();
  ds->SetFilter("TypeNo = 1");
  ds->SetFiltered(true);
  ds->SetIndexFieldNames("CName");
  ds->Last();
  EXPECT_EQ(ds->DataVersion(), loaded) << "filter, sort and cursor leave the data as it was";
  ds->AppendRecord({2, "x"});
  const std::uint64_t appended = ds->DataVersion();
  EXPECT_NE(appended, loaded);

  const DataSet* const place = &*ds;
  ds.reset();
  ds.emplace("cdsIsUse");
  ASSERT_EQ(&*ds, place);
  MakeIsUse(*ds);
  EXPECT_NE(ds->DataVersion(), loaded);
  ds->AppendRecord({2, "x"});
  EXPECT_NE(ds->DataVersion(), appended);
}

TEST(DataSetCopy, CopyIsIndependentAndReplacesTheTarget) {
  DataSet isUse("cdsIsUse");
  MakeIsUse(isUse);
  DataSet source("items");
  MakeItems(source);
  source.Close();
  source.AddField({.name = "Done",
                   .kind = FieldKind::Lookup,
                   .lookup = {"IfDispense", &isUse, "TypeNo", "CName"}});
  source.CreateDataSet();
  source.AppendRecord({"1001", "9", 7, 1});
  source.AppendRecord({"1002", "12", 5, 0});
  source.AppendRecord({"1003", "3", 5, 1});
  source.SetFilter("ItemNo = 5");
  source.SetFiltered(true);
  source.SetIndexFieldNames("SerialOrder");

  DataSet target("copy");
  db::ResultSet old;
  old.columns = {testing::Column("Old", FieldType::Text)};
  old.rows = {{"gone"}};
  target.LoadFrom(old);  // replaced completely
  target.CopyFrom(source);
  source.First();
  source.Edit();
  source.FieldByName("SerialNo").SetValue("changed");
  source.Post();
  EXPECT_EQ(Dump(target),
            "[browse 2 rows, at 1]\n"
            "> '1002' | '12' | 5 | 0 | ''\n"
            "  '1003' | '3' | 5 | 1 | '√'\n");
  EXPECT_EQ(target.FieldByName("Done").Kind(), FieldKind::Data);

  source.EmptyDataSet();
  target.CopyFrom(source);
  EXPECT_EQ(Dump(target), "[browse 0 rows, at 0]\n");
}

class RecordingObserver : public DataSetObserver {
 public:
  void RowChanged(const DataSet&, int row) override { log += "row" + std::to_string(row) + " "; }
  void DataReset(const DataSet&) override { log += "reset "; }
  void CursorMoved(const DataSet& ds) override { log += "at" + std::to_string(ds.RecNo()) + " "; }
  void DataSetDestroyed(const DataSet&) override { log += "gone "; }
  std::string log;
};

TEST(DataSetNotify, ObserversHearChangesOnceWhileSuspended) {
  RecordingObserver observer;
  {
    DataSet ds("items");
    MakeItems(ds);
    ds.AddObserver(&observer);
    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName("SerialOrder").SetValue("1");
    ds.Post();
    EXPECT_EQ(observer.log, "at2 at2 row1 row1 at2 ");
    observer.log.clear();
    ds.DisableControls();
    ds.DisableControls();
    ds.First();
    ds.Delete();
    ds.AppendRecord({"1009"});
    ds.EnableControls();
    EXPECT_EQ(observer.log, "");
    ds.EnableControls();
    EXPECT_EQ(observer.log, "reset at4 ");
    observer.log.clear();
  }
  EXPECT_EQ(observer.log, "gone ");
}

}  // namespace
}  // namespace lis

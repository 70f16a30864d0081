// The grid and lookup models of the windows over datasets: what a grid
// shows and lets staff type, what runs after a scroll, what a grid is told,
// and the short-code filter of a lookup box.

#include <gmock/gmock.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/DataSetViews.h"

namespace lis {
namespace {

using db::FieldType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The instrument positions of a run, as the position window lists them.
void MakePositions(DataSet& ds) {
  ds.AddField({.name = "SerialNo", .type = FieldType::Text, .size = 50});
  ds.AddField({.name = "EquipNo", .type = FieldType::Integer});
  ds.AddField({.name = "EquipSampleNo", .type = FieldType::Text, .size = 20});
  ds.AddField({.name = "receivedate", .type = FieldType::DateTime, .displayFormat = "yyyy-mm-dd"});
  ds.CreateDataSet();
  ds.AppendRecord({"1001", 1, Variant(), *DateTime::Parse("2024-03-05 09:30:00")});
  ds.AppendRecord({"1002", 3, "P-07", Variant()});
  ds.First();
}

std::vector<GridColumn> PositionColumns() {
  return {
      {.field = "SerialNo", .title = "条形码", .width = 150},
      {.field = "EquipNo", .title = "仪器号码", .editable = true},
      {.field = "EquipSampleNo", .title = "仪器样本号", .editable = true, .maxLength = 20},
      {.field = "receivedate", .title = "日期"},
      {.field = "Missing", .title = "没有的字段"},
  };
}

// All cells of a grid, row by row, columns joined by "|".
std::vector<std::string> Cells(const GridModel& grid) {
  std::vector<std::string> rows;
  for (int r = 0; r < grid.RowCount(); ++r) {
    std::string line;
    for (int c = 0; c < grid.ColumnCount(); ++c) line += (c ? "|" : "") + grid.Cell(r, c);
    rows.push_back(line);
  }
  return rows;
}

class RecordingObserver : public GridObserver {
 public:
  void GridReset() override { events.push_back("reset"); }
  void CurrentRowChanged() override { events.push_back("row"); }
  std::vector<std::string> events;
};

TEST(DataSetGrid, CellsShowDisplayTextsAndNothingForNullsAndMissingFields) {
  DataSet ds("ADOQuery");
  MakePositions(ds);
  DataSetGrid grid(ds, "DBGrid1", PositionColumns());
  EXPECT_EQ(grid.Name(), "DBGrid1");
  ASSERT_EQ(grid.ColumnCount(), 5);
  EXPECT_EQ(grid.Column(0).title, "条形码");
  EXPECT_EQ(grid.Column(0).width, 150);
  EXPECT_EQ(grid.Column(9).field, "");
  EXPECT_TRUE(grid.Active());
  EXPECT_THAT(Cells(grid), ElementsAre("1001|1||2024-03-05|", "1002|3|P-07||"));
  EXPECT_EQ(grid.CurrentRow(), 0);
  // Out of range: nothing, never an error.
  EXPECT_EQ(grid.Cell(2, 0), "");
  EXPECT_EQ(grid.Cell(-1, 0), "");
  EXPECT_EQ(grid.Cell(0, 5), "");

  ds.Close();
  EXPECT_FALSE(grid.Active());
  EXPECT_EQ(grid.RowCount(), 0);
  EXPECT_EQ(grid.CurrentRow(), -1);
  EXPECT_EQ(grid.Cell(0, 0), "");
  grid.SetCurrentRow(0);
  EXPECT_FALSE(grid.SetCell(0, 2, "P-01"));
}

TEST(DataSetGrid, OnlyEditableColumnsTakeTextsTheirFieldsAccept) {
  // legend: row, column, typed text, taken, cells of that row afterwards
  struct Case {
    int row;
    int column;
    std::string text;
    bool taken;
    const char* cells;
  } cases[] = {
      {0, 2, "P-01", true, "1001|1|P-01|2024-03-05|"},
      {1, 2, "", true, "1002|3|||"},  // an emptied position
      {0, 2, std::string(20, 'x'), true, "1001|1|xxxxxxxxxxxxxxxxxxxx|2024-03-05|"},
      {0, 2, std::string(21, 'x'), false, "1001|1||2024-03-05|"},
      // characters, not bytes, count: 20 CJK characters fit
      {0, 2,
       [] {
         std::string s;
         for (int i = 0; i < 20; ++i) s += "样";
         return s;
       }(),
       true, "1001|1|样样样样样样样样样样样样样样样样样样样样|2024-03-05|"},
      {0, 1, "7", true, "1001|7||2024-03-05|"},
      {0, 1, "seven", false, "1001|1||2024-03-05|"},  // not a number
      {0, 0, "9999", false, "1001|1||2024-03-05|"},   // not editable
      {0, 4, "x", false, "1001|1||2024-03-05|"},      // no field
      {2, 2, "P-01", false, "1001|1||2024-03-05|"},   // no such row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "/" + std::to_string(c.column) + " " + c.text);
    DataSet ds("ADOQuery");
    MakePositions(ds);
    DataSetGrid grid(ds, "DBGrid1", PositionColumns());
    EXPECT_EQ(grid.SetCell(c.row, c.column, c.text), c.taken);
    const int shown = c.row < grid.RowCount() ? c.row : 0;
    EXPECT_EQ(Cells(grid)[static_cast<std::size_t>(shown)], c.cells);
    // Kept in the edit buffer until the window posts; a refusal leaves no edit open.
    EXPECT_EQ(ds.State(), c.taken ? DataSetState::Edit : DataSetState::Browse);
    if (c.taken) {
      ds.Post();
      EXPECT_EQ(Cells(grid)[static_cast<std::size_t>(shown)], c.cells);
    }
  }
}

TEST(DataSetGrid, TypingInAnotherRowPostsTheFirstAndScrolls) {
  DataSet ds("ADOQuery");
  MakePositions(ds);
  int scrolls = 0;
  DataSetGrid grid(ds, "DBGrid1", PositionColumns(), [&] { ++scrolls; });
  ASSERT_TRUE(grid.SetCell(0, 2, "P-01"));
  ASSERT_TRUE(grid.SetCell(1, 2, "P-02"));
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(grid.CurrentRow(), 1);
  ds.Post();
  EXPECT_THAT(Cells(grid), ElementsAre("1001|1|P-01|2024-03-05|", "1002|3|P-02||"));
}

TEST(DataSetGrid, AfterScrollRunsWhenTheRowChanges) {
  DataSet ds("ADOQuery");
  MakePositions(ds);
  std::vector<std::string> seen;
  DataSetGrid grid(ds, "DBGrid1", PositionColumns(),
                   [&] { seen.push_back(ds.FieldByName("SerialNo").AsString()); });
  grid.SetCurrentRow(1);
  grid.SetCurrentRow(1);   // already there
  grid.SetCurrentRow(7);   // no such row
  grid.SetCurrentRow(-1);  // none
  grid.SetCurrentRow(0);
  EXPECT_THAT(seen, ElementsAre("1002", "1001"));
  EXPECT_EQ(grid.CurrentRow(), 0);

  // What the window does after a scroll may fail; the grid does not pass it on.
  DataSetGrid failing(ds, "DBGrid2", PositionColumns(),
                      [] { throw std::runtime_error("the query failed"); });
  failing.SetCurrentRow(1);
  EXPECT_EQ(failing.CurrentRow(), 1);
}

TEST(DataSetGrid, TheObserverHearsResetsAndMoves) {
  DataSet ds("ADOQuery");
  MakePositions(ds);
  DataSetGrid grid(ds, "DBGrid1", PositionColumns());
  RecordingObserver observer;
  grid.SetObserver(&observer);
  grid.SetCurrentRow(1);
  EXPECT_THAT(observer.events, ElementsAre("row"));
  observer.events.clear();
  ds.AppendRecord({"1003", 4, Variant(), Variant()});
  EXPECT_THAT(observer.events, ::testing::Contains("reset"));
  observer.events.clear();
  ds.First();
  ds.Edit();
  ds.FieldByName("EquipSampleNo").SetValue("P-03");
  ds.Post();  // the row stays where it was: changed in place
  EXPECT_THAT(observer.events, ::testing::Contains("reset"));
  grid.SetObserver(nullptr);
  observer.events.clear();
  ds.Close();
  EXPECT_THAT(observer.events, IsEmpty());
}

TEST(DataSetGrid, OutlivingItsDataSet) {
  auto ds = std::make_unique<DataSet>("ADOQuery");
  MakePositions(*ds);
  DataSetGrid grid(*ds, "DBGrid1", PositionColumns());
  RecordingObserver observer;
  grid.SetObserver(&observer);
  ds.reset();
  EXPECT_THAT(observer.events, ElementsAre("reset"));
  EXPECT_FALSE(grid.Active());
  EXPECT_EQ(grid.Cell(0, 0), "");
  EXPECT_FALSE(grid.SetCell(0, 2, "P-01"));
}

// A code table of test items; rows in loading order, one without a short code.
void MakeItems(DataSet& ds) {
  ds.AddField({.name = "ItemNo", .type = FieldType::Integer});
  ds.AddField({.name = "CName", .type = FieldType::Text});
  ds.AddField({.name = "ShortCode", .type = FieldType::Text});
  ds.CreateDataSet();
  ds.AppendRecord({1, "血小板", "XA"});
  ds.AppendRecord({2, "血清", "X"});
  ds.AppendRecord({3, "血糖", "Xy"});
  ds.AppendRecord({4, "谷丙转氨酶", "GCZAM"});
  ds.AppendRecord({5, "谷草转氨酶", "GBZAM"});
  ds.AppendRecord({6, "奥氏试验", "O'K"});
  ds.AppendRecord({7, "未编码", Variant()});
  ds.AppendRecord({8, "百分比", "X%1"});
}

// The short codes of the rows a lookup list shows, in order.
std::vector<std::string> Codes(const LookupModel& list) {
  std::vector<std::string> codes;
  for (int r = 0; r < list.RowCount(); ++r) codes.push_back(list.Cell(r, 1));
  return codes;
}

std::string CurrentCode(const LookupModel& list) {
  const int row = list.CurrentRow();
  return row < 0 || row >= list.RowCount() ? "(none)" : list.Cell(row, 1);
}

TEST(DataSetLookup, TheShortCodeFilter) {
  // legend: typed text, codes left in order, current code
  struct Case {
    const char* typed;
    std::vector<std::string> left;
    const char* current;
  } cases[] = {
      {"X", {"X", "X%1", "XA", "Xy"}, "X"},  // sorted; the exact match is current
      {"xa", {"XA"}, "XA"},                  // lower case matches, exactly too
      {"XY", {"Xy"}, "Xy"},
      {"G", {"GBZAM", "GCZAM"}, "GBZAM"},  // no exact match: the first row
      {"gc", {"GCZAM"}, "GCZAM"},
      {"O'", {"O'K"}, "O'K"},  // a quote is taken literally
      {"'", {}, "(none)"},
      {"Q", {}, "(none)"},  // nothing starts with it
      {"XAB", {}, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    DataSet ds("cdsTestItem");
    MakeItems(ds);
    DataSetLookup list(ds, "cboItem", "ItemNo", "CName;ShortCode");
    list.FilterByShortCode(c.typed);
    EXPECT_EQ(Codes(list), c.left);
    EXPECT_EQ(CurrentCode(list), c.current);
  }
}

TEST(DataSetLookup, AnEmptyTextUnfiltersAndGoesToTheLastRowTheSortStays) {
  DataSet ds("cdsTestItem");
  MakeItems(ds);
  DataSetLookup list(ds, "cboItem", "ItemNo", "CName;ShortCode");
  ASSERT_EQ(list.ColumnCount(), 2);
  EXPECT_EQ(list.Column(0).field, "CName");
  EXPECT_EQ(list.Column(1).field, "ShortCode");
  const std::vector<std::string> sorted = {"", "GBZAM", "GCZAM", "O'K", "X", "X%1", "XA", "Xy"};
  list.FilterByShortCode("G");
  list.FilterByShortCode("");
  EXPECT_EQ(Codes(list), sorted);  // the sort of the earlier filter stays
  EXPECT_EQ(list.CurrentRow(), 7);
  list.FilterByShortCode("X");
  list.ClearFilter();
  EXPECT_EQ(Codes(list), sorted);
  // Before any filter the list keeps its loading order.
  DataSet fresh("cdsTestItem");
  MakeItems(fresh);
  DataSetLookup unsorted(fresh, "cboItem", "ItemNo", "CName;ShortCode");
  unsorted.FilterByShortCode("");
  EXPECT_THAT(Codes(unsorted), ElementsAre("XA", "X", "Xy", "GCZAM", "GBZAM", "O'K", "", "X%1"));
  EXPECT_EQ(unsorted.CurrentRow(), 7);
}

TEST(DataSetLookup, KeysAndTheTextOfAChosenKey) {
  DataSet ds("cdsTestItem");
  MakeItems(ds);
  DataSetLookup list(ds, "cboItem", "ItemNo", "CName;ShortCode");
  list.FilterByShortCode("G");
  EXPECT_EQ(list.KeyText(0), "5");
  EXPECT_EQ(list.KeyText(1), "4");
  EXPECT_EQ(list.KeyText(2), "");
  // The closed box shows the first list field, also of rows the filter hides.
  EXPECT_EQ(list.DisplayTextOfKey("2"), "血清");
  EXPECT_EQ(list.DisplayTextOfKey("99"), "");
  EXPECT_EQ(list.DisplayTextOfKey(""), "");
  EXPECT_FALSE(list.SetCell(0, 0, "x"));

  // A table without the short-code column, and a closed one: nothing filtered, no error.
  DataSetLookup wrong(ds, "cboItem", "ItemNo", "CName", "Code");
  wrong.ClearFilter();
  wrong.FilterByShortCode("X");
  EXPECT_EQ(wrong.RowCount(), 8);
  ds.Close();
  list.FilterByShortCode("X");
  list.ClearFilter();
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.DisplayTextOfKey("2"), "");
}

}  // namespace
}  // namespace lis

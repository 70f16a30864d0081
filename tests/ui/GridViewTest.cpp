// The grid adapter and its table view over a grid model: what Qt's views are
// told, and the current row moved from either side.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <set>

#include "tests/ui/QtFakes.h"
#include "ui/GridView.h"

namespace lis {
namespace {

using testing::Col;
using testing::FakeGrid;
using ui::GridTableModel;
using ui::GridView;

// Checks the adapter and the table view against grid models held in memory. The adapter turns
// cells, titles, colours and edit rights into Qt's roles and flags and registers as the grid's
// observer; through it, resets and row moves reach the view, while clicks, keys and edits travel
// back to the grid. The last test swaps in a grid that records its reads, to tie the cost of
// painting to the rows on screen instead of the row count.
std::vector<GridColumn> Columns() {
  GridColumn state = Col("autowrite", "状态", 61);
  state.titleAlign = ColumnAlign::Left;
  GridColumn sample = Col("sampleno", "样本号", 80, true, true);
  // Red sits in the highest of the three bytes: 0xFF0000 is expected back as Qt::red.
  sample.textColor = 0xFF0000;
  sample.bold = true;
  return {state, Col("serialno", "条码号", 0, false), sample};
}

std::vector<std::vector<std::string>> Rows() {
  return {{"完成", "0001", "12"}, {"等待提取", "0002", "13"}, {"完成", "0003", "14"}};
}

TEST(GridTableModel, ShowsTheGridModelAndFollowsItsResets) {
  FakeGrid grid("DBGrid1", Columns(), Rows());
  GridTableModel model(grid);
  // The tester listens to the model's signals and aborts on a breach of Qt's model rules, so it is
  // attached before the edits and resets it has to watch.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_NE(grid.observer(), nullptr);
  ASSERT_EQ(model.rowCount(), 3);
  // The hidden "serialno" column still counts; hiding is left to the view, and column 2 stays
  // "sampleno".
  ASSERT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.data(model.index(1, 0)).toString().toStdString(), "等待提取");
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString().toStdString(), "样本号");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::Alignment(Qt::AlignCenter));
  EXPECT_EQ(model.data(model.index(0, 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  EXPECT_TRUE(model.data(model.index(0, 2), Qt::FontRole).value<QFont>().bold());
  // An invalid value leaves the choice to the view, which then paints in its default colour.
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::ForegroundRole).isValid());
  EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
  EXPECT_TRUE(model.flags(model.index(0, 2)).testFlag(Qt::ItemIsEditable));

  EXPECT_FALSE(model.setData(model.index(0, 0), "x")) << "not an editable column";
  EXPECT_TRUE(model.setData(model.index(1, 2), "A7"));
  // One entry for row 1, column 2: the refused edit of column 0 must not have reached the grid.
  EXPECT_EQ(grid.edits, std::vector<std::string>{"1,2=A7"});
  EXPECT_EQ(model.data(model.index(1, 2)).toString().toStdString(), "A7");

  grid.SetRows({{"完成", "0009", "1"}});
  EXPECT_EQ(model.rowCount(), 1);
  grid.SetRows({});
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(GridTableModel, LeavesTheGridModelWhenItGoes) {
  FakeGrid grid("DBGrid1", Columns(), Rows());
  { GridTableModel model(grid); }
  // A pointer left behind would be called at the grid's next change, after the adapter is gone.
  EXPECT_EQ(grid.observer(), nullptr);
}

TEST(GridView, TheCurrentRowMovesBothWays) {
  FakeGrid grid("dbgBarCodeItem", {Col("Bed", "床号", 43), Col("CName", "姓名", 0, false)}, Rows());
  GridView view(grid);
  view.resize(300, 200);
  ASSERT_TRUE(testing::ShowActive(view));
  // No column here is editable, so whole rows are selected and nothing starts an edit; the test
  // with an editable column expects single cells.
  EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(view.columnWidth(0), 43);
  EXPECT_TRUE(view.isColumnHidden(1));
  EXPECT_EQ(view.currentIndex().row(), 0);

  grid.SetCurrentRow(2);
  EXPECT_EQ(view.currentIndex().row(), 2);
  EXPECT_TRUE(view.selectionModel()->isRowSelected(2, {}));

  // visualRect gives viewport coordinates, so the click goes to the viewport; the key press below
  // goes to the view itself.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                    view.visualRect(view.model()->index(1, 0)).center());
  EXPECT_EQ(grid.CurrentRow(), 1);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(grid.CurrentRow(), 2);

  // The current row was 2, which no longer exists among two rows.
  grid.SetRows({{"1", "a"}, {"2", "b"}});
  EXPECT_EQ(view.currentIndex().row(), 0) << "after a reset: the grid model's row";
  grid.SetRows({});
  EXPECT_FALSE(view.currentIndex().isValid());
}

TEST(GridView, AGridWithAnEditableColumnEditsItsCells) {
  FakeGrid grid("DBGrid1", Columns(), Rows());
  GridView view(grid);
  view.resize(300, 200);
  ASSERT_TRUE(testing::ShowActive(view));
  EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectItems);
  view.setCurrentIndex(view.model()->index(1, 2));
  view.edit(view.currentIndex());
  ASSERT_TRUE(view.isEditing());
  QWidget* editor = QApplication::focusWidget();
  // Were the focus still on the table, the keys below would go to it and not to the cell's editor.
  ASSERT_NE(editor, &view);
  // The cell held "13" and the edit noted is "B9" alone, so typing has to replace the old text,
  // not add to it.
  QTest::keyClicks(editor, "B9");
  // Ends the edit without Enter or a change of focus, and has to both store the text and close the
  // editor.
  view.commitPendingEdit();
  EXPECT_EQ(grid.edits, std::vector<std::string>{"1,2=B9"});
  EXPECT_FALSE(view.isEditing());
}

// A grid model of `rows` rows that records the row of every cell read.
class CountingGrid : public GridModel {
 public:
  explicit CountingGrid(int rows) : rows_(rows) {}
  std::string Name() const override { return "dbgSampleView"; }
  int ColumnCount() const override { return kColumns; }
  GridColumn Column(int column) const override {
    return Col("F" + std::to_string(column), "列" + std::to_string(column), 60);
  }
  bool Active() const override { return true; }
  int RowCount() const override { return rows_; }
  std::string Cell(int row, int column) const override {
    // One entry per cell, so a row read in full adds its number five times.
    read.push_back(row);
    return std::to_string(row) + ":" + std::to_string(column);
  }
  int CurrentRow() const override { return 0; }
  void SetCurrentRow(int) override {}
  bool SetCell(int, int, const std::string&) override { return false; }
  // The observer is dropped because rows and cells here never change, so there is nothing to
  // report.
  void SetObserver(GridObserver*) override {}

  static constexpr int kColumns = 5;
  mutable std::vector<int> read;

 private:
  int rows_;
};

TEST(GridView, ScrollsTenThousandRowsReadingOnlyTheRowsShown) {
  CountingGrid grid(10'000);
  GridView view(grid);
  view.resize(400, 300);
  ASSERT_TRUE(testing::ShowActive(view));
  QScrollBar* bar = view.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 9'000) << "one scroll step per row";
  // Rows on screen at once, one cut at either edge included.
  const int shown = view.viewport()->height() / view.rowHeight(0) + 2;
  ASSERT_FALSE(grid.read.empty());
  EXPECT_LT(*std::max_element(grid.read.begin(), grid.read.end()), shown)
      << "made and shown: the first screenful read, nothing below it";

  // No widget per row: the view has as many widgets as one over ten rows.
  CountingGrid few(10);
  GridView small(few);
  small.resize(400, 300);
  ASSERT_TRUE(testing::ShowActive(small));
  EXPECT_EQ(view.findChildren<QWidget*>().size(), small.findChildren<QWidget*>().size());

  // Top to bottom, row by row at first and then by screenfuls, each step painted
  // whole: the cells read are those of the rows on screen, never more than a screenful.
  std::vector<int> values;
  for (int v = 0; v < 200; ++v) values.push_back(v);
  // The step is the number of whole rows that fit, 9 in that example, so screenfuls meet without a
  // gap and each row gets its turn.
  for (int v = 200; v < bar->maximum(); v += shown - 2) values.push_back(v);
  // The stride above can stop short of the end, so the last position is added by hand.
  values.push_back(bar->maximum());
  std::set<int> everRead;
  long reads = 0;
  for (int value : values) {
    bar->setValue(value);
    // Cleared after the scroll, so only the reads of the repaint count; repaint paints before it
    // returns.
    grid.read.clear();
    view.viewport()->repaint();
    const int top = view.rowAt(0);
    int bottom = view.rowAt(view.viewport()->height() - 1);
    // rowAt gives -1 where the viewport reaches below the last row, as it can at the very end.
    if (bottom < 0) bottom = grid.RowCount() - 1;
    ASSERT_FALSE(grid.read.empty()) << "step " << value;
    ASSERT_LE(grid.read.size(), static_cast<std::size_t>(shown * CountingGrid::kColumns))
        << "step " << value;
    const auto [low, high] = std::minmax_element(grid.read.begin(), grid.read.end());
    ASSERT_GE(*low, top) << "step " << value;
    ASSERT_LE(*high, bottom) << "step " << value;
    reads += static_cast<long>(grid.read.size());
    everRead.insert(grid.read.begin(), grid.read.end());
  }
  EXPECT_TRUE(everRead.count(0) && everRead.count(9'999)) << "the first and the last row shown";
  EXPECT_EQ(everRead.size(), 10'000U) << "every row was on screen once";
  EXPECT_LE(reads, static_cast<long>(values.size()) * shown * CountingGrid::kColumns);
}

}  // namespace
}  // namespace lis

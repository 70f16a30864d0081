// The grid adapter and its table view over a grid model: what Qt's views are
// told, and the current row moved from either side.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QTest>

#include "tests/ui/QtFakes.h"
#include "ui/GridView.h"

namespace lis {
namespace {

using testing::Col;
using testing::FakeGrid;
using ui::GridTableModel;
using ui::GridView;

std::vector<GridColumn> Columns() {
  GridColumn state = Col("autowrite", "状态", 61);
  state.titleAlign = ColumnAlign::Left;
  GridColumn sample = Col("sampleno", "样本号", 80, true, true);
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
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_NE(grid.observer(), nullptr);
  ASSERT_EQ(model.rowCount(), 3);
  ASSERT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.data(model.index(1, 0)).toString().toStdString(), "等待提取");
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString().toStdString(), "样本号");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::Alignment(Qt::AlignCenter));
  EXPECT_EQ(model.data(model.index(0, 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  EXPECT_TRUE(model.data(model.index(0, 2), Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::ForegroundRole).isValid());
  EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
  EXPECT_TRUE(model.flags(model.index(0, 2)).testFlag(Qt::ItemIsEditable));

  EXPECT_FALSE(model.setData(model.index(0, 0), "x")) << "not an editable column";
  EXPECT_TRUE(model.setData(model.index(1, 2), "A7"));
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
  EXPECT_EQ(grid.observer(), nullptr);
}

TEST(GridView, TheCurrentRowMovesBothWays) {
  FakeGrid grid("dbgBarCodeItem", {Col("Bed", "床号", 43), Col("CName", "姓名", 0, false)}, Rows());
  GridView view(grid);
  view.resize(300, 200);
  ASSERT_TRUE(testing::ShowActive(view));
  EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(view.columnWidth(0), 43);
  EXPECT_TRUE(view.isColumnHidden(1));
  EXPECT_EQ(view.currentIndex().row(), 0);

  grid.SetCurrentRow(2);
  EXPECT_EQ(view.currentIndex().row(), 2);
  EXPECT_TRUE(view.selectionModel()->isRowSelected(2, {}));

  QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                    view.visualRect(view.model()->index(1, 0)).center());
  EXPECT_EQ(grid.CurrentRow(), 1);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(grid.CurrentRow(), 2);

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
  ASSERT_NE(editor, &view);
  QTest::keyClicks(editor, "B9");
  view.commitPendingEdit();
  EXPECT_EQ(grid.edits, std::vector<std::string>{"1,2=B9"});
  EXPECT_FALSE(view.isEditing());
}

}  // namespace
}  // namespace lis

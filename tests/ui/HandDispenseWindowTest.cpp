// The manual dispense window over a fake view: what it hands to the view
// (rows chosen on screen, check boxes, tab changes, double clicks), what it
// shows afterwards, and how it closes.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <string>
#include <vector>

#include "tests/support/ModalStaff.h"
#include "tests/ui/QtFakes.h"
#include "ui/GridView.h"
#include "ui/HandDispenseWindow.h"
#include "ui/QtDialogs.h"

namespace lis {
namespace {

using testing::Col;
using testing::FakeGrid;
using testing::FakeServices;

using testing::Child;

// Keeps the undispensed items in memory; a dispense takes the current item
// (or every row of its item) off the list, notes "barcode/item>target" and
// unticks cbEquipItem, as the window's logic does. Every other handler is
// noted by name.
class FakeHandDispenseView : public HandDispenseView {
 public:
  explicit FakeHandDispenseView(bool adjust) : adjust_(adjust) {}
  std::string Caption() const override { return "手工分发项目"; }
  int RunUnattended() override { return kButtonCancel; }
  bool AdjustMode() const override { return adjust_; }
  void FormShow() override {
    calls.push_back("FormShow");
    page_ = adjust_ ? kAdjustPage : kDispensePage;
    noDispense.SetRows(rows_);
    equipment.SetRows({{"1", "生化分析仪A", "-"}, {"2", "血细胞分析仪", "-"}});
    items.SetRows({{"完成", "1", "2011", "血常规", "血细胞分析仪"}});
    adjustTargets.SetRows(adjustTargetRows);
  }
  int CurrentPage() const override { return page_; }
  void PageControlChange(int page) override {
    calls.push_back("PageControlChange " + std::to_string(page));
    page_ = page;
  }
  GridModel& NoDispenseGrid() override { return noDispense; }
  GridModel& EquipmentGrid() override { return equipment; }
  GridModel& DispenseItemGrid() override { return items; }
  GridModel& AdjustEquipmentGrid() override { return adjustTargets; }

  bool EquipItemChecked() const override { return equipItem_; }
  void cbEquipItemClick(bool checked) override {
    calls.push_back(std::string("cbEquipItem ") + (checked ? "on" : "off"));
    equipItem_ = checked;
  }
  bool EquipItem1Checked() const override { return equipItem1_; }
  void cbEquipItem1Click(bool checked) override {
    calls.push_back(std::string("cbEquipItem1 ") + (checked ? "on" : "off"));
    equipItem1_ = checked;
  }
  bool SameItemChecked() const override { return sameItem_; }
  void cbSameItemClick(bool checked) override { sameItem_ = checked; }

  void btnDispenseClick() override {
    const int row = noDispense.CurrentRow();
    const int target = equipment.CurrentRow();
    if (row < 0 || target < 0) return;
    const std::string item = rows_[static_cast<size_t>(row)][2];
    std::vector<std::vector<std::string>> left;
    for (size_t i = 0; i < rows_.size(); ++i) {
      const bool taken = sameItem_ ? rows_[i][2] == item : static_cast<int>(i) == row;
      if (taken)
        dispensed.push_back(rows_[i][1] + "/" + rows_[i][2] + ">" + equipment.Cell(target, 1));
      else
        left.push_back(rows_[i]);
    }
    rows_ = left;
    noDispense.SetRows(rows_);
    equipItem_ = false;
    if (rows_.empty() && !adjust_) mustClose_ = true;
  }
  bool EquipAdjustEnabled() const override { return adjustTargets.RowCount() > 0; }
  void btnEquipAdjustClick() override { calls.push_back("btnEquipAdjust"); }
  void bbwritesectinClick() override { calls.push_back("bbwritesectin"); }
  void dbgNoDispenseDblClick() override {
    calls.push_back("dbgNoDispenseDblClick " + noDispense.Cell(noDispense.CurrentRow(), 1));
  }
  void dbgDispenseItemDblClick() override { calls.push_back("dbgDispenseItemDblClick"); }
  void btnCloseClick() override {
    calls.push_back("btnClose");
    mustClose_ = true;
  }
  bool MustClose() const override { return mustClose_; }

  std::vector<std::string> calls;
  std::vector<std::string> dispensed;
  std::vector<std::vector<std::string>> adjustTargetRows{{"1", "生化分析仪A", "-"}};
  FakeGrid noDispense{"dbgNoDispense",
                      {Col("SerialOrder", "序号", 40), Col("SerialNo", "条码号", 100),
                       Col("CName", "项目名称", 100)},
                      {}};
  FakeGrid equipment{
      "dbgEquipment",
      {Col("DispenseOrder", "次序", 36), Col("CName", "仪器", 70), Col("SectionCname", "小组", 70)},
      {}};
  FakeGrid items{
      "dbgDispenseItem",
      {Col("autowrite", "状态"), Col("SerialOrder", "序号", 40), Col("SerialNo", "条码号", 100),
       Col("ItemName", "分发项目", 100), Col("EquipName", "分发仪器", 100)},
      {}};
  FakeGrid adjustTargets{
      "DBGrid", {Col("DispenseOrder", "次序", 36), Col("CName", "仪器", 70)}, {}};

 private:
  bool adjust_;
  int page_ = kDispensePage;
  bool equipItem_ = true;
  bool equipItem1_ = true;
  bool sameItem_ = false;
  bool mustClose_ = false;
  std::vector<std::vector<std::string>> rows_{
      {"1", "2011", "红细胞计数"}, {"1", "2012", "血常规"}, {"2", "2013", "红细胞计数"}};
};

QPoint CellCentre(ui::GridView* grid, int row) {
  return grid->visualRect(grid->model()->index(row, 1)).center();
}

void ChooseRow(ui::GridView* grid, int row) {
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(grid, row));
}

void DoubleClickRow(ui::GridView* grid, int row) {
  ChooseRow(grid, row);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(grid, row));
}

// A click on the box itself: a check box laid out wide takes clicks on its
// indicator and text only.
void ClickBox(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

class HandDispenseWindowTest : public ::testing::Test {
 protected:
  HandDispenseWindowTest() {
    auto fallback = std::make_unique<testing::FallbackDialogs>();
    fallback_ = fallback.get();
    dialogs_ = std::make_unique<ui::QtDialogs>(std::move(fallback), services_);
  }

  FakeServices services_;
  testing::FallbackDialogs* fallback_;
  std::unique_ptr<ui::QtDialogs> dialogs_;
};

// Run mode: the rows and targets chosen on screen are the ones dispensed,
// "所有相同项目" reaches the view, the unticked check box shows, and the
// window closes by itself after the last item, through the route.
TEST_F(HandDispenseWindowTest, RunModeClosesByItselfOnceTheLastItemIsDispensed) {
  FakeHandDispenseView view(false);
  bool stillOpen = false;
  bool tickedAtStart = false, tickedAfter = true;
  std::string tabs;
  testing::WhenModal<ui::HandDispenseWindow>([&](ui::HandDispenseWindow* window) {
    EXPECT_EQ(window->objectName().toStdString(), "frmHandDispenseItem");
    EXPECT_EQ(window->windowTitle().toStdString(), "手工分发项目");
    EXPECT_EQ(window->size(), QSize(842, 590));
    QTabWidget* pages = window->pages();
    for (int i = 0; i < pages->count(); ++i)
      if (pages->isTabVisible(i)) tabs += pages->tabText(i).toStdString() + ";";
    EXPECT_EQ(pages->currentIndex(), HandDispenseView::kDispensePage);
    auto* items = Child<ui::GridView>(*window, "dbgNoDispense");
    auto* targets = Child<ui::GridView>(*window, "dbgEquipment");
    auto* equipItem = Child<QCheckBox>(*window, "cbEquipItem");
    auto* dispense = Child<QPushButton>(*window, "btnDispense");
    EXPECT_EQ(dispense->text().toStdString(), "分发");
    tickedAtStart = equipItem->isChecked();

    // The second row on the second target.
    ChooseRow(items, 1);
    ChooseRow(targets, 1);
    dispense->click();
    tickedAfter = equipItem->isChecked();
    EXPECT_EQ(items->model()->rowCount(), 2);
    // Both rows of the first row's item on the first target, at once.
    ChooseRow(items, 0);
    ChooseRow(targets, 0);
    ClickBox(Child<QCheckBox>(*window, "cbSameItem"));
    dispense->click();
    stillOpen = window->isVisible();
  });
  EXPECT_EQ(dialogs_->ShowModalWindow(view), kButtonOk);
  EXPECT_FALSE(stillOpen) << "closed by the dispense of the last item";
  EXPECT_TRUE(tickedAtStart);
  EXPECT_FALSE(tickedAfter) << "the window shows what the view left";
  EXPECT_EQ(tabs, "未分发项目分发;分发调整;");
  EXPECT_EQ(view.dispensed,
            (std::vector<std::string>{"2012/血常规>血细胞分析仪", "2011/红细胞计数>生化分析仪A",
                                      "2013/红细胞计数>生化分析仪A"}));
  EXPECT_EQ(view.calls, std::vector<std::string>{"FormShow"});
  EXPECT_EQ(fallback_->windows, 0);
}

// Adjustment mode: only page 1 is offered, and every control of it reaches
// its handler; the adjustment button follows the rows of the target list.
TEST_F(HandDispenseWindowTest, AdjustModeOffersPageOneAndHandsEveryControlToTheView) {
  FakeHandDispenseView view(true);
  ui::HandDispenseWindow window(view, services_);
  ASSERT_TRUE(testing::ShowActive(window));
  QTabWidget* pages = window.pages();
  EXPECT_FALSE(pages->isTabVisible(HandDispenseView::kDispensePage));
  EXPECT_EQ(pages->currentIndex(), HandDispenseView::kAdjustPage);
  auto* adjust = Child<QPushButton>(window, "btnEquipAdjust");
  auto* equipItem1 = Child<QCheckBox>(window, "cbEquipItem1");
  EXPECT_TRUE(adjust->isEnabled());
  EXPECT_TRUE(equipItem1->isChecked());

  ClickBox(equipItem1);
  adjust->click();
  Child<QPushButton>(window, "bbwritesectin")->click();
  auto* items = Child<ui::GridView>(window, "dbgDispenseItem");
  DoubleClickRow(items, 0);
  view.adjustTargets.SetRows({});
  EXPECT_FALSE(adjust->isEnabled()) << "no target to move to";
  EXPECT_TRUE(window.isVisible());
  Child<QPushButton>(window, "BitBtn1")->click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(view.calls,
            (std::vector<std::string>{"FormShow", "cbEquipItem1 off", "btnEquipAdjust",
                                      "bbwritesectin", "dbgDispenseItemDblClick", "btnClose"}));
}

// Run mode: tab changes by staff reach the view (not the window's own choice
// of the first page); a double click renumbers the row clicked; "关 闭" closes.
TEST_F(HandDispenseWindowTest, RunModeHandsTabChangesAndDoubleClicksToTheView) {
  FakeHandDispenseView view(false);
  ui::HandDispenseWindow window(view, services_);
  ASSERT_TRUE(testing::ShowActive(window));
  QTabWidget* pages = window.pages();
  EXPECT_TRUE(pages->isTabVisible(HandDispenseView::kDispensePage));
  pages->setCurrentIndex(HandDispenseView::kAdjustPage);
  pages->setCurrentIndex(HandDispenseView::kDispensePage);
  auto* items = Child<ui::GridView>(window, "dbgNoDispense");
  DoubleClickRow(items, 2);
  ClickBox(Child<QCheckBox>(window, "cbEquipItem"));
  Child<QPushButton>(window, "btnClose")->click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(view.calls, (std::vector<std::string>{
                            "FormShow", "PageControlChange 1", "PageControlChange 0",
                            "dbgNoDispenseDblClick 2013", "cbEquipItem off", "btnClose"}));
  EXPECT_TRUE(view.dispensed.empty());
}

}  // namespace
}  // namespace lis

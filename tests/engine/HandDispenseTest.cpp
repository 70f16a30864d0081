// The manual dispense window: placing the run's undispensed items by hand
// (one item, or every listed row of it), closing once nothing is left, the
// target lists of the node's dispense type, and on the adjustment page the
// instrument move, the renumbering through the ordering-number dialog and
// the laboratory write.

#include <gmock/gmock.h>

#include <functional>

#include "EngineFixture.h"
#include "common/TextUtils.h"
#include "engine/DispenseRun.h"
#include "engine/HandDispenseDialog.h"
#include "engine/SerialNoOrderDialog.h"
#include "engine/WorkState.h"

namespace lis::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// One column of every row of a grid, joined by "|".
std::string Column(const GridModel& grid, const std::string& field) {
  int column = -1;
  for (int c = 0; c < grid.ColumnCount(); ++c)
    if (grid.Column(c).field == field) column = c;
  std::string out;
  for (int r = 0; r < grid.RowCount(); ++r) out += (r ? "|" : "") + grid.Cell(r, column);
  return out;
}

std::string Titles(const GridModel& grid) {
  std::string out;
  for (int c = 0; c < grid.ColumnCount(); ++c) out += (c ? "|" : "") + grid.Column(c).title;
  return out;
}

// The row of `grid` whose `field` shows `text`; -1 when none does.
int RowOf(const GridModel& grid, const std::string& field, const std::string& text) {
  for (int c = 0; c < grid.ColumnCount(); ++c)
    if (grid.Column(c).field == field)
      for (int r = 0; r < grid.RowCount(); ++r)
        if (grid.Cell(r, c) == text) return r;
  return -1;
}

// Staff in front of the screen: questions are answered Yes, and a window
// is handed to `staff`, whose answer is the window's result.
class StaffDialogs : public Dialogs {
 public:
  using Staff = std::function<int(ModalWindowLogic&)>;
  StaffDialogs(std::vector<RecordingDialogs::Shown>& shown, Staff staff)
      : shown_(shown), staff_(std::move(staff)) {}
  int ShowMessage(const MessageBoxRequest& request) override {
    shown_.push_back({request.caption, request.text});
    return request.buttons == MessageButtons::Ok ? kButtonOk : kButtonYes;
  }
  int ShowModalWindow(ModalWindowLogic& window) override {
    shown_.push_back({window.Caption(), "(window)"});
    return staff_ ? staff_(window) : kButtonCancel;
  }

 private:
  std::vector<RecordingDialogs::Shown>& shown_;
  Staff staff_;
};

class HandDispense : public EngineTest {
 protected:
  // Dispenses `serials` in one run; the manual window, opened through the
  // route, is shown and handed to `staff`.
  std::int32_t DispenseWithStaff(const std::string& serials,
                                 const std::function<void(TfrmHandDispenseItem&)>& staff) {
    InstallDialogs(std::make_unique<StaffDialogs>(shown_, [&](ModalWindowLogic& window) -> int {
      auto* hand = dynamic_cast<TfrmHandDispenseItem*>(&window);
      if (!hand) return window.RunUnattended();  // the dialogs it opens: confirmed
      EXPECT_EQ(hand->Kind(), WindowKind::HandDispense);
      EXPECT_FALSE(hand->AdjustMode());
      hand->FormShow();
      staff(*hand);
      return kButtonCancel;
    }));
    const std::int32_t status = DispenseSamples(serials);
    InstallDialogs(std::make_unique<RecordingDialogs>(shown_, answer_));
    return status;
  }

  // 2001 and 2002 have 血常规 (104) placed by the run and leave 血沉 (19, no
  // candidate for outpatients) undispensed, 2001 also 痰培养 (18, whose only
  // target takes other sample types).
  void AddUndispensed() {
    AddRequest("2001", {19, 18, 104});
    AddRequest("2002", {19, 104});
  }

  // The run of 2001 leaves its two items to staff, who close the window; the
  // run's item table then gets 2002's 血沉 too, as a run of both barcodes
  // would have it.
  void LeaveThreeItemsOfTwoBarcodes() {
    AddUndispensed();
    ASSERT_EQ(Dispense("2002"), kDispenseDone);
    ASSERT_EQ(Dispense("2001"), kDispenseDone);
    DataSet& items = DispenseWorkState().ItemWorkTable;
    items.SetFiltered(false);
    ASSERT_TRUE(items.Locate("ItemNo", {Variant(19)}));
    std::vector<Variant> row;
    for (int f = 0; f < items.FieldCount(); ++f) row.push_back(items.Fields(f).Value());
    row[static_cast<std::size_t>(items.FieldIndex("SerialNo"))] = Variant("2002");
    items.AppendRecord(row);
  }

  // Chooses the target named `name` in the full target list of page 0.
  static void ChooseTarget(TfrmHandDispenseItem& window, const std::string& name) {
    window.cbEquipItemClick(false);
    const int row = RowOf(window.EquipmentGrid(), "CName", name);
    ASSERT_GE(row, 0) << name;
    window.EquipmentGrid().SetCurrentRow(row);
  }

  // The item rows of a barcode: "ItemNo>EquipNo:SerialOrder/sampleno".
  std::vector<std::string> Results(const std::string& serial) {
    return Rows(
        "select cast(a.ItemNo as varchar(10)) + '>' + cast(b.EquipNo as varchar(10)) + ':' + "
        "isnull(a.SerialOrder, 'NULL') + '/' + b.sampleno from DispenseItemResult a join "
        "DispenseEquipResult b on a.TempOrder = b.TempOrder where a.SerialNo = " +
        QuotedSql(serial) + " order by a.ItemNo");
  }
  std::string ItemFlags(const std::string& serial) {
    std::string out;
    for (const std::string& row :
         Rows("select cast(ItemNo as varchar(10)) + '=' + cast(isnull(ItemDispenseFlag, 0) as "
              "varchar(10)) from NRequestItem where SerialNo = " +
              QuotedSql(serial) + " order by ItemNo"))
      out += (out.empty() ? "" : " ") + row;
    return out;
  }
};

TEST_F(HandDispense, PlacingOneItemOrEveryEqualItem) {
  // legend: "所有相同项目" ticked; the rows left on page 0 (barcodes, then names); the results
  // InsertDispenseResult wrote for 2001 and 2002 ("ItemNo>EquipNo:SerialOrder/sampleno")
  struct Case {
    bool sameItem;
    const char* left;
    std::vector<std::string> results2001;
    std::vector<std::string> results2002;
  } cases[] = {
      {false, "2001|2002 痰培养|血沉", {"19>-3:1/1", "104>4:X3/X3"}, {"104>4:X2/X2"}},
      {true, "2001 痰培养", {"19>-3:1/1", "104>4:X3/X3"}, {"19>-3:2/2", "104>4:X2/X2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sameItem ? "every equal item" : "one item");
    LeaveThreeItemsOfTwoBarcodes();
    TfrmHandDispenseItem window(false, "'2001','2002'");
    window.FormShow();
    EXPECT_EQ(window.CurrentPage(), HandDispenseView::kDispensePage);
    GridModel& items = window.NoDispenseGrid();
    EXPECT_EQ(Column(items, "SerialNo") + " " + Column(items, "CName"),
              "2001|2001|2002 痰培养|血沉|血沉");
    window.cbSameItemClick(c.sameItem);
    ChooseTarget(window, "手工-临检组");
    items.SetCurrentRow(RowOf(items, "CName", "血沉"));
    window.btnDispenseClick();
    EXPECT_EQ(Column(items, "SerialNo") + " " + Column(items, "CName"), c.left);
    EXPECT_EQ(Results("2001"), c.results2001);
    EXPECT_EQ(Results("2002"), c.results2002);
    EXPECT_EQ(ItemFlags("2001"), "18=0 19=1 104=1");
    EXPECT_EQ(ItemFlags("2002"), c.sameItem ? "19=1 104=1" : "19=0 104=1");
    // After a dispense the full target list shows.
    EXPECT_FALSE(window.EquipItemChecked());
    EXPECT_EQ(window.EquipmentGrid().RowCount(), 9);
    EXPECT_FALSE(window.MustClose());
    Exec("delete from DispenseItemResult");
    Exec("delete from DispenseEquipResult");
    Exec("delete from NRequestItem where SerialNo in ('2001', '2002')");
    Exec("delete from NRequestForm where SerialNo in ('2001', '2002')");
  }
}

TEST_F(HandDispense, TheRunWindowClosesAfterTheLastItemAndNeverPlacesAlone) {
  AddUndispensed();
  std::vector<bool> closed;
  EXPECT_EQ(
      DispenseWithStaff("'2001'",
                        [&](TfrmHandDispenseItem& window) {
                          ChooseTarget(window, "血细胞分析仪");
                          while (window.NoDispenseGrid().RowCount() > 0 && closed.size() < 5) {
                            window.NoDispenseGrid().SetCurrentRow(0);
                            window.btnDispenseClick();
                            closed.push_back(window.MustClose());
                            ChooseTarget(window, "血细胞分析仪");
                          }
                        }),
      kDispenseDone);
  EXPECT_THAT(closed, ElementsAre(false, true));
  EXPECT_EQ(ItemFlags("2001"), "18=1 19=1 104=1");
  // The run goes on with what the window placed.
  EXPECT_EQ(One("select DispenseFlag from NRequestForm where SerialNo = '2001'"), "1");
  // Nobody there: the window is loaded and ends with Cancel; nothing is placed.
  AddRequest("2003", {19, 104});
  std::vector<std::string> log;
  InstallDialogs(std::make_unique<NonInteractiveDialogs>(
      [&](const std::string& line) { log.push_back(line); }, true));
  EXPECT_EQ(Dispense("2003"), kDispenseDone);
  EXPECT_THAT(log, ::testing::Contains(HasSubstr("[手工分发项目] window run unattended")));
  EXPECT_THAT(Results("2003"), ElementsAre("104>4:X3/X3"));
  EXPECT_EQ(ItemFlags("2003"), "19=0 104=1");
}

// Dispensed results of several items, for the adjustment page: 1001 肝功能 and 肾功能 on
// 生化分析仪A, 1003 葡萄糖 on 急诊生化仪 and 肝功能 on 生化分析仪A, 1005 血沉 on the
// manual bench of 临检组 and 血常规 on 血细胞分析仪; 1002 another patient on 生化分析仪A.
class HandAdjust : public HandDispense {
 protected:
  void SetUp() override {
    HandDispense::SetUp();
    for (const char* serial : {"1001", "1002", "1003", "1005"})
      ASSERT_EQ(Dispense(serial), kDispenseDone) << serial;
    shown_.clear();
  }
};

TEST_F(HandAdjust, TheTargetListsHoldOnlyTheNodesDispenseType) {
  TfrmHandDispenseItem window(true, "'1001','1003','1005'");
  window.FormShow();
  EXPECT_EQ(window.CurrentPage(), HandDispenseView::kAdjustPage);
  GridModel& results = window.DispenseItemGrid();
  GridModel& targets = window.AdjustEquipmentGrid();
  // legend: the item of the current result; the targets offered with the filter ticked
  const struct {
    const char* item;
    const char* targets;
  } cases[] = {
      {"葡萄糖", "生化分析仪A|生化分析仪B|急诊生化仪"},  // type 2 has 急诊生化仪 too
      {"肝功能", "生化分析仪A|急诊生化仪"},
      {"血常规", "血细胞分析仪"},  // type 2 has 血细胞分析仪 too
      {"血沉", ""},                // no target performs it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const int row = RowOf(results, "ItemName", c.item);
    ASSERT_GE(row, 0);
    results.SetCurrentRow(row);
    EXPECT_EQ(Column(targets, "CName"), c.targets);
    EXPECT_EQ(window.EquipAdjustEnabled(), c.targets[0] != '\0');
  }
  const char* all =
      "生化分析仪A|生化分析仪B|免疫分析仪|血细胞分析仪|尿液分析仪|血培养仪|急诊生化仪|手工-"
      "临检组|手工-微生物组";
  window.cbEquipItem1Click(false);
  EXPECT_EQ(Column(targets, "CName"), all);
  EXPECT_EQ(Column(targets, "DispenseOrder"), "1|2|3|4|5|6|7|8|9");
  // The first page lists the same targets (of no run here, so it lists none).
  window.PageControlChange(HandDispenseView::kDispensePage);
  EXPECT_EQ(window.CurrentPage(), HandDispenseView::kAdjustPage);
}

TEST_F(HandAdjust, TheAdjustmentPageLists) {
  Exec("update DispenseEquipResult set autowritestatus = 0 where EquipNo = -3");
  TfrmHandDispenseItem window(true, "'1005'");
  EXPECT_EQ(window.Caption(), "手工分发项目");
  EXPECT_TRUE(window.AdjustMode());
  window.FormShow();
  GridModel& results = window.DispenseItemGrid();
  EXPECT_EQ(results.Name(), "dbgDispenseItem");
  EXPECT_EQ(Titles(results), "状态|序号|条码号|分发项目|分发仪器");
  EXPECT_EQ(Column(results, "autowrite"), "完成|等待提取");
  EXPECT_EQ(Column(results, "SerialOrder"), "1|X2");
  EXPECT_EQ(Column(results, "SerialNo"), "1005|1005");
  EXPECT_EQ(Column(results, "ItemName"), "血沉|血常规");
  EXPECT_EQ(Column(results, "EquipName"), "手工-临检组|血细胞分析仪");
  GridModel& targets = window.AdjustEquipmentGrid();
  EXPECT_EQ(targets.Name(), "DBGrid");
  EXPECT_EQ(Titles(targets),
            "次序|仪器|小组|样本号规则|时间>=|时间<=|就诊类型|检验类型|样本类型|重分次序|备注");
  window.cbEquipItem1Click(false);
  const int bench = RowOf(targets, "CName", "手工-临检组");
  ASSERT_GE(bench, 0);
  EXPECT_EQ(targets.Cell(bench, 2), "临检组");
  EXPECT_EQ(targets.Cell(bench, 4), "00:00:00");
  EXPECT_EQ(targets.Cell(bench, 5), "23:59:59");
  EXPECT_EQ(Titles(window.NoDispenseGrid()), "序号|条码号|项目名称");
  EXPECT_EQ(window.NoDispenseGrid().RowCount(), 0);
  // A list that is no barcode literal shows nothing and says why.
  TfrmHandDispenseItem bad(true, "1005) or (1=1");
  bad.FormShow();
  EXPECT_EQ(bad.DispenseItemGrid().RowCount(), 0);
  EXPECT_THAT(RunLog(), HasSubstr("条码不是SQL字符串列表，不显示分发结果：1005) or (1=1"));
}

TEST_F(HandAdjust, TheInstrumentMoveTakesOnlyThisWindowsBarcodes) {
  ASSERT_THAT(Results("1002"),
              ElementsAre("102>1:A202403050002/A202403050002", "103>2:B0001/B0001"));
  TfrmHandDispenseItem window(true, "'1001','1003'");
  window.FormShow();
  GridModel& results = window.DispenseItemGrid();
  results.SetCurrentRow(RowOf(results, "ItemName", "肾功能"));  // 1001 on 生化分析仪A
  window.cbEquipItem1Click(false);
  GridModel& targets = window.AdjustEquipmentGrid();
  targets.SetCurrentRow(RowOf(targets, "CName", "生化分析仪B"));
  window.btnEquipAdjustClick();
  // Both items of 1001 share the result row on 生化分析仪A: it moves, keeping its number.
  EXPECT_THAT(Results("1001"), ElementsAre("101>2:A202403050001/A202403050001",
                                           "102>2:A202403050001/A202403050001"));
  // 1003's results are on 急诊生化仪: untouched.
  EXPECT_THAT(Results("1003"), ElementsAre("4>7:J1-1/J1-1", "101>7:J1-1/J1-1"));
  // Another patient's result on the same instrument stays.
  EXPECT_THAT(Results("1002"),
              ElementsAre("102>1:A202403050002/A202403050002", "103>2:B0001/B0001"));
  // The list is loaded again and stays on its row.
  EXPECT_THAT(Column(results, "EquipName"), Not(HasSubstr("生化分析仪A")));
  EXPECT_EQ(results.Cell(results.CurrentRow(), 2), "1001");
  EXPECT_EQ(results.Cell(results.CurrentRow(), 4), "生化分析仪B");
}

TEST_F(HandAdjust, RenumberingEveryItemRowOfTheBarcode) {
  Exec("update DispenseItemResult set SerialOrder = '9' where SerialNo = '1001'");
  const std::vector<std::string> other = Results("1001");
  // legend: what staff confirm in the ordering-number dialog; the orders of 1005 afterwards
  const struct {
    const char* answer;
    std::vector<std::string> results1005;
    const char* listed;
  } cases[] = {
      {"-1", {"19>-3:1/1", "104>4:X2/X2"}, "1|9|9|X2"},    // the no-change mark
      {"12", {"19>-3:12/1", "104>4:12/X2"}, "12|12|9|9"},  // "12" sorts before "9" as text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    std::vector<std::string> asked;
    WindowFactory engine =
        InstallWindowFactory(WindowKind::SerialNoOrder, [&](const WindowRequest& request) {
          asked.push_back(request.serialNo + " " + request.serialNoOrder);
          // Staff type the answer and confirm.
          auto dialog = std::make_unique<TfrmSerialNoOrder>(request.serialNo, request.serialNoOrder,
                                                            request.serialNoOrderOut);
          dialog->edtSerialNoOrderChange(c.answer);
          return dialog;
        });
    TfrmHandDispenseItem window(true, "'1001','1005'");
    window.FormShow();
    GridModel& results = window.DispenseItemGrid();
    results.SetCurrentRow(RowOf(results, "ItemName", "血常规"));
    window.dbgDispenseItemDblClick();
    InstallWindowFactory(WindowKind::SerialNoOrder, std::move(engine));
    EXPECT_THAT(asked, ElementsAre("1005 X2"));
    EXPECT_EQ(Results("1005"), c.results1005);
    EXPECT_EQ(Results("1001"), other);
    EXPECT_EQ(Column(results, "SerialOrder"), c.listed);
  }
}

TEST_F(HandDispense, RenumberingOnTheFirstPageKeepsOnlyUndispensedRows) {
  AddUndispensed();
  std::string listed;
  EXPECT_EQ(DispenseWithStaff("'2001'",
                              [&](TfrmHandDispenseItem& window) {
                                WindowFactory engine = InstallWindowFactory(
                                    WindowKind::SerialNoOrder, [](const WindowRequest& request) {
                                      *request.serialNoOrderOut = "7";
                                      return std::make_unique<TfrmSerialNoOrder>(
                                          request.serialNo, "7", request.serialNoOrderOut);
                                    });
                                GridModel& items = window.NoDispenseGrid();
                                ChooseTarget(window, "手工-临检组");
                                items.SetCurrentRow(RowOf(items, "CName", "血沉"));
                                window.btnDispenseClick();
                                items.SetCurrentRow(RowOf(items, "SerialNo", "2001"));
                                window.dbgNoDispenseDblClick();
                                InstallWindowFactory(WindowKind::SerialNoOrder, std::move(engine));
                                listed = Column(items, "SerialOrder") + " " +
                                         Column(items, "SerialNo") + " " + Column(items, "CName");
                              }),
            kDispenseDone);
  // 2001's placed 血沉 stays off the list; its other row took the new number and sorts first.
  EXPECT_EQ(listed, "7 2001 痰培养");
  EXPECT_THAT(Results("2001"), ElementsAre("19>-3:7/1", "104>4:7/X2"));
}

TEST_F(HandAdjust, WritingTheCurrentBarcodeIntoTheLaboratory) {
  Exec("update DispenseEquipResult set autowritestatus = 1");
  TfrmHandDispenseItem window(true, "'1001','1005'");
  window.FormShow();
  GridModel& results = window.DispenseItemGrid();
  results.SetCurrentRow(RowOf(results, "ItemName", "肝功能"));
  window.bbwritesectinClick();
  EXPECT_THAT(Rows("select cast(SectionNo as varchar(10)) + ':' + SampleNo from RequestForm "
                   "order by SerialNo, SampleNo"),
              ElementsAre("1:A202403050001"));
  // The list is loaded again: 1001's results are done, 1005's still wait.
  EXPECT_EQ(Column(results, "autowrite"), "等待提取|完成|完成|等待提取");
  EXPECT_EQ(Column(results, "SerialNo"), "1005|1001|1001|1005");
}

}  // namespace
}  // namespace lis::test

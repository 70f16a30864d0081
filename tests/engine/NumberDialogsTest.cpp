// The dialogs that correct the numbers a dispense gave: the sample-number
// dialog (its duplicate check, its change, the laboratory write after it and
// what a failed change leaves), the ordering-number dialog, the instrument-
// position dialog, the cancel dialog's grids, and how the engine's windows
// are reached through the window route.

#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "common/TextUtils.h"
#include "engine/DispenseCancelDialog.h"
#include "engine/DispenseRun.h"
#include "engine/EngineWindows.h"
#include "engine/SerialNoOrderDialog.h"
#include "engine/SetEquipSampleNoDialog.h"
#include "engine/SetSampleNoDialog.h"
#include "engine/WriteToLab.h"

namespace lis::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// All cells of a grid, row by row, the visible columns joined by "|".
std::vector<std::string> Cells(const GridModel& grid) {
  std::vector<std::string> rows;
  for (int r = 0; r < grid.RowCount(); ++r) {
    std::string line;
    for (int c = 0; c < grid.ColumnCount(); ++c)
      if (grid.Column(c).visible) line += (line.empty() ? "" : "|") + grid.Cell(r, c);
    rows.push_back(line);
  }
  return rows;
}

// The visible column titles of a grid, in order.
std::string Titles(const GridModel& grid) {
  std::string out;
  for (int c = 0; c < grid.ColumnCount(); ++c)
    if (grid.Column(c).visible) out += (out.empty() ? "" : "|") + grid.Column(c).title;
  return out;
}

int ColumnOf(const GridModel& grid, const std::string& field) {
  for (int c = 0; c < grid.ColumnCount(); ++c)
    if (grid.Column(c).field == field) return c;
  return -1;
}

class NumberDialogs : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // 1001: 肝功能 (101) and 肾功能 (102) on 生化分析仪A; 1005: 血沉 (19) on the manual
    // bench of 临检组, 血常规 (104) on 血细胞分析仪.
    ASSERT_EQ(Dispense("1001"), kDispenseDone);
    ASSERT_EQ(Dispense("1005"), kDispenseDone);
    shown_.clear();
  }

  // The item rows of a barcode: "ItemNo>EquipNo:SerialOrder/sampleno".
  std::vector<std::string> Numbers(const std::string& serial) {
    return Rows(
        "select cast(a.ItemNo as varchar(10)) + '>' + cast(b.EquipNo as varchar(10)) + ':' + "
        "isnull(a.SerialOrder, 'NULL') + '/' + b.sampleno from DispenseItemResult a join "
        "DispenseEquipResult b on a.TempOrder = b.TempOrder where a.SerialNo = " +
        QuotedSql(serial) + " order by a.ItemNo");
  }
  // The laboratory's request rows of a barcode: "SectionNo:SampleNo".
  std::vector<std::string> LabRows(const std::string& serial) {
    return Rows(
        "select cast(SectionNo as varchar(10)) + ':' + SampleNo from RequestForm where "
        "SerialNo = " +
        QuotedSql(serial) + " order by SampleNo");
  }
  // A laboratory sample of another specimen.
  void AddLabSample(const std::string& table, int section, const std::string& sampleNo,
                    const std::string& day) {
    Exec("insert into " + table +
         " (ReceiveDate, SectionNo, TestTypeNo, SampleNo, SerialNo) values (" + QuotedSql(day) +
         ", " + std::to_string(section) + ", 1, " + QuotedSql(sampleNo) + ", '8888')");
  }

  Tfrmsetsampleno OnAnalyserA(int item = 101) {
    return Tfrmsetsampleno("1001", item, "生化分析仪A", 1, "2024-03-05 09:00:00");
  }
};

TEST_F(NumberDialogs, TheSampleNumberDialogShowsTheResultAndItsLaboratoryResults) {
  ASSERT_THAT(Numbers("1001"), ElementsAre("101>1:A202403050001/A202403050001",
                                           "102>1:A202403050001/A202403050001"));
  WriteDispenseToLab("'1001'", true);
  Exec("update RequestItem set OriginalDesc = '偏高' where ItemNo = 1");
  Tfrmsetsampleno dialog = OnAnalyserA();
  EXPECT_EQ(dialog.Caption(), "样本号修改");
  dialog.FormShow();
  EXPECT_EQ(dialog.OldSampleNo(), "A202403050001");
  EXPECT_EQ(Titles(dialog.DispenseItemGrid()), "状态|分发项目|分发仪器|样本号");
  EXPECT_THAT(Cells(dialog.DispenseItemGrid()),
              ElementsAre("完成|肝功能|生化分析仪A|A202403050001"));
  // The names come from the data module's lists: section, requested item, item.
  EXPECT_EQ(Titles(dialog.ReqstResultGrid()), "检验小组|医嘱项目名称|检验项目|检验结果");
  EXPECT_THAT(Cells(dialog.ReqstResultGrid()),
              ElementsAre("生化组|肝功能|谷丙转氨酶|偏高", "生化组|肝功能|谷草转氨酶|",
                          "生化组|肝功能|总胆红素|"));
}

TEST_F(NumberDialogs, TheSampleNumberCheck) {
  AddLabSample("RequestForm", 1, "A202403050077", "2024-03-05");
  AddLabSample("ReportForm", 1, "A202403050078", "2024-03-05");
  AddLabSample("RequestForm", 1, "A202403050079", "2024-03-04");
  AddLabSample("RequestForm", 2, "A202403050080", "2024-03-05");
  AddLabSample("RequestForm", 3, "7", "2024-03-05");
  ASSERT_THAT(Numbers("1005"), ElementsAre("19>-3:1/1", "104>4:X2/X2"));
  // Results of another specimen on the manual bench of 临检组, today and yesterday.
  Exec(
      "insert into DispenseEquipResult (TempOrder, EquipNo, sampleno, DispenseTime) values "
      "(900, -3, '9', '2024-03-05 07:00:00.000'), (901, -3, '10', '2024-03-04 07:00:00.000')");
  Exec(
      "insert into DispenseItemResult (TempOrder, SerialOrder, SerialNo, ItemNo) values "
      "(900, '9', '8888', 19), (901, '10', '8888', 19)");
  const char* taken = "[提示信息] 样本号已经分配，请重新分配！";
  // legend: target (0: 生化分析仪A for 1001, else 1005's manual bench), new number, accepted,
  // message shown (empty: none)
  struct Case {
    int target;
    const char* number;
    bool accepted;
    const char* shown;
  } cases[] = {
      {0, "A202403050001", false, taken},  // unchanged: the sample's own result holds it
      {0, "A202403050077", false, taken},  // another sample of the section, the same day
      {0, "A202403050078", false, taken},  // ... reported already
      {0, "A202403050079", true, ""},      // another day
      {0, "A202403050080", true, ""},      // another section
      {0, "A'90", true, ""},               // a quote is stored as typed
      // An empty number is taken; the laboratory then refuses to write the sample.
      {0, "", true, "[一般错误] 小组保存调用失败！Error:样本号不能为空"},
      {-3, "1", false, taken},  // the bench's own number
      {-3, "9", false, taken},  // another specimen's on the bench, the same day
      {-3, "10", true, ""},     // ... another day
      {-3, "7", true, ""},      // a bench has no section of its own in the laboratory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number) + " on " + std::to_string(c.target));
    shown_.clear();
    Tfrmsetsampleno dialog =
        c.target == 0 ? OnAnalyserA()
                      : Tfrmsetsampleno("1005", 19, "手工-临检组", -3, "2024-03-05 09:00:00");
    dialog.FormShow();
    const std::string serial = c.target == 0 ? "1001" : "1005";
    const std::vector<std::string> before = Numbers(serial);
    EXPECT_EQ(dialog.btnOKClick(c.number), c.accepted);
    EXPECT_EQ(Shown(), c.shown[0] ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
    if (c.accepted)
      EXPECT_EQ(One("select b.sampleno from DispenseItemResult a join DispenseEquipResult b on "
                    "a.TempOrder = b.TempOrder where a.SerialNo = " +
                    QuotedSql(serial) + " and b.EquipNo = " + (c.target == 0 ? "1" : "-3")),
                c.number);
    else
      EXPECT_EQ(Numbers(serial), before);
  }
}

TEST_F(NumberDialogs, AChangeMovesOnlyTheOldNumberAndWritesTheLaboratory) {
  // 肾功能 was given an ordering number of its own on the manual dispense window.
  Exec("update DispenseItemResult set SerialOrder = '12' where SerialNo = '1001' and ItemNo = 102");
  ASSERT_EQ(Dispense("1002"), kDispenseDone);
  const std::vector<std::string> other = Numbers("1002");
  ASSERT_THAT(LabRows("1001"), IsEmpty());
  Tfrmsetsampleno dialog = OnAnalyserA();
  dialog.FormShow();
  EXPECT_TRUE(dialog.btnOKClick("A202403050009"));
  EXPECT_THAT(Numbers("1001"),
              ElementsAre("101>1:A202403050009/A202403050009", "102>1:12/A202403050009"));
  EXPECT_EQ(Numbers("1002"), other);
  // Written into the laboratory under the new number, every item (force).
  EXPECT_THAT(LabRows("1001"), ElementsAre("1:A202403050009"));
  EXPECT_EQ(One("select count(*) from RequestItem where SampleNo = 'A202403050009'"), "6");
  EXPECT_EQ(One("select autowritestatus from DispenseEquipResult where sampleno = "
                "'A202403050009'"),
            "0");
  EXPECT_THAT(Shown(), IsEmpty());
}

TEST_F(NumberDialogs, AFailedChangeIsReportedAndWritesNothing) {
  StartDataModule(
      "CREATE TRIGGER block BEFORE UPDATE ON DispenseEquipResult "
      "BEGIN SELECT RAISE(ABORT, 'blocked by the test'); END;");
  const std::vector<std::string> before = Numbers("1001");
  Tfrmsetsampleno dialog = OnAnalyserA();
  dialog.FormShow();
  EXPECT_FALSE(dialog.btnOKClick("A202403050009"));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "一般错误");
  EXPECT_THAT(shown_[0].text, HasSubstr("样本号修改失败，未写入小组："));
  EXPECT_THAT(shown_[0].text, HasSubstr("blocked by the test"));
  // The item rows changed first are rolled back with the rest; the laboratory
  // has nothing under either number.
  EXPECT_EQ(Numbers("1001"), before);
  EXPECT_THAT(LabRows("1001"), IsEmpty());
  EXPECT_EQ(One("select count(*) from RequestItem"), "0");
  // The dialog stays usable: once the database takes the change it goes through.
  StartDataModule("DROP TRIGGER block;");
  Tfrmsetsampleno again = OnAnalyserA();
  again.FormShow();
  EXPECT_TRUE(again.btnOKClick("A202403050009"));
  EXPECT_THAT(LabRows("1001"), ElementsAre("1:A202403050009"));
}

TEST_F(NumberDialogs, UnattendedTheSampleNumberDialogChangesNothing) {
  const std::vector<std::string> before = Numbers("1001");
  Tfrmsetsampleno dialog = OnAnalyserA();
  EXPECT_EQ(dialog.RunUnattended(), kButtonCancel);
  EXPECT_EQ(dialog.OldSampleNo(), "A202403050001");
  EXPECT_EQ(Numbers("1001"), before);
  EXPECT_THAT(LabRows("1001"), IsEmpty());
}

// Somebody in front of the sample-number dialog who reads the old number and
// types `typed`, as a toolkit's window does over the dialog's view.
class TypingDialogs : public Dialogs {
 public:
  TypingDialogs(std::string typed, std::vector<std::string>& seen)
      : typed_(std::move(typed)), seen_(seen) {}
  int ShowMessage(const MessageBoxRequest& request) override {
    seen_.push_back("[" + request.caption + "] " + request.text);
    return kButtonOk;
  }
  int ShowModalWindow(ModalWindowLogic& window) override {
    if (window.Kind() != WindowKind::SetSampleNo) return kButtonCancel;
    auto& view = static_cast<SetSampleNoView&>(window);
    view.FormShow();
    seen_.push_back("[" + window.Caption() + "] " + view.OldSampleNo());
    return view.btnOKClick(typed_) ? kButtonOk : kButtonCancel;
  }

 private:
  std::string typed_;
  std::vector<std::string>& seen_;
};

TEST_F(NumberDialogs, TheSampleNumberDialogThroughTheWindowRoute) {
  WindowRequest request;
  request.kind = WindowKind::SetSampleNo;
  request.serialNo = "1001";
  request.itemNo = 102;
  request.equipName = "生化分析仪A";
  request.equipNo = 1;
  request.dispenseTime = "2024-03-05 09:00:00";
  // legend: typed number, modal result, what was seen
  struct Case {
    const char* typed;
    int result;
    std::vector<std::string> seen;
  } cases[] = {
      {"A202403050001",
       kButtonCancel,
       {"[样本号修改] A202403050001", "[提示信息] 样本号已经分配，请重新分配！"}},
      {"A202403050009", kButtonOk, {"[样本号修改] A202403050001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<std::string> seen;
    InstallDialogs(std::make_unique<TypingDialogs>(c.typed, seen));
    EXPECT_EQ(OpenModalWindow(request), c.result);
    EXPECT_EQ(seen, c.seen);
  }
  EXPECT_THAT(LabRows("1001"), ElementsAre("1:A202403050009"));
  // Nobody there: nothing typed, nothing changed.
  std::vector<std::string> log;
  InstallDialogs(std::make_unique<NonInteractiveDialogs>(
      [&](const std::string& line) { log.push_back(line); }, true));
  EXPECT_EQ(OpenModalWindow(request), kButtonCancel);
  EXPECT_THAT(log, ElementsAre("[样本号修改] window run unattended -> Cancel (no screen)"));
  EXPECT_THAT(Numbers("1001"), ElementsAre("101>1:A202403050009/A202403050009",
                                           "102>1:A202403050009/A202403050009"));
}

class SerialOrder : public NumberDialogs {
 protected:
  void SetUp() override {
    NumberDialogs::SetUp();
    ASSERT_EQ(Dispense("1002"), kDispenseDone);
    // Stored times carry milliseconds. 1001 and 1002 come from one second;
    // 1002 and 1005 hold ordering numbers, 1001 still its sample numbers.
    SetTime("1001", "2024-03-05 09:00:00.456");
    SetTime("1002", "2024-03-05 09:00:00.789");
    // 1002's 电解质 (on 生化分析仪B) only: its 肾功能 keeps a sample number, which is no number.
    Exec(
        "update DispenseItemResult set SerialOrder = '12' where SerialNo = '1002' and ItemNo = "
        "103");
    Exec("update DispenseItemResult set SerialOrder = '14' where SerialNo = '1005'");
    shown_.clear();
  }
  void SetTime(const std::string& serial, const std::string& time) {
    Exec("update DispenseEquipResult set DispenseTime = " + QuotedSql(time) +
         " where TempOrder in (select TempOrder from DispenseItemResult where SerialNo = " +
         QuotedSql(serial) + ")");
  }
};

TEST_F(SerialOrder, TheNumberIsCheckedWithinTheSecondOfTheDispense) {
  // legend: time of 1005's results, typed text, accepted, message, number afterwards
  struct Case {
    const char* otherTime;
    const char* typed;
    bool accepted;
    const char* message;
    const char* number;
  } cases[] = {
      {"2024-03-05 08:00:00.000", "12", false, "[提示信息] 指定的序号已经存在,请从新指定", "5"},
      {"2024-03-05 08:00:00.000", " 13 ", true, "", "13"},
      {"2024-03-05 08:00:00.000", "14", true, "", "14"},  // 1005 is of another second
      {"2024-03-05 09:00:00.001", "14", false, "[提示信息] 指定的序号已经存在,请从新指定", "5"},
      {"2024-03-05 09:00:00.999", "14", false, "[提示信息] 指定的序号已经存在,请从新指定", "5"},
      {"2024-03-05 09:00:01.000", "14", true, "", "14"},  // the next second
      {"2024-03-05 08:59:59.999", "14", true, "", "14"},  // the second before
      {"2024-03-05 08:00:00.000", "  ", false, "[提示信息] 序号不能为空", "5"},
      {"2024-03-05 08:00:00.000", "1 or 1=1", false, "[提示信息] 序号只能是数字", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.otherTime) + " '" + c.typed + "'");
    SetTime("1005", c.otherTime);
    shown_.clear();
    std::string answer;
    TfrmSerialNoOrder dialog("1001", "5", &answer);
    EXPECT_EQ(dialog.btnQueDingClick(c.typed), c.accepted);
    EXPECT_EQ(Shown(),
              c.message[0] ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    EXPECT_EQ(dialog.SerialNoOrder(), c.number);
    EXPECT_EQ(answer, c.number);
  }
}

TEST_F(SerialOrder, TheEditAndABarcodeWithoutResults) {
  std::string answer;
  TfrmSerialNoOrder dialog("1001", "5", &answer);
  EXPECT_EQ(dialog.Caption(), "请确认分发起始序号");
  EXPECT_EQ(dialog.FormName(), "frmSerialNoOrder");
  EXPECT_EQ(answer, "5");  // what the edit shows, and what closing at once hands back
  // legend: edit text, number afterwards
  const std::pair<const char*, const char*> changes[] = {
      {"7", "7"}, {" 8 ", "8"}, {"", "1"}, {"   ", "1"}, {"012", "012"}};
  for (const auto& [text, number] : changes) {
    dialog.edtSerialNoOrderChange(text);
    EXPECT_EQ(dialog.SerialNoOrder(), number) << "'" << text << "'";
    EXPECT_EQ(answer, number);
  }
  // Cleared and closed with the close box: the caller reads "1".
  dialog.edtSerialNoOrderChange("");
  EXPECT_EQ(answer, "1");

  // A barcode without results has nothing to collide with: the dialog closes.
  AddRequest("3001", {101});
  TfrmSerialNoOrder fresh("3001", "12");
  EXPECT_TRUE(fresh.btnQueDingClick("12"));
  EXPECT_THAT(Shown(), IsEmpty());
}

TEST_F(SerialOrder, ThroughTheWindowRoute) {
  // legend: dialogs answer unattended, number handed in, number handed back
  struct Case {
    bool autoConfirm;
    const char* handedIn;
    const char* handedBack;
  } cases[] = {
      {false, "12", "12"},  // not shown: closed at once
      {true, "13", "13"},   // accepted unattended
      {true, "12", "12"},   // refused unattended: the number stays the one handed in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handedIn);
    std::vector<std::string> log;
    InstallDialogs(std::make_unique<NonInteractiveDialogs>(
        [&](const std::string& line) { log.push_back(line); }, c.autoConfirm));
    std::string answer = "-";
    WindowRequest request;
    request.kind = WindowKind::SerialNoOrder;
    request.serialNo = "1001";
    request.serialNoOrder = c.handedIn;
    request.serialNoOrderOut = &answer;
    ASSERT_TRUE(OpenModalWindow(request));
    EXPECT_EQ(answer, c.handedBack);
    EXPECT_THAT(log, Contains(HasSubstr("[请确认分发起始序号]")));
  }
}

class EquipPositions : public NumberDialogs {
 protected:
  void SetUp() override {
    NumberDialogs::SetUp();
    ASSERT_EQ(Dispense("1002"), kDispenseDone);
    shown_.clear();
  }
  std::vector<std::string> Positions() {
    return Rows(
        "select distinct a.SerialNo + ':' + b.sampleno + '=' + isnull(b.EquipSampleNo, 'NULL') "
        "from DispenseItemResult a join DispenseEquipResult b on a.TempOrder = b.TempOrder where "
        "a.SerialNo in ('1001', '1002') order by 1");
  }
};

TEST_F(EquipPositions, OnlyPositionsTypedAreWrittenAndNoneIsCleared) {
  Exec("update DispenseEquipResult set EquipSampleNo = 'OLD' where sampleno = 'B0001'");
  TfrmSetEquipSampleNo dialog(SetEquipSampleNoListSql("'1001','1002'"));
  EXPECT_EQ(dialog.Caption(), "设置仪器样本号");
  dialog.FormShow();
  GridModel& grid = dialog.Grid();
  EXPECT_EQ(Titles(grid), "条形码|仪器号码|仪器名称|样本号|仪器样本号|样本规则");
  ASSERT_THAT(Cells(grid),
              ElementsAre("1001|1|生化分析仪A|A202403050001||A[yyyymmdd]{Y}<dy>(0001-9999)",
                          "1002|1|生化分析仪A|A202403050002||A[yyyymmdd]{Y}<dy>(0001-9999)",
                          "1002|2|生化分析仪B|B0001|OLD|B[](0001-9999)"));
  for (int c = 0; c < grid.ColumnCount(); ++c)
    EXPECT_EQ(grid.Column(c).editable, grid.Column(c).field == "EquipSampleNo") << c;
  EXPECT_EQ(grid.Column(ColumnOf(grid, "sampleno")).textColor, 0xFF0000);
  const int position = ColumnOf(grid, "EquipSampleNo");
  // The memo follows the current row's barcode.
  EXPECT_THAT(dialog.ItemListLines(), ElementsAre("肝功能,肾功能"));
  EXPECT_TRUE(grid.SetCell(1, position, "P-07"));
  EXPECT_THAT(dialog.ItemListLines(), ElementsAre("肾功能,电解质"));
  EXPECT_FALSE(grid.SetCell(0, position, std::string(21, '9')));  // at most 20 characters
  EXPECT_TRUE(grid.SetCell(2, position, ""));                     // emptied: not written
  // Typed positions stay in the dialog until OK.
  EXPECT_THAT(Positions(),
              ElementsAre("1001:A202403050001=NULL", "1002:A202403050002=NULL", "1002:B0001=OLD"));
  dialog.btnOKClick();
  EXPECT_THAT(Positions(),
              ElementsAre("1001:A202403050001=NULL", "1002:A202403050002=P-07", "1002:B0001=OLD"));
}

TEST_F(EquipPositions, TheRunOpensTheDialogThroughTheRoute) {
  dm_->ParaShowEquipSampleNo = "1";
  AddRequest("3001", {101});
  AddRequest("3002", {101});
  AddRequest("3003", {101});
  // Shown (the recording dialogs close it with Cancel): nothing written.
  ASSERT_EQ(Dispense("3001"), kDispenseDone);
  EXPECT_THAT(Shown(), ElementsAre("[设置仪器样本号] (window)"));
  // Nobody there: the window goes through OK with what the rows hold (nothing yet).
  std::vector<std::string> log;
  InstallDialogs(std::make_unique<NonInteractiveDialogs>(
      [&](const std::string& line) { log.push_back(line); }, true));
  ASSERT_EQ(Dispense("3002"), kDispenseDone);
  EXPECT_THAT(log, Contains("[设置仪器样本号] window run unattended -> OK (no screen)"));
  EXPECT_EQ(One("select isnull(EquipSampleNo, 'NULL') from DispenseEquipResult where sampleno = "
                "'A202403050004'"),
            "NULL");
  // Without the engine's windows the run logs the missing window and goes on.
  RemoveEngineWindows();
  EXPECT_EQ(Dispense("3003"), kDispenseDone);
  EXPECT_THAT(RunLog(), HasSubstr("窗口不可用，按取消处理：设置仪器样本号"));
  InstallEngineWindows();
}

TEST_F(NumberDialogs, TheCancelDialogGrids) {
  TfrmDispenseCancel dialog("1001");
  dialog.FormShow();
  GridModel& request = dialog.BarCodeItemGrid();
  EXPECT_EQ(request.Name(), "dbgBarCodeItem");
  EXPECT_EQ(Titles(request),
            "床号|姓名|病历号|条码号|样本类型|颜色|采样管|采样组|医嘱检验项目|开单日期|开单时间");
  ASSERT_EQ(request.RowCount(), 1);
  EXPECT_EQ(request.Cell(0, ColumnOf(request, "CName")), "王丽");
  EXPECT_EQ(request.Cell(0, ColumnOf(request, "NBarCode")), "1001");
  EXPECT_EQ(request.Cell(0, ColumnOf(request, "TCName")), "黄帽管");
  // Hidden columns stand before the item list and at the end; three titles are not centred.
  std::string hidden, left;
  for (int c = 0; c < request.ColumnCount(); ++c) {
    const GridColumn column = request.Column(c);
    if (!column.visible) hidden += column.title + " ";
    if (column.titleAlign != ColumnAlign::Centre) left += column.title + " ";
  }
  EXPECT_EQ(hidden, "采样量 采样日期 采样时间 备注信息 自定义1 自定义2 自定义3 ");
  EXPECT_EQ(left, "备注信息 开单日期 开单时间 ");
  EXPECT_EQ(dialog.DispenseResultGrid().Name(), "DBGrid1");
  EXPECT_EQ(Titles(dialog.DispenseResultGrid()), "状态|分发项目|小组名称|分发仪器|样本号");
  EXPECT_THAT(Cells(dialog.DispenseResultGrid()),
              ElementsAre("等待提取|肝功能|生化组|生化分析仪A|A202403050001",
                          "等待提取|肾功能|生化组|生化分析仪A|A202403050001"));
  EXPECT_EQ(dialog.ReqstResultGrid().Name(), "dbgDispenseItem");
  EXPECT_EQ(Titles(dialog.ReqstResultGrid()), "项目名称|检验结果");
  EXPECT_EQ(dialog.ReqstResultGrid().RowCount(), 0);
}

}  // namespace
}  // namespace lis::test

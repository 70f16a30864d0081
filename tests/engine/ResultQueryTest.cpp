// The dispense result query window's logic: which samples each filter and
// combination lists, the whole end minute, refused times, the barcode
// searched literally, the item statuses, the button states, the remembered
// choices, and what its buttons do on the focused sample.

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "EngineFixture.h"
#include "common/TextUtils.h"
#include "engine/DispenseResultQuery.h"
#include "engine/DispenseRun.h"
#include "engine/WorkState.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"

namespace lis::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

int ColumnOf(const GridModel& grid, const std::string& field) {
  for (int c = 0; c < grid.ColumnCount(); ++c)
    if (grid.Column(c).field == field) return c;
  return -1;
}

// A window with its context-free stand-in for the manual dispense window.
class StubWindow : public ModalWindowLogic {
 public:
  explicit StubWindow(WindowKind kind) : kind_(kind) {}
  WindowKind Kind() const override { return kind_; }
  std::string Caption() const override { return "stub"; }
  int RunUnattended() override { return kButtonCancel; }

 private:
  WindowKind kind_;
};

class ResultQuery : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // 1001 (门诊): 肝功能 and 肾功能 on 生化分析仪A. 1005 (住院): 血沉 on the manual bench of
    // 临检组 and 血常规 on 血细胞分析仪, so it is listed twice; marked partly dispensed.
    ASSERT_EQ(Dispense("1001"), kDispenseDone);
    ASSERT_EQ(Dispense("1005"), kDispenseDone);
    Exec("update NRequestForm set DispenseFlag = 2 where SerialNo = '1005'");
    shown_.clear();
  }

  // The listed rows as "SerialNo@EquipNo", in the list's order.
  static std::vector<std::string> Listed(TfrmDispenseResultQuery& w) {
    std::vector<std::string> out;
    if (!w.adsSample.Active()) return out;
    GridModel& grid = w.SampleGrid();
    const int serial = ColumnOf(grid, "SerialNo");
    for (int r = 0; r < grid.RowCount(); ++r)
      out.push_back(grid.Cell(r, serial) + "@" +
                    w.adsSample.ValueAtRow(r, w.adsSample.FieldIndex("EquipNo")).AsText());
    return out;
  }

  // A window shown and refreshed with the filter `edit` sets on the defaults.
  std::unique_ptr<TfrmDispenseResultQuery> Query(
      const std::function<void(TfrmDispenseResultQuery&, DispenseResultFilter&)>& edit = {}) {
    auto w = std::make_unique<TfrmDispenseResultQuery>();
    w->FormShow();
    DispenseResultFilter f = w->Filter();
    if (edit) edit(*w, f);
    w->SetFilter(f);
    w->btnRefreshClick();
    return w;
  }
};

using Edit = std::function<void(TfrmDispenseResultQuery&, DispenseResultFilter&)>;
void Key(TfrmDispenseResultQuery& w, ResultQueryLookup which, const char* key) {
  w.SetLookupKey(which, key);
}

TEST_F(ResultQuery, EachFilterAndCombinationListsItsSamples) {
  using L = ResultQueryLookup;
  // legend: what the case sets on the defaults, the rows listed ("SerialNo@EquipNo")
  struct Case {
    const char* name;
    Edit edit;
    std::vector<std::string> listed;
  } cases[] = {
      // The defaults: yesterday 00:00 to today 23:59; a sample on two targets is listed twice.
      {"defaults", nullptr, {"1005@-3", "1001@1", "1005@4"}},
      {"fully dispensed", [](auto&, auto& f) { f.disposeState = 0; }, {"1001@1"}},
      {"partly dispensed", [](auto&, auto& f) { f.disposeState = 1; }, {"1005@-3", "1005@4"}},
      {"barcode part", [](auto&, auto& f) { f.serialNo = "001"; }, {"1001@1"}},
      {"barcode none", [](auto&, auto& f) { f.serialNo = "1009"; }, {}},
      {"patient exact", [](auto&, auto& f) { f.patNo = "P1005"; }, {"1005@-3", "1005@4"}},
      {"patient part", [](auto&, auto& f) { f.patNo = "P100"; }, {}},
      {"住院", [](auto&, auto& f) { f.sickType = 0; }, {"1005@-3", "1005@4"}},
      {"门诊", [](auto&, auto& f) { f.sickType = 1; }, {"1001@1"}},
      {"体检", [](auto&, auto& f) { f.sickType = 2; }, {}},
      {"sampling group", [](auto& w, auto&) { Key(w, L::SamplingGroup, "1"); }, {"1001@1"}},
      {"cuvette", [](auto& w, auto&) { Key(w, L::Cuvete, "2"); }, {"1005@-3", "1005@4"}},
      {"user 0",
       [](auto& w, auto&) { Key(w, L::DispenseUser, "0"); },
       {"1005@-3", "1001@1", "1005@4"}},
      {"user 3", [](auto& w, auto&) { Key(w, L::DispenseUser, "3"); }, {}},
      {"user -1",
       [](auto& w, auto&) { Key(w, L::DispenseUser, "-1"); },
       {"1005@-3", "1001@1", "1005@4"}},
      // A sample with the item is listed on each of its targets.
      {"test item", [](auto& w, auto&) { Key(w, L::TestItem, "19"); }, {"1005@-3", "1005@4"}},
      {"test item 102", [](auto& w, auto&) { Key(w, L::TestItem, "102"); }, {"1001@1"}},
      {"target", [](auto& w, auto&) { Key(w, L::DispenseEquip, "4"); }, {"1005@4"}},
      {"sample type", [](auto& w, auto&) { Key(w, L::SampleType, "1"); }, {"1001@1"}},
      {"cleared keys add nothing",
       [](auto& w, auto&) {
         for (int k = 0; k < kResultQueryLookupCount; ++k) Key(w, static_cast<L>(k), "");
       },
       {"1005@-3", "1001@1", "1005@4"}},
      {"住院 and target",
       [](auto& w, auto& f) {
         f.sickType = 0;
         Key(w, L::DispenseEquip, "4");
       },
       {"1005@4"}},
      {"barcode and 住院",
       [](auto&, auto& f) {
         f.serialNo = "1001";
         f.sickType = 0;
       },
       {}},
      {"item and patient",
       [](auto& w, auto& f) {
         f.patNo = "P1005";
         Key(w, L::TestItem, "101");
       },
       {}},
      {"today from 09:00",
       [](auto&, auto& f) {
         f.beginDate = "2024-03-05";
         f.beginTime = "09:00";
       },
       {"1005@-3", "1001@1", "1005@4"}},
      {"today from 09:01",
       [](auto&, auto& f) {
         f.beginDate = "2024-03-05";
         f.beginTime = "09:01";
       },
       {}},
      {"up to 08:59", [](auto&, auto& f) { f.endTime = "08:59"; }, {}},
      {"up to 09:00", [](auto&, auto& f) { f.endTime = "09:00"; }, {"1005@-3", "1001@1", "1005@4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Query(c.edit);
    EXPECT_EQ(Listed(*w), c.listed);
  }
  EXPECT_THAT(Shown(), IsEmpty());
}

TEST_F(ResultQuery, TheEndMinuteIsTakenWhole) {
  Exec("update DispenseEquipResult set DispenseTime = '2024-03-05 23:59:30.000' where EquipNo = 1");
  Exec("update DispenseEquipResult set DispenseTime = '2024-03-06 00:00:00.000' where EquipNo = 4");
  Exec(
      "update DispenseEquipResult set DispenseTime = '2024-03-04 00:00:00.000' where EquipNo = -3");
  EXPECT_THAT(Listed(*Query()), ElementsAre("1005@-3", "1001@1"));
}

TEST_F(ResultQuery, ATimeThatIsNoTimeOfDayIsNamedAndRunsNoQuery) {
  // legend: begin time, end time, begin date, message shown (empty: the query runs)
  struct Case {
    const char* begin;
    const char* end;
    const char* day;
    const char* shown;
  } cases[] = {
      {"00:00", "25:70", "2024-03-04", "[警告信息] 结束时间不是有效的时间（00:00至23:59）：25:70"},
      {"24:00", "23:59", "2024-03-04", "[警告信息] 开始时间不是有效的时间（00:00至23:59）：24:00"},
      {"12:60", "23:59", "2024-03-04", "[警告信息] 开始时间不是有效的时间（00:00至23:59）：12:60"},
      {"__:__", "23:59", "2024-03-04", "[警告信息] 开始时间不是有效的时间（00:00至23:59）：__:__"},
      {"", "23:59", "2024-03-04", "[警告信息] 开始时间不是有效的时间（00:00至23:59）："},
      {"00:00", "2:5", "2024-03-04", "[警告信息] 结束时间不是有效的时间（00:00至23:59）：2:5"},
      {"00:00", "23:59", "2024-02-30", "[警告信息] 开始时间不是有效的日期：2024-02-30"},
      {"8:00", "23:59", "2024-03-04", ""},
      {" 08:00 ", "23:59", "2024-03-04", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.begin) + " " + c.end);
    auto w = Query();
    ASSERT_EQ(w->SampleGrid().RowCount(), 3);
    shown_.clear();
    Exec("update DispenseEquipResult set sampleno = sampleno");  // nothing else changes
    const std::string logBefore = RunLog();
    DispenseResultFilter f = w->Filter();
    f.beginTime = c.begin;
    f.endTime = c.end;
    f.beginDate = c.day;
    f.serialNo = "1001";
    w->SetFilter(f);
    w->btnRefreshClick();
    if (c.shown[0]) {
      EXPECT_THAT(Shown(), ElementsAre(c.shown));
      // No statement ran: the list is the one before, and the log has no new query.
      EXPECT_EQ(w->SampleGrid().RowCount(), 3);
      EXPECT_EQ(RunLog(), logBefore);
    } else {
      EXPECT_THAT(Shown(), IsEmpty());
      EXPECT_THAT(Listed(*w), ElementsAre("1001@1"));
    }
  }
}

TEST_F(ResultQuery, TheBarcodeIsSearchedLiterally) {
  for (const char* serial : {"Q%1", "Q_1", "Q[1]", "Q'1", "QX1", "QY1"}) {
    AddRequest(serial, {101});
    ASSERT_EQ(Dispense(serial), kDispenseDone) << serial;
  }
  // legend: typed text, barcodes listed
  struct Case {
    const char* typed;
    std::vector<std::string> listed;
  } cases[] = {
      {"%", {"Q%1"}},  {"_", {"Q_1"}},  {"[", {"Q[1]"}}, {"[1]", {"Q[1]"}}, {"'", {"Q'1"}},
      {"q%", {"Q%1"}}, {"x1", {"QX1"}}, {"Q[XY]1", {}},  {"Q_", {"Q_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto w = Query([&](auto&, auto& f) { f.serialNo = c.typed; });
    std::vector<std::string> serials;
    for (const std::string& row : Listed(*w)) serials.push_back(row.substr(0, row.find('@')));
    EXPECT_EQ(serials, c.listed);
  }
  EXPECT_EQ(LikeBracketed("a%b_c[d]'"), "a[%]b[_]c[[]d]'");
}

TEST_F(ResultQuery, ItemsFollowTheFocusedSampleWithTheirStatus) {
  Exec("update DispenseEquipResult set autowritestatus = 0 where EquipNo = 1");
  Exec("update DispenseEquipResult set autowritestatus = 5 where EquipNo = 4");
  auto w = Query();
  GridModel& items = w->SampleItemGrid();
  auto cells = [&] {
    std::vector<std::string> out;
    for (int r = 0; r < items.RowCount(); ++r)
      out.push_back(items.Cell(r, 0) + "|" + items.Cell(r, 1) + "|" + items.Cell(r, 2));
    return out;
  };
  // The first row (1005 on the bench) is focused: both of its items, bench and instrument.
  EXPECT_THAT(cells(), ElementsAre("待提取|血沉|19", "未分发|血常规|104"));
  EXPECT_EQ(w->adsSampleItem.FieldByName("EquipName").AsString(), "手工-临检组");
  w->SampleGrid().SetCurrentRow(1);
  EXPECT_THAT(cells(), ElementsAre("完成|肝功能|101", "完成|肾功能|102"));
  // The sample list's own status of its result row.
  EXPECT_EQ(w->adsSample.FieldByName("autowrite").AsString(), "完成");
  w->SampleGrid().SetCurrentRow(2);
  EXPECT_EQ(w->adsSample.FieldByName("autowrite").AsString(), "等待提取");
  EXPECT_EQ(w->SampleGrid().Cell(2, ColumnOf(w->SampleGrid(), "EquipName")), "血细胞分析仪");
}

TEST_F(ResultQuery, TheCardShowsTheRequestWithTheAgeAndItsUnit) {
  auto w = Query();
  w->SampleGrid().SetCurrentRow(1);
  GridModel& card = w->DoctorAdviceGrid();
  const std::vector<CardRowDef> rows = w->DoctorAdviceRows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(card.ColumnCount()));
  EXPECT_EQ(rows[3].name, "dbraunit");
  EXPECT_EQ(rows[3].caption, "病人年龄");
  EXPECT_EQ(card.Cell(card.CurrentRow(), ColumnOf(card, "cname")), "王丽");
  EXPECT_EQ(card.Cell(card.CurrentRow(), ColumnOf(card, "aunit")), "44岁");
  EXPECT_EQ(card.Cell(card.CurrentRow(), ColumnOf(card, "gender")), "女");
  // legend: age, unit name, shown
  struct Case {
    Variant age, unit;
    const char* shown;
  } cases[] = {
      {Variant("6"), Variant("月"), "6月"}, {Variant(" 3 "), Variant("日"), "3日"},
      {Variant("44"), Variant(), "44"},     {Variant(), Variant("岁"), ""},
      {Variant(""), Variant("岁"), ""},     {Variant(2.5), Variant("小时"), "2.5小时"},
  };
  for (const Case& c : cases) EXPECT_EQ(AgeWithUnit(c.age, c.unit), c.shown);
}

TEST_F(ResultQuery, TheSampleButtonsNeedAListedSample) {
  TfrmDispenseResultQuery w;
  EXPECT_FALSE(w.SampleButtonsEnabled());
  w.FormShow();
  const DispenseResultFilter f = w.Filter();
  EXPECT_EQ(f.beginDate, "2024-03-04");
  EXPECT_EQ(f.endDate, "2024-03-05");
  EXPECT_EQ(f.beginTime, "00:00");
  EXPECT_EQ(f.endTime, "23:59");
  EXPECT_EQ(f.sickType, 3);
  EXPECT_EQ(f.disposeState, 2);
  EXPECT_FALSE(w.SampleButtonsEnabled());
  EXPECT_EQ(w.SampleGrid().RowCount(), 0);
  w.btnRefreshClick();
  EXPECT_TRUE(w.SampleButtonsEnabled());
  w.btnClearClick();
  EXPECT_FALSE(w.SampleButtonsEnabled());
  EXPECT_FALSE(w.SampleItemGrid().Active());
  DispenseResultFilter none = w.Filter();
  none.serialNo = "nothing";
  w.SetFilter(none);
  w.btnRefreshClick();
  EXPECT_FALSE(w.SampleButtonsEnabled());
  // The buttons do nothing without a sample.
  w.btnModifyClick();
  w.btnDispenseCancelClick();
  w.btnDispenseAdjustClick();
  EXPECT_THAT(Shown(), IsEmpty());
}

TEST_F(ResultQuery, ChoicesAreRememberedInTheSettingsFile) {
  TfrmDispenseResultQuery w;
  auto setting = [&](const char* key) {
    return ReadIniValue(GlobalVars().IniFileName, "LocalParaResult", key, "absent");
  };
  w.rgSickTypeClick(1);
  EXPECT_EQ(setting("rgSickType"), "1");
  EXPECT_EQ(w.Filter().sickType, 1);
  w.dbSamplingGroupClick("2");
  EXPECT_EQ(setting("dbSamplingGroup"), "2");
  EXPECT_EQ(w.LookupKey(ResultQueryLookup::SamplingGroup), "2");
  w.dbSamplingGroupClick("");
  EXPECT_EQ(setting("dbSamplingGroup"), "-1");
  EXPECT_EQ(w.LookupKey(ResultQueryLookup::SamplingGroup), "");
}

TEST_F(ResultQuery, TheSampleNumberButtonRefusesAReportedSample) {
  auto w = Query();
  w->SampleGrid().SetCurrentRow(1);  // 1001
  Exec(
      "insert into ReportForm (ReceiveDate, SectionNo, TestTypeNo, SampleNo, SerialNo) values "
      "('2024-03-05', 1, 1, 'A202403050001', '1001')");
  w->btnModifyClick();
  EXPECT_THAT(Shown(), ElementsAre("[操作信息] 该样本已检验完毕，不能修改样本号！"));
  // An unreported sample opens the dialog with the focused result and item.
  shown_.clear();
  WindowRequest seen;
  WindowFactory previous =
      InstallWindowFactory(WindowKind::SetSampleNo, [&](const WindowRequest& r) {
        seen = r;
        return std::make_unique<StubWindow>(WindowKind::SetSampleNo);
      });
  w->SampleGrid().SetCurrentRow(2);  // 1005 on 血细胞分析仪
  w->btnModifyClick();
  InstallWindowFactory(WindowKind::SetSampleNo, previous);
  EXPECT_THAT(Shown(), ElementsAre("[stub] (window)"));
  EXPECT_EQ(seen.serialNo, "1005");
  EXPECT_EQ(seen.equipNo, 4);
  EXPECT_EQ(seen.equipName, "血细胞分析仪");
  EXPECT_EQ(seen.dispenseTime, "2024-03-05 09:00:00");
  EXPECT_EQ(seen.itemNo, 19);  // the focused item row
}

TEST_F(ResultQuery, TheAdjustmentFillsTheItemTableAndOpensTheManualWindow) {
  auto w = Query();
  w->SampleGrid().SetCurrentRow(1);  // 1001
  WindowRequest seen;
  WindowFactory previous =
      InstallWindowFactory(WindowKind::HandDispense, [&](const WindowRequest& r) {
        seen = r;
        return std::make_unique<StubWindow>(WindowKind::HandDispense);
      });
  w->btnDispenseAdjustClick();
  InstallWindowFactory(WindowKind::HandDispense, previous);
  EXPECT_TRUE(seen.adjustMode);
  EXPECT_EQ(seen.barcodes, "'1001'");
  EXPECT_THAT(Shown(), ElementsAre("[stub] (window)"));
  DataSet& items = DispenseWorkState().ItemWorkTable;
  std::vector<std::string> rows;
  for (items.First(); !items.Eof(); items.Next())
    rows.push_back(items.FieldByName("SerialNo").AsString() + ":" +
                   items.FieldByName("ItemNo").AsString() + ":" +
                   items.FieldByName("SerialOrder").AsString() + ":" +
                   items.FieldByName("IfDispense").AsString() + ":" +
                   items.FieldByName("DispenseTypeNo").AsString());
  std::sort(rows.begin(), rows.end());
  // "SerialNo:ItemNo:SerialOrder:IfDispense:DispenseTypeNo". Every listed row is loaded, so
  // 1005 (two targets) comes twice; each requested item pairs with each item result of its
  // barcode.
  EXPECT_THAT(rows,
              ElementsAre("1001:101:A202403050001:1:1", "1001:101:A202403050001:1:1",
                          "1001:102:A202403050001:1:1", "1001:102:A202403050001:1:1",

                          "1005:104:1:1:1", "1005:104:1:1:1", "1005:104:X2:1:1", "1005:104:X2:1:1",
                          "1005:19:1:1:1", "1005:19:1:1:1", "1005:19:X2:1:1", "1005:19:X2:1:1"));
  // The list was refreshed afterwards.
  EXPECT_EQ(w->SampleGrid().RowCount(), 3);
}

// The steps SQLite's machine takes per statement on every connection opened
// after Install, while `counting` is set: a statement that reads rows outside
// its filter takes more steps as such rows are added.
struct StepCount {
  static void Install() {
    static const bool installed = [] {
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(&OnOpen));
      return true;
    }();
    EXPECT_TRUE(installed);
  }
  static int OnOpen(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, OnDone, nullptr);
    return SQLITE_OK;
  }
  static int OnDone(unsigned, void*, void* p, void*) {
    auto* st = static_cast<sqlite3_stmt*>(p);
    const int steps = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 1);
    if (!counting) return 0;
    const std::string sql = sqlite3_sql(st);
    if (sql.find("NRequestForm") != std::string::npos) sample += steps;
    if (sql.find("TestItem") != std::string::npos) items += steps;
    return 0;
  }
  static inline bool counting = false;
  static inline long sample = 0, items = 0;
};

TEST_F(ResultQuery, AQueryReadsTheRowsOfItsFilterNotTheWholeHistory) {
  StepCount::Install();
  StartDataModule();
  // The steps of a refresh: the sample list of the two days and the items of its first row.
  auto steps = [&] {
    StepCount::sample = StepCount::items = 0;
    StepCount::counting = true;
    auto w = Query();
    StepCount::counting = false;
    EXPECT_THAT(Listed(*w), ElementsAre("1005@-3", "1001@1", "1005@4"));
    EXPECT_EQ(w->SampleItemGrid().RowCount(), 2);
    return std::pair<long, long>{StepCount::sample, StepCount::items};
  };
  const auto [sampleBefore, itemsBefore] = steps();
  ASSERT_GT(sampleBefore, 0);
  ASSERT_GT(itemsBefore, 0);
  // 4 000 other requests dispensed on other days, on the same targets and with the same
  // items as the listed ones.
  Sqlite(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
      "INSERT INTO NRequestForm (SerialNo, PatNo, jztype, SampleTypeNo, SamplingGroupNo, "
      "Signflag, ReceiveFlag, DispenseFlag) SELECT 'H' || i, 'P' || i, 1 + i % 3, 1, 1, 1, 0, "
      "1 + i % 2 FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
      "INSERT INTO DispenseEquipResult (TempOrder, EquipNo, sampleno, SampleNoRule, "
      "DispenseTime, DispenseTypeNo, DispenseUserNo, autowritestatus, CombinationField) "
      "SELECT 500000 + i, CASE i % 3 WHEN 0 THEN -3 WHEN 1 THEN 1 ELSE 4 END, 'H' || i, '', "
      "'2024-02-' || printf('%02d', 6 + i % 22) || ' 10:00:00.000', 1, 0, i % 2, 'H:' || i "
      "FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) "
      "INSERT INTO DispenseItemResult (TempOrder, SerialOrder, SerialNo, ItemNo, DispenseBatch) "
      "SELECT 500000 + (i + 1) / 2, '1', 'H' || ((i + 1) / 2), "
      "CASE i % 4 WHEN 0 THEN 19 WHEN 1 THEN 104 WHEN 2 THEN 101 ELSE 102 END, '' FROM n;");
  const auto [sampleAfter, itemsAfter] = steps();
  // Reading the new rows would take several steps each: thousands in all.
  EXPECT_LT(sampleAfter, sampleBefore + 500) << "sample list steps before: " << sampleBefore;
  EXPECT_LT(itemsAfter, itemsBefore + 500) << "item list steps before: " << itemsBefore;
}

}  // namespace
}  // namespace lis::test

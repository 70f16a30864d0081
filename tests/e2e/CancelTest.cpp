// Cancelling a dispense through the export, without a screen.

#include <sqlite3.h>

#include "DemoFixture.h"

namespace lis::test {
namespace {

// A specimen as a dispense leaves it: two targets, laboratory rows in
// RequestItem and RequestMicro, results with sample numbers.
constexpr const char* kDispensed =
    "update NRequestForm set DispenseFlag=1, ReceiveFlag=1 where SerialNo='1001';"
    "update NRequestItem set ItemDispenseFlag=1, ReceiveFlag=1 where SerialNo='1001';"
    "insert into RequestForm (ReceiveDate, SectionNo, TestTypeNo, SampleNo, SerialNo) values"
    " ('2024-03-05 00:00:00.000', 1, 1, '0001', '1001'),"
    " ('2024-03-05 00:00:00.000', 4, 1, 'M01', '1001'),"
    " ('2024-03-05 00:00:00.000', 1, 1, '0002', '1002');"
    "insert into RequestItem (ReceiveDate, SectionNo, TestTypeNo, SampleNo, ParItemNo, ItemNo, "
    "ReportValue, OriginalDesc) values"
    " ('2024-03-05 00:00:00.000', 1, 1, '0001', 101, 101, 5.5, '阴性'),"
    " ('2024-03-05 00:00:00.000', 1, 1, '0002', 101, 101, NULL, NULL);"
    "insert into RequestMicro (ReceiveDate, SectionNo, TestTypeNo, SampleNo, ItemNo) values"
    " ('2024-03-05 00:00:00.000', 4, 1, 'M01', 101);"
    "insert into DispenseEquipResult (TempOrder, EquipNo, sampleno, DispenseTime, "
    "autowritestatus, CombinationField) values"
    " (91, 1, '0001', datetime('now','localtime') || '.000', 0, 'x91'),"
    " (92, -4, 'M01', datetime('now','localtime') || '.000', 1, 'x92'),"
    " (93, 1, '0002', datetime('now','localtime') || '.000', 0, 'x93');"
    "insert into DispenseItemResult (TempOrder, SerialNo, ItemNo) values"
    " (91, '1001', 101), (92, '1001', 102), (93, '1002', 101);";

class Cancel : public DemoLibrary {
 protected:
  void SetUp() override {
    DemoLibrary::SetUp();
    StartService();
    Exec(kDispensed);
  }
  void Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
  }
  // Everything the cancel may touch, as one text.
  std::string State() const {
    std::string out;
    for (const char* sql :
         {"select SerialNo, Signflag, DispenseFlag, ReceiveFlag from NRequestForm where "
          "SerialNo in ('1001','1002')",
          "select SerialNo, ParItemNo, ItemDispenseFlag, ReceiveFlag from NRequestItem where "
          "SerialNo='1001' order by ParItemNo",
          "select SerialNo, SampleNo from RequestForm order by SampleNo",
          "select SampleNo from RequestItem order by SampleNo", "select SampleNo from RequestMicro",
          "select TempOrder from DispenseEquipResult",
          "select TempOrder, SerialNo from DispenseItemResult"})
      for (const std::string& row : Rows(sql)) out += row + "\n";
    return out;
  }
};

TEST_F(Cancel, ConfirmedCancelRemovesTheDispenseAndTheLaboratoryRows) {
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(cancel_("1001"), 0);
  EXPECT_EQ(State(),
            "1001|1|3|0\n1002|1|NULL|0\n"
            "1001|101|3|0\n1001|102|3|0\n"  // every item of the barcode, dispensed or not
            "1002|0002\n0002\n93\n93|1002\n")
      << State();
  // The dialog showed the specimen's results, each number with its description.
  const std::string log = RunLog();
  EXPECT_NE(log.find("[分发取消] window run unattended -> OK"), std::string::npos) << log;
  EXPECT_NE(log.find("[选择信息] 你确定要取消分发该条码的样本吗？ -> Yes"), std::string::npos);
  // Signed in again and not dispensed: sign-in says so.
  EXPECT_EQ(Sign("1001", "op", "2024-03-05 15:00:00", 1), 4);
}

TEST_F(Cancel, DeclinedOrReportedChangesNothing) {
  SetIni("LocalConfig", "AutoConfirm", "0");
  ASSERT_EQ(Start(), 1);
  const std::string before = State();
  EXPECT_EQ(cancel_("1001"), 2);
  EXPECT_EQ(State(), before);
  EXPECT_EQ(cancel_("1000"), 1);  // reported: no dialog
  EXPECT_NE(RunLog().find("该样本已检验完毕，不能取消分发！"), std::string::npos);
  EXPECT_EQ(RunLog().find("[分发取消]", RunLog().find("不能取消分发")), std::string::npos);
}

TEST_F(Cancel, FailingStatementRollsBackTheWholeBatch) {
  Exec(
      "create trigger refuse before update on NrequestForm "
      "begin select raise(abort, 'request rows are locked'); end;");
  ASSERT_EQ(Start(), 1);
  const std::string before = State();
  EXPECT_EQ(cancel_("1001"), -1);
  EXPECT_EQ(State(), before);
  EXPECT_NE(RunLog().find("系统运行 0001 begin"), std::string::npos) << RunLog();
}

TEST_F(Cancel, BarcodeWithoutRowsOrWithAQuote) {
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(cancel_("no-such"), 0);
  EXPECT_EQ(cancel_("10'01"), 0);
  EXPECT_NE(RunLog().find("where SerialNo = '10''01'"), std::string::npos);
}

}  // namespace
}  // namespace lis::test

// Cancelling a dispense through the export, without a screen.

#include "DemoFixture.h"

namespace lis::test {
namespace {

class Cancel : public DemoLibrary {
 protected:
  void SetUp() override {
    DemoLibrary::SetUp();
    StartService();
    Exec(kDispensedSpecimen);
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

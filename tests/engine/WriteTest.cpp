// Writing dispense results into the laboratory at the end of a run and on
// request: which result rows are written, under which sample number, and
// what a row none of whose items can be written leaves behind.

#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "common/TextUtils.h"
#include "engine/DispenseRun.h"
#include "engine/WriteToLab.h"

namespace lis::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

class LabWrite : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallWriteDispenseToLab();
  }
  void TearDown() override {
    SetWriteDispenseToLabHook({});
    EngineTest::TearDown();
  }

  // A later run: its own second, so that its dispense batch is its own.
  std::int32_t DispenseLater(const std::string& serial) {
    const DateTime later = DateTime::Parse(kFixedNow)->AddMilliseconds(1000 * ++runs_);
    clock_->Set(later);
    return Dispense(serial);
  }
  // The result rows of a target: "sampleno|autowritestatus" by TempOrder.
  std::vector<std::string> ResultRows(int equip) {
    return Rows("select sampleno, autowritestatus from DispenseEquipResult where EquipNo=" +
                std::to_string(equip) + " order by TempOrder");
  }
  // The laboratory's rows of a sample: "StatusNo|TestTime|ItemNo" per micro or item row.
  std::vector<std::string> LabSample(const std::string& table, const std::string& sampleNo) {
    return Rows("select f.StatusNo, f.TestTime, i.ItemNo from RequestForm f join " + table +
                " i on i.ReceiveDate = f.ReceiveDate and i.SectionNo = f.SectionNo and "
                "i.TestTypeNo = f.TestTypeNo and i.SampleNo = f.SampleNo where f.SampleNo = " +
                QuotedSql(sampleNo) + " order by i.ItemNo");
  }
  std::string ItemReceived(const std::string& serial, int item) {
    return One("select receiveflag from NRequestItem where SerialNo=" + QuotedSql(serial) +
               " and ParItemNo=" + std::to_string(item));
  }

  int runs_ = 0;
};

// A partly dispensed specimen whose written sample is already under
// examination is dispensed again: the end of the run leaves that sample as
// it is (no second micro row, status and test time kept). With
// ParaReuseInBatch 1 the new item gets its own row and is written; with 0 it
// joins the written row, waits for the windows' write, and the run log names it.
TEST_F(LabWrite, TheEndOfARunWritesOnlyRowsNotWrittenYet) {
  // legend: barcode, ParaReuseInBatch, micro bench rows afterwards
  const std::tuple<const char*, const char*, std::vector<std::string>> cases[] = {
      {"4001", "0", {"W1|0"}},
      {"4002", "1", {"W1|0", "W2|0", "W3|0"}},
  };
  for (const auto& [serial, reuse, rows] : cases) {
    SCOPED_TRACE(serial);
    dm_->ParaReuseInBatch = reuse;
    // 涂片镜检 (20) goes to the microbiology bench; 红细胞计数 (13) nowhere yet.
    AddRequest(serial, {20, 13}, 2, "2024-03-05 08:00:00.000", 1, 3, 3);
    ASSERT_EQ(DispenseLater(serial), kDispenseDone);
    const std::string first = One(
        "select r.sampleno from DispenseEquipResult r join DispenseItemResult d on d.TempOrder = "
        "r.TempOrder where d.SerialNo = " +
        QuotedSql(serial));
    Exec("update RequestForm set StatusNo=3, TestTime='1900-01-01 10:30:00' where SampleNo=" +
         QuotedSql(first));
    const auto examined = LabSample("RequestMicro", first);
    ASSERT_EQ(examined.size(), 1u);

    Exec(
        "insert into DispenseEquipItem (DispenseTypeNo, EquipNo, ItemNo, DispOrder) values (1, "
        "-4, 13, NULL)");
    ASSERT_EQ(DispenseLater(serial), kDispenseDone);
    Exec("delete from DispenseEquipItem where EquipNo=-4 and ItemNo=13");
    EXPECT_EQ(LabSample("RequestMicro", first), examined);
    EXPECT_EQ(ResultRows(-4), rows);
    const std::string joined = std::string("项目并入已写入的样本，未自动写入：条码") + serial +
                               "，样本号" + first + "，项目13";
    if (std::string(reuse) == "1") {
      EXPECT_EQ(ItemReceived(serial, 13), "1");
      EXPECT_THAT(RunLog(), Not(HasSubstr(joined)));
    } else {
      EXPECT_EQ(ItemReceived(serial, 13), "0");
      EXPECT_THAT(RunLog(), HasSubstr(joined));
      // What staff ask for from the windows is written.
      WriteDispenseToLab(QuotedSql(serial), true);
      EXPECT_EQ(ItemReceived(serial, 13), "1");
      EXPECT_THAT(LabSample("RequestMicro", first), Contains(EndsWith("|13")));
    }
  }
}

// Two runs to one instrument with ParaReuseInBatch 1 make two result rows;
// each is its own laboratory sample with its own items, and both are marked.
TEST_F(LabWrite, EveryResultRowIsItsOwnSample) {
  dm_->ParaReuseInBatch = "1";
  // 促甲状腺激素 (10) goes to 免疫分析仪 (3), written only on request so far.
  AddRequest("4003", {10, 13});
  ASSERT_EQ(DispenseLater("4003"), kDispenseDone);
  Exec("update DispenseEquip set autowrite=0 where EquipNo=3");
  Exec(
      "insert into DispenseEquipItem (DispenseTypeNo, EquipNo, ItemNo, DispOrder) values (1, 3, "
      "13, NULL)");
  // The second run offers 10 again (not received) and places 13.
  ASSERT_EQ(DispenseLater("4003"), kDispenseDone);
  const auto rows = Rows("select sampleno from DispenseEquipResult where EquipNo=3 order by 1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_THAT(ResultRows(3), ElementsAre(rows[0] + "|0", rows[1] + "|0"));
  auto items = [&](const std::string& sampleNo) {
    std::vector<std::string> out;
    for (const auto& row : LabSample("RequestItem", sampleNo))
      out.push_back(row.substr(row.rfind('|') + 1));
    return out;
  };
  EXPECT_THAT(items(rows[0]), ElementsAre("10"));
  EXPECT_THAT(items(rows[1]), ElementsAre("10", "13"));
}

// A row none of whose items can be written keeps waiting; its items are not
// received, and the run log says why.
TEST_F(LabWrite, ARowWithoutWrittenItemsKeepsWaiting) {
  Exec("update PGroup set SectionType=5 where SectionNo=3");
  AddRequest("4004", {104});  // 血常规 to 血细胞分析仪 (4), section 3
  ASSERT_EQ(DispenseLater("4004"), kDispenseDone);
  EXPECT_THAT(ResultRows(4), ElementsAre(EndsWith("|1")));
  EXPECT_EQ(ItemReceived("4004", 104), "0");
  EXPECT_EQ(One("select count(*) from RequestForm where SerialNo='4004'"), "0");
  EXPECT_THAT(RunLog(), HasSubstr("项目未写入检验系统：4004/104，小组的专业类型不写入项目：5"));
}

}  // namespace
}  // namespace lis::test

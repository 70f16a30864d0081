// Dispensing through the export on the demo database: where the items go and
// which mode placed them, read back as the demo prints it.

#include <sqlite3.h>

#include <fstream>

#include "DemoFixture.h"
#include "host/DemoReport.h"
#include "platform/Gbk.h"

namespace lis::test {
namespace {

TEST_F(DemoLibrary, DispenseRunsPlaceItemsByTheirModes) {
  StartService();
  ASSERT_EQ(Start(), 1);
  for (const char* serial : {"1001", "1002", "1003"}) EXPECT_EQ(dispense_(serial), 0) << serial;
  EXPECT_EQ(dispense_("1012"), -1);  // configured nowhere
  EXPECT_EQ(dispense_("1001"), 2);   // written into the laboratory: received
  Stop();
  std::string trace;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "LogFile"))
    if (e.path().string().find("DispenseTrace") != std::string::npos) {
      std::ifstream in(e.path(), std::ios::binary);
      trace += GbkToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
    }
  const auto modes = host::ModesFromTrace(trace);
  std::string placed;
  for (const char* serial : {"1001", "1002", "1003"})
    placed += host::DispensedItems(dbPath_, serial, modes);
  // Sample numbers carry today's date: compare the targets and the modes.
  for (const char* expected :
       {"肝功能       -> 生化分析仪A", "(single candidate)", "肾功能       -> 生化分析仪A",
        "(follow)", "电解质       -> 生化分析仪B", "(item order)", "(instrument order)",
        "葡萄糖       -> 急诊生化仪", "(item rule)"})
    EXPECT_NE(placed.find(expected), std::string::npos) << expected << "\n" << placed;
  EXPECT_EQ(One("select DispenseFlag from NRequestForm where SerialNo='1001'"), "1");
}

}  // namespace
}  // namespace lis::test

namespace lis::test {
namespace {

// What the laboratory holds of a barcode, as one text.
std::string LabState(const DemoLibrary& lib, const char* serial) {
  std::string out;
  const std::string s = std::string("'") + serial + "'";
  for (const std::string& sql :
       {"select f.SectionNo, f.SampleNo, r.autowritestatus from RequestForm f join "
        "DispenseEquipResult r on r.sampleno = f.SampleNo where f.SerialNo = " +
            s + " order by 1, 2",
        "select i.SectionNo, i.ItemNo from RequestItem i join RequestForm f on f.ReceiveDate = "
        "i.ReceiveDate and f.SectionNo = i.SectionNo and f.TestTypeNo = i.TestTypeNo and "
        "f.SampleNo = i.SampleNo where f.SerialNo = " +
            s + " order by 1, 2",
        "select m.SectionNo, m.ItemNo from RequestMicro m join RequestForm f on f.ReceiveDate = "
        "m.ReceiveDate and f.SectionNo = m.SectionNo and f.SampleNo = m.SampleNo where "
        "f.SerialNo = " +
            s,
        "select r.EquipNo, r.autowritestatus from DispenseEquipResult r join DispenseItemResult d "
        "on d.TempOrder = r.TempOrder where d.SerialNo = " +
            s + " group by 1, 2 order by 1"})
    for (const std::string& row : lib.Rows(sql)) out += row + "\n";
  return out;
}

using Write = DemoLibrary;

TEST_F(Write, DispenseWritesTheAutomaticGroupsIntoTheLaboratory) {
  StartService();
  ASSERT_EQ(Start(), 1);
  // 1007: 尿常规 to an instrument that is not written automatically, 涂片镜检 to the
  // microbiology bench (written, into RequestMicro).
  ASSERT_EQ(dispense_("1007"), 0);
  EXPECT_EQ(LabState(*this, "1007"), "4|W1|0\n4|20\n-4|0\n5|1\n") << LabState(*this, "1007");
  EXPECT_EQ(One("select count(*) from RequestMicro"), "1");
  // 1001: two profiles to 生化分析仪A under one sample number, their members in RequestItem.
  ASSERT_EQ(dispense_("1001"), 0);
  const std::string state = LabState(*this, "1001");
  EXPECT_EQ(state.rfind("1|A", 0), 0u) << state;
  EXPECT_NE(state.find("\n1|1\n1|2\n"), std::string::npos) << state;
  EXPECT_NE(state.find("\n1|0\n"), std::string::npos) << state;
  EXPECT_EQ(One("select ReceiveFlag from NRequestForm where SerialNo='1001'"), "1");
}

TEST_F(Write, CancelAfterWriteLeavesNothingAndTheNextDispenseNumbersAnew) {
  StartService();
  ASSERT_EQ(Start(), 1);
  ASSERT_EQ(dispense_("1001"), 0);
  const std::string first = One("select TempOrder from DispenseItemResult where SerialNo='1001'");
  ASSERT_EQ(cancel_("1001"), 0);
  EXPECT_EQ(LabState(*this, "1001"), "");
  EXPECT_EQ(One("select Signflag, DispenseFlag, ReceiveFlag from NRequestForm where "
                "SerialNo='1001'"),
            "1|3|0");
  ASSERT_EQ(dispense_("1001"), 0);
  EXPECT_NE(One("select SampleNo from RequestForm where SerialNo='1001'"), "<none>");
  const std::string second = One("select TempOrder from DispenseItemResult where SerialNo='1001'");
  EXPECT_NE(second, first);
}

TEST_F(Write, AGroupTheFlowRefusesStaysWaitingAndTheOthersAreWritten) {
  StartService();
  ASSERT_EQ(Start(), 1);
  Stop();
  // The microbiology table refuses rows: the bench group of 1007 fails.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db,
               "create trigger refuse before insert on RequestMicro begin select raise(abort, "
               "'microbiology is closed'); end;",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(Start(), 1);
  ASSERT_EQ(dispense_("1007"), 0);
  EXPECT_EQ(LabState(*this, "1007"), "-4|1\n5|1\n");
  ASSERT_EQ(dispense_("1001"), 0);
  EXPECT_NE(LabState(*this, "1001").find("\n1|0\n"), std::string::npos);
  EXPECT_NE(LogOf(".WriteLisLog.log").find("microbiology is closed"), std::string::npos);
}

}  // namespace
}  // namespace lis::test

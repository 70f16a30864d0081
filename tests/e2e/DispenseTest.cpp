// Dispensing through the export on the demo database: where the items go and
// which mode placed them, read back as the demo prints it.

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
  EXPECT_EQ(dispense_("1001"), 3);   // fully dispensed now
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

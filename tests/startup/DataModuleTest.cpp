// The data module's steps in-process, on a demo working folder.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#ifndef _WIN32
#  include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <memory>

#include "common/QueryHelpers.h"
#include "host/DemoDatabase.h"
#include "platform/Gbk.h"
#include "startup/uGlobalVar.h"
#include "startup/udmMain.h"
#include "tests/foundation/TempDir.h"

namespace lis {
namespace {

namespace fs = std::filesystem;

class DataModule : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lisd-dm-" + std::to_string(lis::testing::ProcessId()));
    fs::remove_all(dir_);
    host::InitDemoFolder(dir_.string(), "");
    lis::testing::SetEnv("LISDISPENSE_APP_PATH", dir_.string());
    lis::testing::SetEnv("LISDISPENSE_SYSTEM_DIR", dir_.string());
    Node("DEMO");
  }
  void TearDown() override {
    dm_.reset();
    ResetGlobalVars();
    fs::remove_all(dir_);
  }
  void Node(const char* name) { lis::testing::SetEnv("LISDISPENSE_NODE_NAME", name); }

  // Starts the data module up to the parameters (after `sql` has run on the database).
  TdmMain& StartUp(const std::string& sql = "") {
    dm_.reset();
    dm_ = std::make_unique<TdmMain>();
    EXPECT_TRUE(dm_->ConnectDatabase());
    if (!sql.empty()) dm_->Connection().Execute(sql);
    dm_->LoadLookupData();
    dm_->LoadParameters();
    dm_->SelectDispenseType();
    return *dm_;
  }

  std::string RunLog() const {
    std::ifstream in(GlobalVars().RunLogFile, std::ios::binary);
    return GbkToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
  }

  fs::path dir_;
  std::unique_ptr<TdmMain> dm_;
};

TEST_F(DataModule, DispenseTypeOfTheNodeOfAllNodesOrNone) {
  EXPECT_EQ(StartUp().DispenseTypeNo, "1");
  Node("JZ01");
  EXPECT_EQ(StartUp().DispenseTypeNo, "2");
  Node("ELSEWHERE");  // registered now, without a row of its own
  EXPECT_EQ(StartUp().DispenseTypeNo, "1");
  EXPECT_EQ(StartUp("delete from DispTypeNode where nodeid=1").DispenseTypeNo, "-1");
}

TEST_F(DataModule, NodeFiltersFromTheParameters) {
  static constexpr const char* kSwitchOn =
      "update nursepara set paravalue='1' where NodeName='DEMO' and ParaNo=70905;";
  // legend: SQL run before the parameters load, the filter text expected
  struct Case {
    const char* setup;
    const char* filter;
  } cases[] = {
      {"update nursepara set paravalue='1^A|3^B' where NodeName='DEMO' and ParaNo=70906",
       " and (DeptNo is Null or DeptNo=1 or DeptNo=3) "},
      {"update nursepara set paravalue='2^A|' where NodeName='DEMO' and ParaNo=70906",
       " and (DeptNo is Null or DeptNo=2) "},
      {"update nursepara set paravalue='0' where NodeName='DEMO' and ParaNo=70905", ""},
      {"update nursepara set paravalue='1) or (1=1' where NodeName='DEMO' and ParaNo=70906", ""},
      {"update nursepara set paravalue='x^A| 4 ^B' where NodeName='DEMO' and ParaNo=70906",
       " and (DeptNo is Null or DeptNo=4) "},
      {"update nursepara set paravalue='0' where NodeName='DEMO' and ParaNo=70905;"
       "update nursepara set paravalue='1' where NodeName='ALLNODE' and ParaNo=70909;"
       "update nursepara set paravalue='5^急诊组' where NodeName='ALLNODE' and ParaNo=70910",
       " and EXISTS (select SerialNo,ParItemNo from NRequestItem hh inner join  (select ItemNo "
       "from SectionItem where 1=1  and (SectionNo is Null or SectionNo=5)  Group by ItemNo) kk "
       " on hh.ParItemNo=kk.ItemNo where hh.SerialNo=mm.SerialNo) "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    TdmMain& dm = StartUp(std::string(kSwitchOn) + c.setup);
    EXPECT_EQ(dm.NodeFilterSql, c.filter);
    EXPECT_EQ(dm.SampleBaseSql, std::string(kSampleBaseSelect) + c.filter);
    // The sample list with its filter runs on the database.
    DataSet list;
    EXPECT_TRUE(OpenDataSet(list, dm.SampleBaseSql, false)) << RunLog();
    EXPECT_GT(list.RecordCount(), 0);
  }
  EXPECT_NE(RunLog().find("参数70906的取值不是数字，已忽略：1) or (1=1"), std::string::npos);
}

TEST_F(DataModule, ParametersFallBackToAllNodesAndDefaults) {
  TdmMain& dm = StartUp("insert into nursepara values (2, 'DEMO', 70901, ' 1 ', 'mine')");
  EXPECT_EQ(dm.ParaShowEquipSampleNo, "1");
  EXPECT_EQ(dm.GetNurseParam("DEMO", 70901, 2, kParamColumnDesc, "?"), "mine");
  EXPECT_EQ(dm.GetNurseParam("OTHER", 70901, 2, kParamColumnValue, "?"), "0");
  EXPECT_EQ(dm.GetNurseParam("", 20002, 1, kParamColumnValue, "dflt"), "dflt");
  EXPECT_NE(RunLog().find("参数提取失败:20002"), std::string::npos);
  // legend: parameter value -> Boolean read with default true
  struct Case {
    const char* value;
    bool expected;
  } cases[] = {{"1", true},   {"0", false},  {"TRUE", true}, {"false", false},
               {"2.5", true}, {"yes", true}, {"", true},     {"0.0", false}};
  for (const auto& c : cases) {
    dm.adsnursepara.Locate("ParaNo;NodeName", {Variant(70905), Variant("DEMO")});
    dm.adsnursepara.Edit();
    dm.adsnursepara.FieldByName("paravalue").SetValue(Variant(c.value));
    dm.adsnursepara.Post();
    EXPECT_EQ(dm.GetNurseParamBool("DEMO", 70905, true), c.expected) << c.value;
  }
}

TEST_F(DataModule, LookupTablesAndFolkTypeRule) {
  TdmMain& dm = StartUp();
  EXPECT_EQ(dm.cdsIsUse.RecordCount(), 2);
  EXPECT_EQ(dm.adsDispenseFlag.Lookup("MyDispenseFlag", {Variant(3)}, "DispenseName").AsText(),
            "已取消");
  EXPECT_EQ(dm.adsSendMsg.Lookup("SendMsgNo", {Variant(-1)}, "SendMsgName").AsText(), "撤消发送");
  EXPECT_EQ(dm.cdsFolk.FieldByName("CName").Def().displayWidth, 12);
  EXPECT_TRUE(dm.cdsSickType.Active());
  EXPECT_FALSE(dm.cdsSickType.IsAttached());
  // Without folk types start-up cannot go on; other lookups are only logged.
  dm_.reset();
  dm_ = std::make_unique<TdmMain>();
  ASSERT_TRUE(dm_->ConnectDatabase());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / host::kDemoDatabaseFile).string().c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "drop table FolkType", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_THROW(dm_->LoadLookupData(), StartupError);
}

}  // namespace
}  // namespace lis

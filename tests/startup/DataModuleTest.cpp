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
#include <stdexcept>

#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "host/DemoDatabase.h"
#include "library/LibraryContext.h"
#include "platform/Gbk.h"
#include "platform/db/sqlite/SqliteConnection.h"
#include "startup/DataModule.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"
#include "tests/support/Environment.h"
#include "tests/support/TempFolder.h"

namespace lis {
namespace {

namespace fs = std::filesystem;

class DataModule : public ::testing::Test {
 protected:
  void SetUp() override {
    host::InitDemoFolder(dir_.string(), "");
    testing::SetEnvironment("LISDISPENSE_APP_PATH", dir_.string());
    testing::SetEnvironment("LISDISPENSE_SYSTEM_DIR", dir_.string());
    Node("DEMO");
  }
  void TearDown() override {
    lib_.reset();
    dm_.reset();
    ResetGlobalVars();
  }
  void Node(const char* name) { testing::SetEnvironment("LISDISPENSE_NODE_NAME", name); }

  // Starts the library context (after `sql` has run on the database) and
  // returns its data module.
  TdmMain& StartUp(const std::string& sql = "") {
    lib_.reset();
    dm_.reset();
    if (!sql.empty()) {
      auto db = db::MakeSqliteConnection((dir_ / host::kDemoDatabaseFile).string());
      db->Open();
      db->Execute(sql);
    }
    EXPECT_EQ(LibraryContext::Start(LibraryOptions{}, &lib_), StartStatus::Started);
    if (!lib_) throw std::runtime_error("the library context did not start");
    return lib_->DataModule();
  }

  std::string RunLog() const { return GbkToUtf8(testing::ReadBytes(GlobalVars().RunLogFile)); }

  testing::TempFolder folder_{"lisd-dm"};
  fs::path dir_ = folder_.path();
  std::unique_ptr<LibraryContext> lib_;  // started by StartUp
  std::unique_ptr<TdmMain> dm_;          // for the steps one by one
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
  static constexpr const char* kSectionFilter =
      "update nursepara set paravalue='0' where NodeName='DEMO' and ParaNo=70905;"
      "update nursepara set paravalue='1' where NodeName='ALLNODE' and ParaNo=70909;";
  // legend: SQL run before the parameters load, the filter text expected,
  // whether the sample list then holds specimens
  struct Case {
    std::string setup;
    const char* filter;
    bool rows;
  } cases[] = {
      {"update nursepara set paravalue='1^A|3^B' where NodeName='DEMO' and ParaNo=70906",
       " and (DeptNo is Null or DeptNo=1 or DeptNo=3) ", true},
      {"update nursepara set paravalue='2^A|' where NodeName='DEMO' and ParaNo=70906",
       " and (DeptNo is Null or DeptNo=2) ", true},
      {"update nursepara set paravalue='0' where NodeName='DEMO' and ParaNo=70905", "", true},
      // Every value refused: the node sees no specimen, not every one.
      {"update nursepara set paravalue='1) or (1=1' where NodeName='DEMO' and ParaNo=70906",
       " and (1=0) ", false},
      {"update nursepara set paravalue='x^A| 4 ^B' where NodeName='DEMO' and ParaNo=70906",
       " and (DeptNo is Null or DeptNo=4) ", true},
      // Only empty entries: no value was refused, so there is no filter.
      {"update nursepara set paravalue='|^A' where NodeName='DEMO' and ParaNo=70906", "", true},
      {std::string(kSectionFilter) +
           "update nursepara set paravalue='5^急诊组' where NodeName='ALLNODE' and ParaNo=70910",
       " and EXISTS (select SerialNo,ParItemNo from NRequestItem hh inner join  (select ItemNo "
       "from SectionItem where 1=1  and (SectionNo is Null or SectionNo=5)  Group by ItemNo) kk "
       " on hh.ParItemNo=kk.ItemNo where hh.SerialNo=mm.SerialNo) ",
       true},
      {std::string(kSectionFilter) +
           "update nursepara set paravalue='五^急诊组' where NodeName='ALLNODE' and ParaNo=70910",
       " and EXISTS (select SerialNo,ParItemNo from NRequestItem hh inner join  (select ItemNo "
       "from SectionItem where 1=1  and (1=0)  Group by ItemNo) kk "
       " on hh.ParItemNo=kk.ItemNo where hh.SerialNo=mm.SerialNo) ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    TdmMain& dm = StartUp(std::string(kSwitchOn) + c.setup);
    EXPECT_EQ(dm.NodeFilterSql, c.filter);
    EXPECT_EQ(dm.SampleBaseSql, std::string(kSampleBaseSelect) + c.filter);
    // The sample list with its filter runs on the database.
    DataSet list;
    EXPECT_TRUE(OpenDataSet(list, dm.SampleBaseSql, false)) << RunLog();
    EXPECT_EQ(list.RecordCount() > 0, c.rows);
  }
  const std::string log = RunLog();
  EXPECT_NE(log.find("参数70906的取值不是数字，已忽略：1) or (1=1"), std::string::npos);
  EXPECT_NE(log.find("参数70906没有可用的取值，DeptNo条件不匹配任何标本"), std::string::npos);
  EXPECT_NE(log.find("参数70910没有可用的取值，SectionNo条件不匹配任何标本"), std::string::npos);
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

#ifdef LISD_SCRIPTED_ODBC_DRIVER

// The stored login against a server of the scripted driver: "only L P"
// accepts the login L with the password P alone, any other server name any
// login. Only ConnectDatabase runs: the driver answers no lookup statements.
class StoredLogin : public DataModule {
 protected:
  // Writes Nurse.ini: the scripted driver, `server`, and `lines` (GBK bytes).
  void Settings(const std::string& server, const std::string& lines) {
    std::ofstream out(dir_ / "Nurse.ini", std::ios::binary | std::ios::trunc);
    out << "[DATABASE]\r\nEngine=sqlserver\r\nDriver=" LISD_SCRIPTED_ODBC_DRIVER "\r\nData Source="
        << server << "\r\n"
        << lines;
  }
  bool Connect() {
    dm_.reset();
    ResetGlobalVars();
    dm_ = std::make_unique<TdmMain>();
    return dm_->ConnectDatabase();
  }
  // A value of section DATABASE as the file holds it (GBK bytes).
  std::string Stored(const char* key) const {
    return ReadIniValueBytes((dir_ / "Nurse.ini").string(), "DATABASE", key, "<missing>");
  }
};

TEST_F(StoredLogin, APlainValueThatLooksEncodedIsTriedAsItStands) {
  // "Lab8" decodes to the printable "VIH" and "0000" to nothing: both look
  // encoded. The server accepts them only as they are written.
  ASSERT_EQ(DecodeIfEncoded("Lab8"), "VIH");
  ASSERT_EQ(DecodeIfEncoded("0000"), "");
  const std::string lab8 = EncodeText("Lab8");
  const std::string zeros = EncodeText("0000");
  // legend: lines of [DATABASE]; "User ID", "user name" and "Password" after the start
  struct Case {
    std::string lines;
    const char* userId;
    std::string userName;
  } cases[] = {
      {"user name=Lab8\r\nPassword=0000\r\n", "<missing>", lab8},
      // "User ID" keeps precedence and stays plain: the next start reads it
      // plain again, beside the password now encoded.
      {"User ID=Lab8\r\nPassword=0000\r\n", "Lab8", lab8},
      {"user name=" + lab8 + "\r\nPassword=" + zeros + "\r\n", "<missing>", lab8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Settings("only Lab8 0000", c.lines);
    ASSERT_TRUE(Connect()) << RunLog();
    EXPECT_EQ(Stored("User ID"), c.userId);
    EXPECT_EQ(Stored("user name"), c.userName);
    EXPECT_EQ(Stored("Password"), zeros);
    ASSERT_TRUE(Connect()) << RunLog();  // the second start reads what the first wrote
    EXPECT_EQ(Stored("user name"), c.userName);
    EXPECT_EQ(Stored("Password"), zeros);
  }
  EXPECT_EQ(RunLog().find("PWD=0000"), std::string::npos);  // no password in the run log
}

TEST_F(StoredLogin, AFailedConnectionRewritesOnlyPlainValues) {
  // "1234" and "Lab8" can be read two ways and no reading connects: they stay
  // as they are. "wrong!" is no encoding: it is rewritten encoded, as always.
  Settings("only Lab8 0000", "user name=Lab8\r\nPassword=1234\r\n");
  EXPECT_FALSE(Connect());
  EXPECT_EQ(Stored("user name"), "Lab8");
  EXPECT_EQ(Stored("Password"), "1234");
  EXPECT_NE(RunLog().find("Login failed for user 'Lab8'"), std::string::npos);
  Settings("only Lab8 0000", "user name=Lab8\r\nPassword=wrong!\r\n");
  EXPECT_FALSE(Connect());
  EXPECT_EQ(Stored("user name"), "Lab8");
  EXPECT_EQ(Stored("Password"), EncodeText("wrong!"));
}

TEST_F(StoredLogin, PlainBytesAreEncodedAsTheyStand) {
  // legend: plain password bytes in the file (GBK; 0xFF is no GBK byte)
  const std::string cases[] = {"p\xFFw", "\xBC\xEC\xD1\xE9" /* 检验 */, "a\x81"};
  for (const std::string& plain : cases) {
    SCOPED_TRACE(plain);
    Settings("any", "user name=sa\r\nPassword=" + plain + "\r\n");
    ASSERT_TRUE(Connect()) << RunLog();
    EXPECT_EQ(Stored("Password"), EncodeTextBytes(plain));
    EXPECT_EQ(DecodeTextBytes(Stored("Password")), plain);
    ASSERT_TRUE(Connect()) << RunLog();  // read back as that encoding, not as a plain value
    EXPECT_EQ(Stored("Password"), EncodeTextBytes(plain));
  }
}

TEST_F(StoredLogin, AValueTooLongToReadBackEncodedIsLeftAsItIs) {
  // A read returns 2047 bytes: 1533 bytes encode to 2044 characters, 1534 to 2048.
  const std::string fits(1533, '!');
  const std::string tooLong(1534, '!');
  Settings("any", "user name=" + fits + "\r\nPassword=" + tooLong + "\r\n");
  ASSERT_TRUE(Connect()) << RunLog();
  EXPECT_EQ(Stored("user name"), EncodeText(fits));
  EXPECT_EQ(Stored("Password"), tooLong);
  const std::string log = RunLog();
  EXPECT_NE(log.find("数据库设置Password编码后超过2047字节，未写回"), std::string::npos);
  EXPECT_EQ(log.find("数据库设置user name编码后"), std::string::npos);
}

#endif  // LISD_SCRIPTED_ODBC_DRIVER

}  // namespace
}  // namespace lis

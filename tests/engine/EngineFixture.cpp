#include "EngineFixture.h"

#include <sqlite3.h>
#include <stdlib.h>
#ifndef _WIN32
#  include <unistd.h>
#endif

#include <fstream>
#include <iterator>

#include "common/uCommonFunction.h"
#include "engine/uSampleDispenseOperate.h"
#include "host/DemoDatabase.h"
#include "platform/Gbk.h"
#include "startup/uGlobalVar.h"
#include "tests/foundation/TempDir.h"

namespace lis::test {

namespace fs = std::filesystem;

void EngineTest::SetUp() {
  const DateTime now = *DateTime::Parse(kFixedNow);
  DateTime::SetClockForTesting([now] { return now; });
  dir_ = fs::temp_directory_path() /
         ("lisd-engine-" + std::to_string(lis::testing::ProcessId()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir_);
  host::InitDemoFolder(dir_.string(), "");
  dbPath_ = (dir_ / host::kDemoDatabaseFile).string();
  lis::testing::SetEnv("LISDISPENSE_APP_PATH", dir_.string());
  lis::testing::SetEnv("LISDISPENSE_NODE_NAME", "DEMO");
  lis::testing::SetEnv("LISDISPENSE_SYSTEM_DIR", dir_.string());
  StartDataModule();
  CreateDispenseWorkState();
  InstallDialogs(std::make_unique<RecordingDialogs>(shown_, answer_));
}

void EngineTest::TearDown() {
  InstallDialogs(nullptr);
  FreeDispenseWorkState();
  SetDmMain(nullptr);
  dm_.reset();
  ResetGlobalVars();
  DateTime::SetClockForTesting({});
  fs::remove_all(dir_);
}

void EngineTest::StartDataModule(const std::string& sqliteSql) {
  SetDmMain(nullptr);
  dm_.reset();
  if (!sqliteSql.empty()) Sqlite(sqliteSql);
  dm_ = std::make_unique<TdmMain>();
  ASSERT_TRUE(dm_->ConnectDatabase());
  dm_->LoadLookupData();
  dm_->LoadParameters();
  dm_->SelectDispenseType();
  SetDmMain(dm_.get());
}

void EngineTest::Exec(const std::string& sql) { SharedConnection().Execute(sql); }

std::vector<std::string> EngineTest::Rows(const std::string& sql) {
  std::vector<std::string> out;
  const db::ResultSet r = SharedConnection().Query(sql);
  for (const auto& row : r.rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line += "|";
      line += row[i].IsNull() ? "NULL" : row[i].AsText();
    }
    out.push_back(line);
  }
  return out;
}

std::string EngineTest::One(const std::string& sql) {
  const auto rows = Rows(sql);
  return rows.empty() ? "<none>" : rows.front();
}

void EngineTest::Sqlite(const std::string& sql) const {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << message;
}

std::int32_t EngineTest::Dispense(const std::string& serialNo) {
  return DispenseSamples(QuotedSql(serialNo));
}

std::vector<std::string> EngineTest::Placement(const std::string& serialNo) {
  return Rows(
      "select cast(a.ItemNo as varchar(10)) + '>' + cast(b.EquipNo as varchar(10)) + ':' + "
      "b.sampleno from DispenseItemResult a join DispenseEquipResult b on a.TempOrder = "
      "b.TempOrder where a.SerialNo = " +
      QuotedSql(serialNo) + " order by a.ItemNo, b.EquipNo");
}

void EngineTest::AddRequest(const std::string& serialNo, const std::vector<int>& items,
                            int sickType, const std::string& inceptTime, int testType,
                            int sampleType, int samplingGroup) {
  const std::string s = QuotedSql(serialNo);
  Exec(
      "insert into NRequestForm (SerialNo, jztype, jytype, TestTypeNo, SampleTypeNo, "
      "SamplingGroupNo, Signflag, inceptTime, ReceiveFlag, DispenseFlag) values (" +
      s + ", " + std::to_string(sickType) + ", " + std::to_string(testType) + ", 1, " +
      std::to_string(sampleType) + ", " + std::to_string(samplingGroup) + ", 1, " +
      (inceptTime.empty() ? std::string("NULL") : QuotedSql(inceptTime)) + ", 0, NULL)");
  for (int item : items)
    Exec("insert into NRequestItem (SerialNo, ParItemNo, itemno, receiveflag) values (" + s + ", " +
         std::to_string(item) + ", " + std::to_string(item) + ", 0)");
}

std::vector<std::string> EngineTest::Shown() const {
  std::vector<std::string> out;
  for (const auto& s : shown_) out.push_back("[" + s.caption + "] " + s.text);
  return out;
}

std::string EngineTest::FileText(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  return GbkToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string EngineTest::RunLog() const { return FileText(GlobalVars().RunLogFile); }

void EngineTest::SetIni(const std::string& section, const std::string& key,
                        const std::string& value) {
  WriteIniValue(GlobalVars().IniFileName, section, key, kIniKindText, Variant(value));
}

}  // namespace lis::test

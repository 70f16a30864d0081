/*
 * Builds the surroundings of each engine test and offers shortcuts for filling, running and
 * inspecting them. SetUp prepares clock, folder, environment and work state, then StartDataModule
 * starts the library; a test may call the latter again to restart on the same database. Most SQL
 * helpers use the library's shared connection and so need a started context, while Sqlite works on
 * the database file by its path.
 */
#include "EngineFixture.h"

#include <sqlite3.h>
#include <stdlib.h>
#ifndef _WIN32
#  include <unistd.h>
#endif

#include <fstream>
#include <iterator>

#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "engine/DispenseRun.h"
#include "engine/WorkState.h"
#include "host/DemoDatabase.h"
#include "platform/Gbk.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"
#include "tests/support/Environment.h"
#include "tests/support/Rows.h"

namespace lis::test {

namespace fs = std::filesystem;

void EngineTest::SetUp() {
  clock_.emplace(*DateTime::Parse(kFixedNow));
  folder_.emplace("lisd-engine");
  dir_ = folder_->path();
  host::InitDemoFolder(dir_.string(), "");
  dbPath_ = (dir_ / host::kDemoDatabaseFile).string();
  // The start options carry only the dialogs, so the folder and node name must be in the
  // environment before the library starts.
  testing::SetEnvironment("LISDISPENSE_APP_PATH", dir_.string());
  testing::SetEnvironment("LISDISPENSE_NODE_NAME", "DEMO");
  testing::SetEnvironment("LISDISPENSE_SYSTEM_DIR", dir_.string());
  // The work state exists from before the start, as after the library load.
  CreateDispenseWorkState();
  StartDataModule();
}

void EngineTest::TearDown() {
  // dm_ points into the context, so it is cleared first. The context then goes while its work
  // state, globals, clock and folder still exist.
  dm_ = nullptr;
  lib_.reset();
  FreeDispenseWorkState();
  ResetGlobalVars();
  clock_.reset();
  folder_.reset();
}

void EngineTest::StartDataModule(const std::string& sqliteSql) {
  dm_ = nullptr;
  // The old context is released before the plain SQLite runs, so the new one starts on the changed
  // file.
  lib_.reset();
  if (!sqliteSql.empty()) Sqlite(sqliteSql);
  LibraryOptions options;
  // The dialogs refer to shown_ but copy answer_: messages accumulate across restarts, whereas a
  // changed answer_ takes effect only after another StartDataModule.
  options.dialogs = std::make_unique<RecordingDialogs>(shown_, answer_);
  // A failed assertion leaves only this function, with dm_ still null.
  ASSERT_EQ(LibraryContext::Start(std::move(options), &lib_), StartStatus::Started);
  dm_ = &lib_->DataModule();
}

void EngineTest::Exec(const std::string& sql) { SharedConnection().Execute(sql); }

std::vector<std::string> EngineTest::Rows(const std::string& sql) {
  return testing::QueryRows(SharedConnection(), sql);
}

std::string EngineTest::One(const std::string& sql) { return testing::FirstRow(Rows(sql)); }

void EngineTest::Sqlite(const std::string& sql) const { testing::SqliteFileExec(dbPath_, sql); }

std::int32_t EngineTest::Dispense(const std::string& serialNo) {
  return DispenseSamples(QuotedSql(serialNo));
}

std::vector<std::string> EngineTest::Placement(const std::string& serialNo) {
  // Item 101 on target 8 with number 5 reads "101>8:5". The casts make + join text instead of
  // adding numbers. An item on two targets gives two rows, an undispensed one none.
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
  // testType goes into jytype, while TestTypeNo is fixed at 1. An empty inceptTime is stored as
  // NULL, not as an empty string.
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
  // The bytes are GBK; converting them lets tests compare with UTF-8 literals.
  return GbkToUtf8(testing::ReadBytes(path));
}

std::string EngineTest::RunLog() const { return FileText(GlobalVars().RunLogFile); }

void EngineTest::SetIni(const std::string& section, const std::string& key,
                        const std::string& value) {
  WriteIniValue(GlobalVars().IniFileName, section, key, kIniKindText, Variant(value));
}

}  // namespace lis::test

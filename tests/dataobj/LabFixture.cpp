#include "tests/dataobj/LabFixture.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "dataobj/ConnectionRegistry.h"
#include "platform/Gbk.h"
#include "platform/db/sqlite/SqliteConnection.h"
#include "startup/SettingsState.h"
#include "tests/support/LogText.h"
#include "tests/support/Rows.h"

namespace lis::testing {
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void LoadDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  for (const char* file : {"/schema/sqlite.sql", "/schema/demo.sql"}) {
    char* error = nullptr;
    const std::string sql = ReadFile(std::string(LISD_SOURCE_DIR) + file);
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "?";
      sqlite3_free(error);
      sqlite3_close(db);
      throw std::runtime_error(std::string(file) + ": " + message);
    }
  }
  sqlite3_close(db);
}

// The demo database, loaded once per test program and copied for each test.
const std::string& TemplateDatabase() {
  // Removed when the test program ends.
  static const TempFolder folder("lisd-dataobj-template");
  static const std::string file = [] {
    std::string made = folder / "lis.db";
    LoadDatabase(made);
    return made;
  }();
  return file;
}

}  // namespace

db::ExecResult FaultyConnection::Execute(std::string_view sql) {
  ++count_;
  executed.emplace_back(sql);
  if (loseAt_ > 0 && count_ >= loseAt_ && !lost_) {
    lost_ = true;
    // The server drops the transaction of a connection it lost.
    if (inner_->InTransaction()) inner_->Rollback();
  }
  if (lost_) throw db::DbError("[08S01] 通讯链接失败", "08S01", 10054);
  if (count_ == failAt_)
    throw db::DbError("injected failure of statement " + std::to_string(count_), "42000", 50000);
  return inner_->Execute(sql);
}

void FaultyConnection::BeginTransaction() {
  if (lost_) throw db::DbError("[08S01] 通讯链接失败", "08S01", 10054);
  inner_->BeginTransaction();
}

void FaultyConnection::Commit() {
  if (lost_) throw db::DbError("[08S01] 通讯链接失败", "08S01", 10054);
  if (failCommit_) throw db::DbError("injected commit failure", "40001", 1205);
  inner_->Commit();
}

void FaultyConnection::Rollback() {
  if (lost_) throw db::DbError("[08S01] 通讯链接失败", "08S01", 10054);
  inner_->Rollback();
}

void FaultyConnection::Restore() {
  lost_ = false;
  failAt_ = loseAt_ = 0;
  failCommit_ = false;
}

void LabFixture::SetUp() {
  folder_.emplace("lisd-dataobj");
  dir_ = folder_->Slash();
  dbPath_ = dir_ + "lis.db";
  fs::copy_file(TemplateDatabase(), dbPath_);
  GlobalVars().LisLogFile = dir_ + "lis.log";
  GlobalVars().RunLogFile = dir_ + "run.log";
  PublishLogSettings();
  db_ = db::MakeSqliteConnection(dbPath_);
  db_->Open();
  SetSharedConnection(db_.get());
}

void LabFixture::TearDown() {
  FreeAllConnections();
  SetSharedConnection(nullptr);
  db_.reset();
  ResetGlobalVars();
  folder_.reset();
}

void LabFixture::Exec(const std::string& sql) { db_->Execute(sql); }

std::vector<std::string> LabFixture::Rows(const std::string& sql) { return QueryRows(*db_, sql); }

std::string LabFixture::One(const std::string& sql) { return FirstRow(Rows(sql)); }

std::string LabFixture::LisLog() const { return LogWithoutTimes(GlobalVars().LisLogFile); }

std::string LabFixture::RunLog() const { return LogWithoutTimes(GlobalVars().RunLogFile); }

void LabFixture::ClearLisLog() const {
  // The log is held open between lines. On Windows a file deleted while it is
  // held keeps its name until the handle goes; the next line lets it go when
  // the system reports the deletion pending, which not every Windows layer
  // does. Closing first makes the test independent of that report.
  CloseLogFiles();
  std::error_code ec;
  fs::remove(GlobalVars().LisLogFile, ec);
}

}  // namespace lis::testing

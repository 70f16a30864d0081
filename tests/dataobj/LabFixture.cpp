#include "tests/dataobj/LabFixture.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/QueryHelpers.h"
#include "dataobj/DataLink.h"
#include "platform/Gbk.h"
#include "platform/db/sqlite/SqliteConnection.h"
#include "startup/uGlobalVar.h"
#include "tests/foundation/TempDir.h"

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
  // Never destroyed: the clean-up at exit still reads it.
  static const std::string* const path = new std::string([] {
    const std::string file = lis::testing::MakeTempFolder("lisd-dataobj-template-") + "/lis.db";
    LoadDatabase(file);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::path(TemplateDatabase()).parent_path(), ec);
    });
    return file;
  }());
  return *path;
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
  dir_ = lis::testing::MakeTempFolder("lisd-dataobj-") + "/";
  dbPath_ = dir_ + "lis.db";
  fs::copy_file(TemplateDatabase(), dbPath_);
  GlobalVars().LisLogFile = dir_ + "lis.log";
  GlobalVars().RunLogFile = dir_ + "run.log";
  db_ = db::MakeSqliteConnection(dbPath_);
  db_->Open();
  SetSharedConnection(db_.get());
}

void LabFixture::TearDown() {
  FreeAllConnections();
  SetSharedConnection(nullptr);
  db_.reset();
  ResetGlobalVars();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void LabFixture::Exec(const std::string& sql) { db_->Execute(sql); }

std::vector<std::string> LabFixture::Rows(const std::string& sql) {
  const db::ResultSet rs = db_->Query(sql);
  std::vector<std::string> out;
  for (const auto& row : rs.rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line += "|";
      line += row[i].IsNull() ? "~" : row[i].AsText();
    }
    out.push_back(line);
  }
  return out;
}

std::string LabFixture::One(const std::string& sql) {
  const auto rows = Rows(sql);
  return rows.empty() ? "<none>" : rows.front();
}

std::string LabFixture::LisLog() const {
  std::ifstream in(GlobalVars().LisLogFile, std::ios::binary);
  const std::string text = GbkToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
  std::istringstream lines(text);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto bar = line.find(" | ");
    out += (bar == 12 ? line.substr(15) : line) + "\n";
  }
  return out;
}

void LabFixture::ClearLisLog() const {
  std::error_code ec;
  fs::remove(GlobalVars().LisLogFile, ec);
}

}  // namespace lis::testing

// Feeds arbitrary text to the T-SQL layer: tokenizer, parser, translator and
// batch runner, against an in-memory database with a small schema. Any
// outcome is fine except a crash, a sanitizer report or an exception other
// than DbError.

#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/db/sqlite/SqliteConnection.h"

namespace {

// A small schema of the kinds the layer types by: integers, texts with
// NOCASE, date-times, floats, bits, the counter table of P_GetMaxFormNo.
constexpr const char* kSchema =
    "CREATE TABLE T (id int NOT NULL PRIMARY KEY, name varchar(20) COLLATE NOCASE, at datetime,"
    " f float, b bit, big bigint);"
    "CREATE TABLE U (id int NOT NULL, t_id int, code varchar(5) COLLATE NOCASE NOT NULL);"
    "CREATE TABLE FormNoCounter (CounterNo int NOT NULL PRIMARY KEY, CounterName varchar(50)"
    " COLLATE NOCASE, CounterValue int NOT NULL DEFAULT 0);"
    "CREATE TABLE NRequestForm (SerialNo varchar(50) COLLATE NOCASE NOT NULL PRIMARY KEY,"
    " ReceiveFlag int, SignFlag int, DispenseFlag int);"
    "CREATE TABLE NRequestItem (SerialNo varchar(50) COLLATE NOCASE NOT NULL, ParItemNo int);"
    "CREATE TABLE TestItem (ItemNo int NOT NULL PRIMARY KEY, CName varchar(50) COLLATE NOCASE);"
    "CREATE TABLE ReportForm (SerialNo varchar(50) COLLATE NOCASE);"
    "INSERT INTO T VALUES (1, 'ab', '2024-03-05 14:20:33.123', 1.5, 1, 10), (2, 'AB  ', NULL,"
    " NULL, 0, NULL), (3, '10', '2024-12-31 00:00:00.000', 2, NULL, 5);"
    "INSERT INTO U VALUES (1, 1, 'x'), (2, 3, 'Y');"
    "INSERT INTO NRequestForm VALUES ('1001', 0, 1, NULL);"
    "INSERT INTO NRequestItem VALUES ('1001', 101);"
    "INSERT INTO TestItem VALUES (101, 'name');";

lis::db::Connection& Database() {
  static std::unique_ptr<lis::db::Connection> conn = [] {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("lisd-tsql-fuzz-" + std::to_string(::getpid()) + ".db"))
                                 .string();
    std::remove(path.c_str());
    sqlite3* raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    sqlite3_exec(raw, kSchema, nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    auto c = lis::db::MakeSqliteConnection(path);
    c->Open();
    return c;
  }();
  return *conn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string sql(reinterpret_cast<const char*>(data), size);
  lis::db::Connection& c = Database();
  try {
    c.Execute(sql);
  } catch (const lis::db::DbError&) {
    // Refused or failed: both are answers.
  }
  // Leave no transaction open for the next input.
  while (c.InTransaction()) {
    try {
      c.Rollback();
    } catch (const lis::db::DbError&) {
      break;
    }
  }
  return 0;
}

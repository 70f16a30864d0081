#pragma once
// What the benchmarks share to build their databases with SQLite itself and to
// start the library on them: statement helpers that throw on failure, a demo
// folder opened for filling, the 20-item specimen every run benchmark
// dispenses, and the library started on a folder.

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/DemoDatabase.h"
#include "library/LibraryContext.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"

namespace lis::bench {

// Throws with `what` (cut to 120 characters) and SQLite's message unless `rc`
// is a success code.
inline void Check(int rc, sqlite3* db, const std::string& what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(what.substr(0, 120) + ": " + sqlite3_errmsg(db));
}

// Runs every statement of `sql`; throws on the first that fails.
inline void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(sql.substr(0, 80) + ": " + message);
  }
}

// Binds `text` to parameter `column` of `st` (copied).
inline void Text(sqlite3_stmt* st, int column, const std::string& text) {
  sqlite3_bind_text(st, column, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Runs `sql` once per row, binding the values `bind` gives for row i.
template <typename Bind>
void Fill(sqlite3* db, const char* sql, int rows, Bind bind) {
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, sql);
  for (int i = 0; i < rows; ++i) {
    bind(st, i);
    Check(sqlite3_step(st), db, sql);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

// Makes `dir` a fresh demo folder and opens its database with a transaction
// begun (WAL journal); the caller fills it, commits and closes it.
inline sqlite3* OpenNewDemoFolder(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  host::InitDemoFolder(dir.string(), "");
  sqlite3* db = nullptr;
  const std::string path = (dir / host::kDemoDatabaseFile).string();
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + path);
  Exec(db, "PRAGMA journal_mode=WAL; BEGIN;");
  return db;
}

// The specimen of the run benchmarks: 20 items, 30 instruments numbering by
// date and a running number, each item ranked first on an instrument of its
// own, so that every run numbers 20 targets.
inline constexpr int kItems = 20;
inline constexpr int kInstruments = 30;
inline constexpr int kFirstItem = 201;
inline constexpr int kFirstInstrument = 101;
inline constexpr const char* kSpecimen = "BENCH";

inline std::string Prefix(int instrument) { return "K" + std::to_string(instrument - 100); }
inline int SectionOf(int instrument) { return 1 + instrument % 5; }

// A running number as the benchmarks' sample numbers end: four digits.
inline std::string RunningNumber(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04d", n % 10000);
  return buf;
}

// `rows` earlier dispenses (TempOrder 1 to rows), spread over the instruments
// and the 29 days before today that the start-up purge keeps, each with one
// item row.
inline void FillEarlierDispenses(sqlite3* db, int rows) {
  const lis::DateTime today = lis::DateTime::Today();
  Fill(db,
       "INSERT INTO DispenseEquipResult (TempOrder, EquipNo, sampleno, SampleNoRule, DispenseTime, "
       "DispenseTypeNo, DispenseUserNo, autowritestatus, CombinationField) VALUES "
       "(?, ?, ?, '', ?, 1, 0, 0, ?)",
       rows, [&](sqlite3_stmt* st, int i) {
         const int e = kFirstInstrument + i % kInstruments;
         const lis::DateTime day = today.AddDays(-((i / kInstruments) % 29));
         const std::string no =
             Prefix(e) + day.Format("yyyymmdd") + RunningNumber(i / (kInstruments * 29) + 1);
         sqlite3_bind_int(st, 1, i + 1);
         sqlite3_bind_int(st, 2, e);
         Text(st, 3, no);
         Text(st, 4, day.Format("yyyy-mm-dd") + " 08:00:00.000");
         Text(st, 5, day.Format("yyyymmdd") + ":" + std::to_string(SectionOf(e)) + ":" + no + ":1");
       });
  Fill(db,
       "INSERT INTO DispenseItemResult (TempOrder, SerialOrder, SerialNo, ItemNo, DispenseBatch) "
       "VALUES (?, '', ?, ?, '')",
       rows, [&](sqlite3_stmt* st, int i) {
         sqlite3_bind_int(st, 1, i + 1);
         Text(st, 2, "H" + std::to_string(i));
         sqlite3_bind_int(st, 3, kFirstItem + i % kItems);
       });
}

// `rows` rows of the laboratory table `table` (RequestForm or ReportForm) over
// the year before today, their running numbers counted on from `offset`.
inline void FillLaboratoryRows(sqlite3* db, const std::string& table, int rows, int offset) {
  const lis::DateTime today = lis::DateTime::Today();
  const std::string sql = "INSERT INTO " + table +
                          " (ReceiveDate, SectionNo, TestTypeNo, SampleNo, SerialNo) VALUES "
                          "(?, ?, 1, ?, ?)";
  Fill(db, sql.c_str(), rows, [&](sqlite3_stmt* st, int i) {
    const int e = kFirstInstrument + i % kInstruments;
    const lis::DateTime day = today.AddDays(-((i / kInstruments) % 365));
    Text(st, 1, day.Format("yyyy-mm-dd") + " 00:00:00.000");
    sqlite3_bind_int(st, 2, SectionOf(e));
    Text(st, 3,
         Prefix(e) + day.Format("yyyymmdd") + RunningNumber(offset + i / (kInstruments * 365) + 1));
    Text(st, 4, "L" + std::to_string(i));
  });
}

// Adds the instruments, the items, their candidates and the signed-in specimen.
inline void AddTwentyItemSpecimen(sqlite3* db) {
  Fill(db,
       "INSERT INTO Equipment (EquipNo, CName, ShortName, SectionNo, Visible) VALUES (?,?,?,?,1)",
       kInstruments, [](sqlite3_stmt* st, int i) {
         const int e = kFirstInstrument + i;
         sqlite3_bind_int(st, 1, e);
         Text(st, 2, "仪器" + std::to_string(e));
         Text(st, 3, Prefix(e));
         sqlite3_bind_int(st, 4, SectionOf(e));
       });
  Fill(db,
       "INSERT INTO DispenseEquip (DispenseTypeNo, EquipNo, DispenseOrder, UseTimeMin, UseTimeMax, "
       "SampleNoRule, TestTimes, DispenseDateMin, DispenseDateMax, DispenseTimeMin, "
       "DispenseTimeMax, ReceiveDateMin, ReceiveTimeMin, autowrite) VALUES (1, ?, ?, "
       "'1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', ?, 0, 0, 0, '00:00:00', "
       "'00:00:00', 0, '00:00:00', 0)",
       kInstruments, [](sqlite3_stmt* st, int i) {
         const int e = kFirstInstrument + i;
         sqlite3_bind_int(st, 1, e);
         sqlite3_bind_int(st, 2, 100 + i);
         Text(st, 3, Prefix(e) + "[yyyymmdd]{Y}<dy>(0001-9999)");
       });
  Fill(db,
       "INSERT INTO TestItem (ItemNo, CName, ShortName, ISPROFILE, Visible, DispOrder) VALUES "
       "(?, ?, ?, 0, 1, ?)",
       kItems, [](sqlite3_stmt* st, int i) {
         sqlite3_bind_int(st, 1, kFirstItem + i);
         Text(st, 2, "项目" + std::to_string(i));
         Text(st, 3, "I" + std::to_string(i));
         sqlite3_bind_int(st, 4, kFirstItem + i);
       });
  // Every item may go to every instrument; each ranks one instrument of its own first.
  Fill(db,
       "INSERT INTO DispenseEquipItem (DispenseTypeNo, EquipNo, ItemNo, DispOrder) VALUES (1, ?, "
       "?, ?)",
       kItems * kInstruments, [](sqlite3_stmt* st, int i) {
         const int item = i / kInstruments, e = i % kInstruments;
         sqlite3_bind_int(st, 1, kFirstInstrument + e);
         sqlite3_bind_int(st, 2, kFirstItem + item);
         if (e == item)
           sqlite3_bind_int(st, 3, 1);
         else
           sqlite3_bind_null(st, 3);
       });
  Exec(db, std::string("INSERT INTO NRequestForm (SerialNo, jztype, jytype, TestTypeNo, "
                       "SampleTypeNo, SamplingGroupNo, Signflag, ReceiveFlag) VALUES ('") +
               kSpecimen + "', 2, 1, 1, 1, 1, 1, 0)");
  Fill(db,
       "INSERT INTO NRequestItem (SerialNo, ParItemNo, itemno, receiveflag) VALUES (?, ?, ?, 0)",
       kItems, [](sqlite3_stmt* st, int i) {
         Text(st, 1, kSpecimen);
         sqlite3_bind_int(st, 2, kFirstItem + i);
         sqlite3_bind_int(st, 3, kFirstItem + i);
       });
}

// Starts the library on the demo folder `dir` as node DEMO, without a screen;
// throws when it does not start.
inline void StartLibraryOn(const std::filesystem::path& dir,
                           std::unique_ptr<LibraryContext>* context) {
  setenv("LISDISPENSE_APP_PATH", dir.c_str(), 1);
  setenv("LISDISPENSE_NODE_NAME", "DEMO", 1);
  setenv("LISDISPENSE_SYSTEM_DIR", dir.c_str(), 1);
  LibraryOptions options;
  options.dialogs = std::make_unique<NonInteractiveDialogs>(nullptr, false);
  if (LibraryContext::Start(std::move(options), context) != StartStatus::Started)
    throw std::runtime_error("the library did not start");
}

}  // namespace lis::bench

// The T-SQL layer against SQLite itself, on the statements of a real
// dispense run. One 20-item dispense (20 targets, 30 instruments, 1 000
// earlier results) runs once through the library with the connection's trace
// on; the trace holds every batch the run sent, the SQLite statements it
// became and the values they bound. Each benchmark then takes the batches of
// one kind and runs them, in every iteration, twice on the same connection:
//   layer   Connection::Execute of the batch texts, as the library sends them;
//   replay  the SQLite statements of those batches, prepared once beforehand,
//           bound with the same values and stepped through their rows.
// Time is the layer's; the counters give both and `ratio` = layer / replay,
// measured together so that the noise of the machine falls on both.
// Writes run inside one transaction and are undone after each half (outside
// the timing) by a savepoint, so that every iteration sees the same rows;
// reads run both on their own and inside a transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/QueryHelpers.h"
#include "engine/DispenseRun.h"
#include "host/DemoDatabase.h"
#include "library/LibraryContext.h"
#include "platform/Text.h"
#include "platform/db/sqlite/SqliteConnection.h"
#include "startup/DataModule.h"
#include "startup/SettingsState.h"

namespace {

namespace fs = std::filesystem;

constexpr int kItems = 20;
constexpr int kInstruments = 30;
constexpr int kEarlier = 1'000;
constexpr int kFirstItem = 201;
constexpr int kFirstInstrument = 101;
constexpr const char* kSpecimen = "BENCH";

void Check(int rc, sqlite3* db, const std::string& what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(what.substr(0, 120) + ": " + sqlite3_errmsg(db));
}

void Exec(sqlite3* db, const std::string& sql) {
  Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql);
}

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

void Text(sqlite3_stmt* st, int column, const std::string& text) {
  sqlite3_bind_text(st, column, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string Prefix(int instrument) { return "K" + std::to_string(instrument - 100); }
int SectionOf(int instrument) { return 1 + instrument % 5; }

std::string Number(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04d", n % 10000);
  return buf;
}

// A demo folder with 30 instruments numbering by date and a running number,
// a specimen of 20 items each ranked first on an instrument of its own, and
// earlier results and laboratory rows.
fs::path MakeFolder() {
  const fs::path dir =
      fs::temp_directory_path() / ("lisd-bench-replay-" + std::to_string(getpid()));
  fs::remove_all(dir);
  lis::host::InitDemoFolder(dir.string(), "");
  sqlite3* db = nullptr;
  const std::string path = (dir / lis::host::kDemoDatabaseFile).string();
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + path);
  Exec(db, "PRAGMA journal_mode=WAL; BEGIN;");
  const lis::DateTime today = lis::DateTime::Today();
  Fill(db,
       "INSERT INTO Equipment (EquipNo, CName, ShortName, SectionNo, Visible) VALUES (?,?,?,?,1)",
       kInstruments, [](sqlite3_stmt* st, int i) {
         const int e = kFirstInstrument + i;
         sqlite3_bind_int(st, 1, e);
         Text(st, 2, "E" + std::to_string(e));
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
         Text(st, 2, "T" + std::to_string(i));
         Text(st, 3, "I" + std::to_string(i));
         sqlite3_bind_int(st, 4, kFirstItem + i);
       });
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
  Fill(db,
       "INSERT INTO DispenseEquipResult (TempOrder, EquipNo, sampleno, SampleNoRule, DispenseTime, "
       "DispenseTypeNo, DispenseUserNo, autowritestatus, CombinationField) VALUES "
       "(?, ?, ?, '', ?, 1, 0, 0, ?)",
       kEarlier, [&](sqlite3_stmt* st, int i) {
         const int e = kFirstInstrument + i % kInstruments;
         const lis::DateTime day = today.AddDays(-((i / kInstruments) % 29));
         const std::string no =
             Prefix(e) + day.Format("yyyymmdd") + Number(i / (kInstruments * 29) + 1);
         sqlite3_bind_int(st, 1, i + 1);
         sqlite3_bind_int(st, 2, e);
         Text(st, 3, no);
         Text(st, 4, day.Format("yyyy-mm-dd") + " 08:00:00.000");
         Text(st, 5, day.Format("yyyymmdd") + ":" + std::to_string(SectionOf(e)) + ":" + no + ":1");
       });
  Fill(db,
       "INSERT INTO DispenseItemResult (TempOrder, SerialOrder, SerialNo, ItemNo, DispenseBatch) "
       "VALUES (?, '', ?, ?, '')",
       kEarlier, [&](sqlite3_stmt* st, int i) {
         sqlite3_bind_int(st, 1, i + 1);
         Text(st, 2, "H" + std::to_string(i));
         sqlite3_bind_int(st, 3, kFirstItem + i % kItems);
       });
  Fill(db,
       "INSERT INTO RequestForm (ReceiveDate, SectionNo, TestTypeNo, SampleNo, SerialNo) VALUES "
       "(?, ?, 1, ?, ?)",
       kEarlier, [&](sqlite3_stmt* st, int i) {
         const int e = kFirstInstrument + i % kInstruments;
         const lis::DateTime day = today.AddDays(-((i / kInstruments) % 365));
         Text(st, 1, day.Format("yyyy-mm-dd") + " 00:00:00.000");
         sqlite3_bind_int(st, 2, SectionOf(e));
         Text(st, 3, Prefix(e) + day.Format("yyyymmdd") + Number(i / (kInstruments * 365) + 1));
         Text(st, 4, "L" + std::to_string(i));
       });
  Exec(db, "UPDATE FormNoCounter SET CounterValue = " + std::to_string(kEarlier) +
               " WHERE CounterNo = 2; COMMIT; ANALYZE;");
  sqlite3_close(db);
  return dir;
}

// The kinds of statement a dispense run sends.
enum class Kind { KeyedSelect, Join, Insert, Update, NumberSearch, FlagUpdate, Other };

Kind KindOf(const std::string& batch) {
  const std::string t = lis::text::AsciiLower(batch);
  const std::size_t start = t.find_first_not_of(" \t\r\n");
  const std::string head = start == std::string::npos ? "" : t.substr(start, 12);
  if (t.find("as highest") != std::string::npos || t.find("as found") != std::string::npos ||
      t.find("max(case when len(sampleno)") != std::string::npos)
    return Kind::NumberSearch;
  if (head.rfind("update", 0) == 0)
    return t.find("set dispenseflag = b.dispenseflag") != std::string::npos ? Kind::FlagUpdate
                                                                            : Kind::Update;
  if (head.rfind("insert", 0) == 0) return Kind::Insert;
  if (head.rfind("select", 0) == 0)
    return t.find(" join ") != std::string::npos ? Kind::Join : Kind::KeyedSelect;
  return Kind::Other;
}

struct Replayed {
  std::string sql;
  std::vector<lis::Variant> values;
};
struct Captured {
  std::string batch;
  std::vector<Replayed> statements;
};

// The library started on the folder, the run traced once.
struct Workload {
  Workload() : dir(MakeFolder()) {
    setenv("LISDISPENSE_APP_PATH", dir.c_str(), 1);
    setenv("LISDISPENSE_NODE_NAME", "DEMO", 1);
    setenv("LISDISPENSE_SYSTEM_DIR", dir.c_str(), 1);
    lis::LibraryOptions options;
    options.dialogs = std::make_unique<lis::NonInteractiveDialogs>(nullptr, false);
    if (lis::LibraryContext::Start(std::move(options), &context) != lis::StartStatus::Started)
      throw std::runtime_error("the library did not start");
    lis::db::Connection& c = lis::SharedConnection();
    // The statements of one Execute share its number (counted when it ends).
    std::int64_t last = -1;
    lis::db::SetSqliteTrace(c,
                            [&](std::int64_t number, std::string_view batch, const std::string& sql,
                                const std::vector<lis::Variant>& values) {
                              if (number != last) batches.push_back({std::string(batch), {}});
                              last = number;
                              batches.back().statements.push_back({sql, values});
                            });
    const bool ok = lis::DispenseSamples(std::string("'") + kSpecimen + "'") == lis::kDispenseDone;
    lis::db::SetSqliteTrace(c, {});
    if (!ok) throw std::runtime_error("the traced run did not return 0");
    SplitByLine();
    // The run's results go again; the benchmarks undo what they write themselves.
    c.Execute(std::string("delete from DispenseItemResult where SerialNo = '") + kSpecimen +
              "' delete from DispenseEquipResult where TempOrder > " + std::to_string(kEarlier) +
              " update NRequestForm set DispenseFlag = NULL where SerialNo = '" + kSpecimen +
              "' update NRequestItem set ItemDispenseFlag = NULL where SerialNo = '" + kSpecimen +
              "'");
  }
  // A batch that writes one statement per line (the item's result row and
  // its flag) becomes one batch per line, so that each kind is measured alone.
  void SplitByLine() {
    std::vector<Captured> split;
    for (Captured& b : batches) {
      std::vector<std::string> lines;
      for (std::size_t at = 0; at <= b.batch.size();) {
        std::size_t end = b.batch.find('\n', at);
        if (end == std::string::npos) end = b.batch.size();
        lines.push_back(b.batch.substr(at, end - at));
        at = end + 1;
      }
      if (lines.size() < 2 || lines.size() != b.statements.size()) {
        split.push_back(std::move(b));
        continue;
      }
      for (std::size_t i = 0; i < lines.size(); ++i) split.push_back({lines[i], {b.statements[i]}});
    }
    batches = std::move(split);
  }
  ~Workload() {
    context.reset();
    lis::ResetGlobalVars();
    fs::remove_all(dir);
  }
  fs::path dir;
  std::unique_ptr<lis::LibraryContext> context;
  std::vector<Captured> batches;
};

Workload& TheWorkload() {
  static Workload w;
  return w;
}

void Bind(sqlite3_stmt* st, int i, const lis::Variant& v) {
  switch (v.type()) {
    case lis::Variant::Type::Null:
      sqlite3_bind_null(st, i);
      break;
    case lis::Variant::Type::Bool:
      sqlite3_bind_int(st, i, v.GetBool() ? 1 : 0);
      break;
    case lis::Variant::Type::Int:
      sqlite3_bind_int64(st, i, v.GetInt());
      break;
    case lis::Variant::Type::Float:
      sqlite3_bind_double(st, i, v.GetFloat());
      break;
    default: {
      const std::string& s = v.GetText();
      sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    }
  }
}

struct Prepared {
  sqlite3_stmt* st;
  const std::vector<lis::Variant>* values;
};

// Steps the statement through its rows, reading every column as a client would.
std::size_t StepAll(sqlite3* db, const Prepared& p) {
  for (std::size_t i = 0; i < p.values->size(); ++i)
    Bind(p.st, static_cast<int>(i + 1), (*p.values)[i]);
  std::size_t seen = 0;
  int rc;
  const int width = sqlite3_column_count(p.st);
  while ((rc = sqlite3_step(p.st)) == SQLITE_ROW)
    for (int c = 0; c < width; ++c) {
      switch (sqlite3_column_type(p.st, c)) {
        case SQLITE_INTEGER:
          seen += static_cast<std::size_t>(sqlite3_column_int64(p.st, c));
          break;
        case SQLITE_FLOAT:
          seen += static_cast<std::size_t>(sqlite3_column_double(p.st, c));
          break;
        case SQLITE_NULL:
          break;
        default:
          seen += static_cast<std::size_t>(sqlite3_column_bytes(p.st, c));
      }
    }
  // The statement's text only for a failure: building it for every step
  // would be time the replay spends that a client does not.
  if (rc != SQLITE_DONE) Check(rc, db, sqlite3_sql(p.st));
  sqlite3_reset(p.st);
  sqlite3_clear_bindings(p.st);
  return seen;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads run on their own (each statement its own read transaction, as the
// run's first look-ups do) or, with `inTransaction`, inside one transaction
// (as the statements of the run's automatic part do).
void Replay(benchmark::State& state, Kind kind, bool inTransaction) {
  Workload& w = TheWorkload();
  lis::db::Connection& c = lis::SharedConnection();
  sqlite3* db = lis::db::SqliteHandleOf(c);
  std::vector<const Captured*> batches;
  std::vector<Prepared> statements;
  for (const Captured& b : w.batches) {
    if (KindOf(b.batch) != kind) continue;
    batches.push_back(&b);
    for (const Replayed& r : b.statements) {
      sqlite3_stmt* st = nullptr;
      Check(sqlite3_prepare_v3(db, r.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr), db,
            r.sql);
      statements.push_back({st, &r.values});
    }
  }
  if (batches.empty()) {
    state.SkipWithError("the run sent no statement of this kind");
    return;
  }
  const bool writes = kind == Kind::Insert || kind == Kind::Update || kind == Kind::FlagUpdate;
  const bool transaction = writes || inTransaction;
  if (transaction) {
    c.BeginTransaction();
    Exec(db, "SAVEPOINT replay");
  }
  auto undo = [&] {
    if (writes) Exec(db, "ROLLBACK TO replay");
  };
  // Warm both paths.
  for (const Captured* b : batches) c.Execute(b->batch);
  undo();
  for (const Prepared& p : statements) StepAll(db, p);
  undo();
  std::int64_t layerNs = 0, replayNs = 0;
  for (auto _ : state) {
    const std::int64_t t0 = Now();
    for (const Captured* b : batches) benchmark::DoNotOptimize(c.Execute(b->batch));
    const std::int64_t t1 = Now();
    undo();
    const std::int64_t t2 = Now();
    for (const Prepared& p : statements) benchmark::DoNotOptimize(StepAll(db, p));
    const std::int64_t t3 = Now();
    undo();
    layerNs += t1 - t0;
    replayNs += t3 - t2;
    state.SetIterationTime(static_cast<double>(t1 - t0) * 1e-9);
  }
  if (transaction) {
    Exec(db, "RELEASE replay");
    c.Rollback();
  }
  for (const Prepared& p : statements) sqlite3_finalize(p.st);
  const double n = static_cast<double>(state.iterations());
  state.counters["batches"] = static_cast<double>(batches.size());
  state.counters["statements"] = static_cast<double>(statements.size());
  state.counters["layer_us"] = static_cast<double>(layerNs) / n / 1e3;
  state.counters["replay_us"] = static_cast<double>(replayNs) / n / 1e3;
  state.counters["ratio"] =
      replayNs > 0 ? static_cast<double>(layerNs) / static_cast<double>(replayNs) : 0;
}

#define LISD_REPLAY(name, kind, inTransaction)         \
  BENCHMARK_CAPTURE(Replay, name, kind, inTransaction) \
      ->UseManualTime()                                \
      ->Unit(benchmark::kMicrosecond)

LISD_REPLAY(KeyedSelect, Kind::KeyedSelect, false);
LISD_REPLAY(KeyedSelectInTransaction, Kind::KeyedSelect, true);
LISD_REPLAY(Join, Kind::Join, false);
LISD_REPLAY(JoinInTransaction, Kind::Join, true);
LISD_REPLAY(NumberSearch, Kind::NumberSearch, false);
LISD_REPLAY(NumberSearchInTransaction, Kind::NumberSearch, true);
LISD_REPLAY(Insert, Kind::Insert, true);
LISD_REPLAY(Update, Kind::Update, true);
LISD_REPLAY(FlagUpdate, Kind::FlagUpdate, true);

}  // namespace

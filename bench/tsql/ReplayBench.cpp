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

#include "bench/support/BenchDatabase.h"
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

using lis::bench::Check;
using lis::bench::Exec;
using lis::bench::Fill;
using lis::bench::kFirstInstrument;
using lis::bench::kFirstItem;
using lis::bench::kInstruments;
using lis::bench::kItems;
using lis::bench::kSpecimen;
using lis::bench::Prefix;
using lis::bench::SectionOf;
using lis::bench::Text;

constexpr int kEarlier = 1'000;

// A demo folder with 30 instruments numbering by date and a running number,
// a specimen of 20 items each ranked first on an instrument of its own, and
// earlier results and laboratory rows.
fs::path MakeFolder() {
  const fs::path dir =
      fs::temp_directory_path() / ("lisd-bench-replay-" + std::to_string(getpid()));
  sqlite3* db = lis::bench::OpenNewDemoFolder(dir);
  lis::bench::AddTwentyItemSpecimen(db);
  lis::bench::FillEarlierDispenses(db, kEarlier);
  lis::bench::FillLaboratoryRows(db, "RequestForm", kEarlier, 0);
  Exec(db, "UPDATE FormNoCounter SET CounterValue = " + std::to_string(kEarlier) +
               " WHERE CounterNo = 2; COMMIT; ANALYZE;");
  sqlite3_close(db);
  return dir;
}

// The kinds of statement a dispense run sends. Procedure is the numbering's
// call of P_GetMaxFormNo, whose replay is the backend's own statement of the
// procedure and the select of its output. ItemRecord is the batch of an
// item's result row and its flag (an insert and an update, one per line) as
// the run sends it, whole; Insert and Update measure its lines alone.
enum class Kind {
  KeyedSelect,
  Join,
  Insert,
  Update,
  NumberSearch,
  FlagUpdate,
  Procedure,
  ItemRecord,
  Other
};

Kind KindOf(const std::string& batch) {
  const std::string t = lis::text::AsciiLower(batch);
  const std::size_t start = t.find_first_not_of(" \t\r\n");
  const std::string head = start == std::string::npos ? "" : t.substr(start, 12);
  if (t.find("as highest") != std::string::npos || t.find("as found") != std::string::npos ||
      t.find("max(case when len(sampleno)") != std::string::npos)
    return Kind::NumberSearch;
  if (t.find(" exec ") != std::string::npos) return Kind::Procedure;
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
    lis::bench::StartLibraryOn(dir, &context);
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
      whole.push_back(b);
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
  std::vector<Captured> whole;  // the batches split by line, as they were sent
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
  // An item's record is taken whole; every other kind from the batches split by line.
  const bool whole = kind == Kind::ItemRecord;
  for (const Captured& b : whole ? w.whole : w.batches) {
    if (!whole && KindOf(b.batch) != kind) continue;
    if (whole && KindOf(b.batch) != Kind::Insert) continue;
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
  const bool writes = kind == Kind::Insert || kind == Kind::Update || kind == Kind::FlagUpdate ||
                      kind == Kind::Procedure || kind == Kind::ItemRecord;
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
LISD_REPLAY(Procedure, Kind::Procedure, true);
LISD_REPLAY(ItemRecord, Kind::ItemRecord, true);

}  // namespace

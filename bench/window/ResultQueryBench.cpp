// The dispense result window's refresh on a database of 1 000 000 dispense
// results: the sample query of the filter, then the item query of the
// focused sample, run by the window's logic exactly as its refresh button
// runs them (conditions, statements, datasets with their lookup and
// calculated fields).
//
//   BM_ResultQueryRefresh/0   one day's results (about 5 000), the filter the
//                             window opens with but for one day
//   BM_ResultQueryRefresh/1   a barcode typed, with the dates the window opens
//                             with (yesterday and today)
//   BM_ResultQueryRefresh/2   the filter the window opens with: yesterday and
//                             today, about 10 000 results
//   BM_ResultQueryNative/N    the baseline: the statements the database layer
//                             handed SQLite during one refresh of the same
//                             filter, replayed as prepared statements of the
//                             sqlite3 API on the same connection, every row
//                             stepped and every column read.
//
// BM_ResultQueryRefresh also replays the baseline after each of its
// iterations, outside its timing, and reports `native_ms` and `x_native`
// (its own time over the baseline's): the cost of the layer and the datasets
// measured on the same machine at the same moment. Its own time is split into
// `sqlite_ms` (inside SQLite: prepare, step, reading the values), `layer_ms`
// (the rest of the connection's Execute: shaping, translating, binding) and
// `dataset_ms` (everything else: the datasets, their lookup and calculated
// fields, the window's logic).
//
// With LISD_BENCH_PLANS set, every statement of the captured refresh is
// written to standard error with SQLite's query plan.
//
// The database: 500 000 requests (NRequestForm), each dispensed to two
// targets (one DispenseEquipResult row each, a fifth of the second ones on a
// manual bench), two items per target (DispenseItemResult), spread over 200
// days with 5 000 results a day. The days run from 29 days ago onwards, so
// that the start-up purge, which keeps 30 days, keeps them all. The folder
// is made once and kept in the build folder for the day it was made.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/BenchDatabase.h"
#include "common/QueryHelpers.h"
#include "engine/DispenseResultQuery.h"
#include "host/DemoDatabase.h"
#include "library/LibraryContext.h"
#include "platform/DateTime.h"
#include "platform/db/sqlite/SqliteConnection.h"
#include "startup/SettingsState.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRequests = 500'000;
constexpr int kDays = 200;
constexpr int kRequestsPerDay = kRequests / kDays;  // two results each
constexpr int kFirstDayOffset = -29;                // the first day, from today
constexpr int kFirstTempOrder = 10'000'001;         // above the demo's own results
// Bumped whenever the rows below change, so that an old folder is not used.
constexpr int kLayoutVersion = 2;

// The demo's instruments and their sections (instrument 8 is not visible).
constexpr int kSectionOfInstrument[] = {0, 1, 1, 2, 3, 3, 4, 5};

using lis::bench::Check;
using lis::bench::Exec;

class Insert {
 public:
  Insert(sqlite3* db, const char* sql) : db_(db), sql_(sql) {
    Check(sqlite3_prepare_v2(db, sql, -1, &st_, nullptr), db, sql);
  }
  ~Insert() { sqlite3_finalize(st_); }
  Insert(const Insert&) = delete;
  Insert& operator=(const Insert&) = delete;

  Insert& Int(int column, long long v) {
    sqlite3_bind_int64(st_, column, v);
    return *this;
  }
  Insert& Text(int column, const std::string& v) {
    sqlite3_bind_text(st_, column, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  void Run() {
    Check(sqlite3_step(st_), db_, sql_);
    sqlite3_reset(st_);
  }

 private:
  sqlite3* db_;
  const char* sql_;
  sqlite3_stmt* st_ = nullptr;
};

std::string Padded(int value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", digits, value);
  return buf;
}

// Request r: its barcode, its day (from the first day) and its second of the day.
std::string Barcode(int r) { return "26" + Padded(r, 8); }
int DayOf(int r) { return r / kRequestsPerDay; }
int SecondOf(int r) { return 6 * 3600 + (r % kRequestsPerDay) * (16 * 3600 / kRequestsPerDay); }

lis::DateTime FirstDay() { return lis::DateTime::Today().AddDays(kFirstDayOffset); }

void FillDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + path);
  Exec(db, "PRAGMA journal_mode=WAL; PRAGMA cache_size=-262144; BEGIN;");
  const lis::DateTime first = FirstDay();
  std::vector<std::string> dayTexts, dayCodes;
  for (int d = 0; d < kDays; ++d) {
    dayTexts.push_back(first.AddDays(d).DateText());
    dayCodes.push_back(first.AddDays(d).Format("yyyymmdd"));
  }
  {
    Insert form(db,
                "INSERT INTO NRequestForm (SerialNo, PatNo, CName, GenderNo, Age, AgeUnitNo, "
                "DeptNo, doctor, jztype, jytype, TestTypeNo, SampleTypeNo, SamplingGroupNo, "
                "ItemNameList, Signflag, ReceiveFlag, DispenseFlag, inceptDate, inceptTime) "
                "VALUES (?, ?, ?, ?, ?, 1, ?, 'D01', ?, 1, 1, ?, ?, '肝功能,血常规', 1, 0, ?, "
                "?, ?)");
    Insert result(db,
                  "INSERT INTO DispenseEquipResult (TempOrder, EquipNo, sampleno, SampleNoRule, "
                  "DispenseTime, DispenseTypeNo, DispenseUserNo, autowritestatus, "
                  "CombinationField) VALUES (?, ?, ?, '', ?, 1, ?, ?, ?)");
    Insert item(db,
                "INSERT INTO DispenseItemResult (TempOrder, SerialOrder, SerialNo, ItemNo, "
                "DispenseBatch) VALUES (?, ?, ?, ?, '')");
    for (int r = 0; r < kRequests; ++r) {
      const std::string serial = Barcode(r);
      const int day = DayOf(r), second = SecondOf(r);
      const std::string at = dayTexts[static_cast<std::size_t>(day)] + " " +
                             Padded(second / 3600, 2) + ":" + Padded(second / 60 % 60, 2) + ":" +
                             Padded(second % 60, 2) + ".000";
      form.Text(1, serial)
          .Text(2, "P" + Padded(r, 7))
          .Text(3, "患者" + std::to_string(r % 9973))
          .Int(4, 1 + r % 2)
          .Text(5, std::to_string(1 + r % 90))
          .Int(6, 1 + r % 3)
          .Int(7, 1 + r % 3)
          .Int(8, 1 + r % 3)
          .Int(9, 1 + r % 3)
          .Int(10, r % 10 == 0 ? 2 : 1)
          .Text(11, dayTexts[static_cast<std::size_t>(day)] + " 00:00:00.000")
          .Text(12, at)
          .Run();
      // Two targets: an instrument, and another instrument or (every fifth
      // request) a section's manual bench.
      const int targets[2] = {1 + r % 7, r % 5 == 0 ? -(1 + r % 5) : 1 + (r + 3) % 7};
      for (int j = 0; j < 2; ++j) {
        const int equip = targets[j];
        const int section = equip > 0 ? kSectionOfInstrument[equip] : -equip;
        const long long order = kFirstTempOrder + 2LL * r + j;
        const std::string sampleNo =
            "E" + std::to_string(equip) + "-" + Padded(1 + r % kRequestsPerDay, 4);
        result.Int(1, order)
            .Int(2, equip)
            .Text(3, sampleNo)
            .Text(4, at)
            .Int(5, 1 + r % 4)
            .Int(6, r % 3 == 0 ? 1 : 0)
            .Text(7, dayCodes[static_cast<std::size_t>(day)] + ":" + std::to_string(section) + ":" +
                         sampleNo + ":1")
            .Run();
        // Items 1-10 on the first target, 11-20 on the second, two each.
        for (int k = 0; k < 2; ++k)
          item.Int(1, order)
              .Text(2, std::to_string(2 * j + k + 1))
              .Text(3, serial)
              .Int(4, 10 * j + 1 + (r + 5 * k) % 10)
              .Run();
      }
    }
  }
  Exec(db, "COMMIT; ANALYZE;");
  sqlite3_close(db);
}

// The working folder with the large database; made by the first process of
// the day and used by every later one.
const fs::path& Folder() {
  static const fs::path dir = [] {
    const fs::path base(LISD_BENCH_CACHE_DIR);
    const std::string name = "result-query-v" + std::to_string(kLayoutVersion) + "-" +
                             lis::DateTime::Today().Format("yyyymmdd");
    const fs::path ready = base / name;
    if (fs::exists(ready / "complete")) return ready;
    // Folders of other days or layouts are of no more use.
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::directory_iterator(base, ignored)) {
      const std::string other = e.path().filename().string();
      if (other.rfind("result-query-", 0) == 0 && other.find(".making-") == std::string::npos &&
          other != name)
        fs::remove_all(e.path(), ignored);
    }
    const fs::path making = base / (name + ".making-" + std::to_string(getpid()));
    fs::remove_all(making);
    lis::host::InitDemoFolder(making.string(), "");
    FillDatabase((making / lis::host::kDemoDatabaseFile).string());
    std::ofstream((making / "complete").string()) << "done\n";
    std::error_code ec;
    fs::rename(making, ready, ec);
    if (ec) fs::remove_all(making);  // another process finished first
    return ready;
  }();
  return dir;
}

// The statements SQLite runs on any connection while `capturing` is set:
// their text with the bound values written in (what SQLite ran), and the
// connection. The trace is installed on every connection opened in this
// process, the library's included.
struct Captured {
  sqlite3* db = nullptr;
  std::string sql;
};
bool capturing = false;
std::vector<Captured> captured;

// With LISD_BENCH_PLANS set in the environment, each captured statement is
// written to standard error with SQLite's plan for it, as it starts.
void PrintPlan(sqlite3* db, const std::string& sql) {
  std::fprintf(stderr, "%s\n", sql.c_str());
  sqlite3_stmt* plan = nullptr;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "  (no plan: %s)\n", sqlite3_errmsg(db));
    return;
  }
  while (sqlite3_step(plan) == SQLITE_ROW)
    std::fprintf(stderr, "  %d %d %s\n", sqlite3_column_int(plan, 0), sqlite3_column_int(plan, 1),
                 reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
  sqlite3_finalize(plan);
}

int OnTrace(unsigned type, void*, void* p, void*) {
  if (type != SQLITE_TRACE_STMT || !capturing) return 0;
  auto* st = static_cast<sqlite3_stmt*>(p);
  // A statement of a trigger reports its own text; none runs here.
  if (char* sql = sqlite3_expanded_sql(st)) {
    captured.push_back({sqlite3_db_handle(st), sql});
    sqlite3_free(sql);
    if (std::getenv("LISD_BENCH_PLANS")) PrintPlan(captured.back().db, captured.back().sql);
  }
  return 0;
}

int TraceEveryConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, OnTrace, nullptr);
  return SQLITE_OK;
}

// The library's parts started on the folder, as DoInitializeDLL starts them.
struct Started {
  Started() {
    static const bool traced = [] {
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(&TraceEveryConnection));
      return true;
    }();
    benchmark::DoNotOptimize(traced);
    const fs::path& dir = Folder();
    lis::bench::StartLibraryOn(dir, &context);
  }
  ~Started() {
    context.reset();
    lis::ResetGlobalVars();
  }
  std::unique_ptr<lis::LibraryContext> context;
};

// The filter of benchmark argument `which`, on a window that has been shown
// (its dates: yesterday and today by the server's clock).
void ApplyFilter(lis::TfrmDispenseResultQuery& window, int which) {
  window.FormShow();
  lis::DispenseResultFilter filter = window.Filter();
  if (which == 0) {
    filter.beginDate = filter.endDate;
  } else if (which == 1) {
    // Six digits of a barcode dispensed today, found anywhere in the barcode.
    const int today = -kFirstDayOffset;
    filter.serialNo = Barcode(today * kRequestsPerDay + 1234).substr(4);
  }
  window.SetFilter(filter);
}

// The captured statements as prepared statements; each Run steps every row
// and reads every column.
class Replay {
 public:
  explicit Replay(const std::vector<Captured>& statements) {
    for (const Captured& c : statements) {
      sqlite3_stmt* st = nullptr;
      Check(sqlite3_prepare_v2(c.db, c.sql.c_str(), -1, &st, nullptr), c.db, "replay");
      statements_.push_back(st);
    }
  }
  ~Replay() {
    for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
  }
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // The rows of every statement.
  long Run() {
    long rows = 0;
    for (sqlite3_stmt* st : statements_) {
      sqlite3_reset(st);
      const int columns = sqlite3_column_count(st);
      while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
          switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
              benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
              break;
            case SQLITE_FLOAT:
              benchmark::DoNotOptimize(sqlite3_column_double(st, c));
              break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
              benchmark::DoNotOptimize(sqlite3_column_text(st, c));
              benchmark::DoNotOptimize(sqlite3_column_bytes(st, c));
              break;
            default:
              break;
          }
        }
      }
    }
    return rows;
  }
  std::size_t size() const { return statements_.size(); }

 private:
  std::vector<sqlite3_stmt*> statements_;
};

// One refresh with the trace on: the statements the layer ran.
std::vector<Captured> CaptureRefresh(lis::TfrmDispenseResultQuery& window) {
  captured.clear();
  capturing = true;
  window.btnRefreshClick();
  capturing = false;
  return captured;
}

lis::db::SqliteStats Stats() {
  const lis::db::SqliteStats* s = lis::db::SqliteStatsOf(lis::SharedConnection());
  return s ? *s : lis::db::SqliteStats{};
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_ResultQueryRefresh(benchmark::State& state) {
  Started lib;
  lis::TfrmDispenseResultQuery window;
  ApplyFilter(window, static_cast<int>(state.range(0)));
  Replay native(CaptureRefresh(window));
  if (!window.adsSample.Active() || window.adsSample.IsEmpty() || !window.adsSampleItem.Active())
    state.SkipWithError("the refresh listed nothing");
  double layerMs = 0, nativeMs = 0;
  std::int64_t executeNs = 0, engineNs = 0;
  for (auto _ : state) {
    const lis::db::SqliteStats before = Stats();
    const auto start = std::chrono::steady_clock::now();
    window.btnRefreshClick();
    layerMs += Ms(std::chrono::steady_clock::now() - start);
    const lis::db::SqliteStats after = Stats();
    executeNs += after.totalNs - before.totalNs;
    engineNs += after.engineNs - before.engineNs;
    state.PauseTiming();
    const auto nativeStart = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(native.Run());
    nativeMs += Ms(std::chrono::steady_clock::now() - nativeStart);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["samples"] = window.adsSample.RecordCount();
  state.counters["items"] = window.adsSampleItem.RecordCount();
  state.counters["statements"] = static_cast<double>(native.size());
  state.counters["native_ms"] = nativeMs / n;
  state.counters["sqlite_ms"] = static_cast<double>(engineNs) / 1e6 / n;
  state.counters["layer_ms"] = static_cast<double>(executeNs - engineNs) / 1e6 / n;
  state.counters["dataset_ms"] = layerMs / n - static_cast<double>(executeNs) / 1e6 / n;
  state.counters["x_native"] = nativeMs > 0 ? layerMs / nativeMs : 0;
}
BENCHMARK(BM_ResultQueryRefresh)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ResultQueryNative(benchmark::State& state) {
  Started lib;
  lis::TfrmDispenseResultQuery window;
  ApplyFilter(window, static_cast<int>(state.range(0)));
  Replay native(CaptureRefresh(window));
  long rows = 0;
  for (auto _ : state) rows = native.Run();
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["statements"] = static_cast<double>(native.size());
}
BENCHMARK(BM_ResultQueryNative)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

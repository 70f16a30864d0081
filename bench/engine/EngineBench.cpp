// One dispense run of a specimen with 20 items and 30 candidate instruments
// (each item ranked first on an instrument of its own, so every run numbers
// 20 targets), on a database holding 1 000 or 1 000 000 earlier dispense results
// and as many rows in each of RequestForm and ReportForm. The specimen's
// results are removed again between iterations, outside the timing, so every
// iteration is the same run on a database of the same size. BM_DispenseFloor
// is the same dispense written by hand in SQLite's own prepared statements:
// the run's CPU time over the floor's is what the library adds.
//
// Counters: "statements" per run (commands the connection executed),
// "rss_growth_kb" of the long run (10 000 runs after a warm-up).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/BenchDatabase.h"
#include "common/QueryHelpers.h"
#include "engine/DispenseRun.h"
#include "engine/WorkState.h"
#include "host/DemoDatabase.h"
#include "library/LibraryContext.h"
#include "platform/db/sqlite/SqliteConnection.h"
#include "startup/DataModule.h"
#include "startup/SettingsFile.h"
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

// A working folder whose database holds the configuration and `earlier` rows.
struct BenchFolder {
  // `copy` names a second folder of the same content.
  BenchFolder(int earlier, const std::string& copy) {
    dir = fs::temp_directory_path() /
          ("lisd-bench-engine-" + std::to_string(getpid()) + "-" + std::to_string(earlier) + copy);
    sqlite3* db = lis::bench::OpenNewDemoFolder(dir);
    lis::bench::AddTwentyItemSpecimen(db);
    // Earlier dispenses within the 30 days the start-up purge keeps, spread
    // over the instruments and days; laboratory rows over a year (the two
    // tables use different running numbers).
    lis::bench::FillEarlierDispenses(db, earlier);
    lis::bench::FillLaboratoryRows(db, "RequestForm", earlier, 0);
    lis::bench::FillLaboratoryRows(db, "ReportForm", earlier, 5000);
    Exec(db, "UPDATE FormNoCounter SET CounterValue = " + std::to_string(earlier) +
                 " WHERE CounterNo = 2; COMMIT; ANALYZE;");
    sqlite3_close(db);
  }
  ~BenchFolder() { fs::remove_all(dir); }
  fs::path dir;
};

BenchFolder& Folder(int earlier, const std::string& copy = "") {
  static std::map<std::pair<int, std::string>, std::unique_ptr<BenchFolder>> folders;
  auto& f = folders[{earlier, copy}];
  if (!f) f = std::make_unique<BenchFolder>(earlier, copy);
  return *f;
}

// The library's parts started on a folder, as DoInitializeDLL starts them.
struct Started {
  explicit Started(const fs::path& dir) {
    // Message boxes are answered with their default button and written nowhere.
    lis::bench::StartLibraryOn(dir, &context);
  }
  ~Started() {
    context.reset();
    lis::ResetGlobalVars();
  }
  // Takes the specimen's results away again.
  void Reset(int earlier) {
    lis::SharedConnection().Execute(
        std::string("delete from DispenseItemResult where SerialNo = '") + kSpecimen +
        "' delete from DispenseEquipResult where TempOrder > " + std::to_string(earlier) +
        " update NRequestForm set DispenseFlag = NULL where SerialNo = '" + kSpecimen +
        "' update NRequestItem set ItemDispenseFlag = NULL where SerialNo = '" + kSpecimen + "'");
  }
  lis::db::SqliteStats Stats() const {
    const lis::db::SqliteStats* s = lis::db::SqliteStatsOf(lis::SharedConnection());
    return s ? *s : lis::db::SqliteStats{};
  }
  std::unique_ptr<lis::LibraryContext> context;
};

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_DispenseRun(benchmark::State& state) {
  const int earlier = static_cast<int>(state.range(0));
  Started lib(Folder(earlier).dir);
  std::int64_t statements = 0, parses = 0, prepares = 0;
  for (auto _ : state) {
    const lis::db::SqliteStats before = lib.Stats();
    if (lis::DispenseSamples(std::string("'") + kSpecimen + "'") != lis::kDispenseDone)
      state.SkipWithError("the run did not return 0");
    const lis::db::SqliteStats after = lib.Stats();
    statements += after.batches - before.batches;
    parses += after.parses - before.parses;
    prepares += after.prepares - before.prepares;
    state.PauseTiming();
    lib.Reset(earlier);
    state.ResumeTiming();
  }
  // Parses and prepares per run show whether the statement caches hold a
  // run's statements (they should approach zero).
  auto perRun = [](std::int64_t n) {
    return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations);
  };
  state.counters["statements"] = perRun(statements);
  state.counters["parses"] = perRun(parses);
  state.counters["prepares"] = perRun(prepares);
}
BENCHMARK(BM_DispenseRun)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The floor under BM_DispenseRun: the same dispense of the same specimen on the
// same database, written by hand as prepared statements of SQLite itself in one
// transaction, committed durably once. It reads what the run reads (the
// request, the items, the item rules, the candidates, per target the existing
// result row, the target's rule and receive window, its section, a new
// TempOrder and the highest number used in the period) and writes what the run
// writes (both result rows, the item flags, the request's flag). The run's
// cost over this is what the engine and the database layer add.
class Floor {
 public:
  explicit Floor(const BenchFolder& folder) {
    const std::string path = (folder.dir / lis::host::kDemoDatabaseFile).string();
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open " + path);
    sqlite3_busy_timeout(db_, 10'000);
    // The settings of the library's own connection.
    Exec(db_, "PRAGMA journal_mode=WAL");
    Exec(db_, "PRAGMA temp_store=MEMORY");
    const std::string itemQuery =
        "SELECT ?1 DispenseTypeNo, a.SerialNo, b.ParItemNo ItemNo, a.InceptTime InceptTime,"
        " g.SamplingGroupName SamplingGroup, f.CName SampleType, e.CName SickType,"
        " d.TestTypeDesc TestType, 0 IfDispense, ?3 DispenseBatch"
        " FROM NRequestForm a JOIN NRequestItem b ON b.SerialNo = a.SerialNo AND b.ReceiveFlag = 0"
        " LEFT JOIN TestItem c ON b.ParItemNo = c.ItemNo"
        " LEFT JOIN TestType d ON a.jytype = d.TestTypeNo"
        " LEFT JOIN SickType e ON a.jztype = e.SickTypeNo"
        " LEFT JOIN SampleType f ON a.SampleTypeNo = f.SampleTypeNo"
        " LEFT JOIN SamplingGroup g ON a.SamplingGroupNo = g.SamplingGroupNo"
        " WHERE a.SerialNo = ?2 AND a.SignFlag = 1 AND ifnull(a.DispenseFlag, 0) <> 1"
        " AND b.ParItemNo IN (SELECT ItemNo FROM DispenseEquipItem WHERE DispenseTypeNo = ?1"
        " UNION ALL SELECT ItemNo FROM DispenseItem WHERE DispenseTypeNo = ?1)";
    // The window of the day and the four name filters, on configuration c.
    auto conditions = [](const char* c) {
      std::string out = std::string("substr(ifnull(a.InceptTime, ?4), 12, 8) BETWEEN substr(") + c +
                        ".UseTimeMin, 12, 8) AND substr(" + c + ".UseTimeMax, 12, 8)";
      const char* pairs[][2] = {{"SickType", "SickTypeNo"},
                                {"TestType", "TestTypeNo"},
                                {"SamplingGroup", "SamplingGroupNo"},
                                {"SampleType", "SampleTypeNo"}};
      for (const auto& pair : pairs)
        out += std::string(" AND (ifnull(") + c + "." + pair[1] + ", '') = '' OR ifnull(a." +
               pair[0] + ", '') = '' OR instr(" + c + "." + pair[1] + ", a." + pair[0] + ") > 0)";
      return out;
    };
    request_ = Prepare("SELECT * FROM NRequestForm WHERE SerialNo = ?");
    items_ = Prepare(itemQuery);
    rules_ = Prepare("SELECT a.SerialNo, a.ItemNo, b.EquipNo, b.DispenseOrder FROM (" + itemQuery +
                     ") a JOIN DispenseItem b ON b.DispenseTypeNo = a.DispenseTypeNo AND b.ItemNo "
                     "= a.ItemNo AND " +
                     conditions("b") + " ORDER BY b.DispenseOrder");
    candidates_ = Prepare(
        "SELECT DISTINCT a.ItemNo, b.EquipNo, b.DispOrder, c.DispenseOrder FROM (" + itemQuery +
        ") a JOIN DispenseEquipItem b ON b.ItemNo = a.ItemNo AND "
        "b.DispenseTypeNo = a.DispenseTypeNo JOIN DispenseEquip c ON c.EquipNo "
        "= b.EquipNo AND c.DispenseTypeNo = b.DispenseTypeNo WHERE " +
        conditions("c") + " ORDER BY a.ItemNo, b.DispOrder, c.DispenseOrder");
    existing_ = Prepare(
        "SELECT a.TempOrder, b.sampleno FROM DispenseItemResult a JOIN DispenseEquipResult b ON "
        "a.TempOrder = b.TempOrder WHERE a.SerialNo = ? AND b.EquipNo = ?");
    equip_ = Prepare(
        "SELECT SampleNoRule, DispenseDateMin, DispenseDateMax, DispenseTimeMin, DispenseTimeMax, "
        "ReceiveDateMin, ReceiveTimeMin FROM DispenseEquip WHERE DispenseTypeNo = 1 AND EquipNo = "
        "?");
    section_ = Prepare("SELECT SectionNo FROM Equipment WHERE EquipNo = ?");
    tempOrder_ = Prepare(
        "UPDATE FormNoCounter SET CounterValue = CounterValue + 1 WHERE CounterNo = 2 RETURNING "
        "CounterValue");
    // The highest running numbers of the period: in the laboratory's two
    // tables after the prefix, and the target's greatest dispensed number,
    // which counts when it has item rows. ?1 section, ?2 prefix, ?3 the
    // prefix's end, ?4 and ?5 the period, ?6 target, ?7 the prefix's length.
    highest_ = Prepare(
        "SELECT (SELECT max(cast(substr(SampleNo, ?7 + 1) AS integer)) FROM RequestForm"
        " WHERE SectionNo = ?1 AND TestTypeNo = 1 AND SampleNo >= ?2 AND SampleNo < ?3"
        " AND ReceiveDate >= ?4 AND ReceiveDate < ?5),"
        " (SELECT max(cast(substr(SampleNo, ?7 + 1) AS integer)) FROM ReportForm"
        " WHERE SectionNo = ?1 AND TestTypeNo = 1 AND SampleNo >= ?2 AND SampleNo < ?3"
        " AND ReceiveDate >= ?4 AND ReceiveDate < ?5),"
        " (SELECT max(sampleno) FROM DispenseEquipResult WHERE EquipNo = ?6"
        " AND DispenseTime >= ?4 AND DispenseTime < ?5)");
    // ?1 target, ?2 and ?3 the period, ?4 the number.
    withItems_ = Prepare(
        "SELECT 1 FROM DispenseEquipResult b WHERE b.EquipNo = ?1 AND b.DispenseTime >= ?2"
        " AND b.DispenseTime < ?3 AND b.sampleno = ?4 AND EXISTS (SELECT 1 FROM"
        " DispenseItemResult a WHERE a.TempOrder = b.TempOrder)");
    insertEquip_ = Prepare(
        "INSERT INTO DispenseEquipResult (TempOrder, EquipNo, sampleno, SampleNoRule, "
        "DispenseTime, DispenseTypeNo, DispenseUserNo, autowritestatus, CombinationField) VALUES "
        "(?, ?, ?, ?, ?, 1, 0, 1, ?)");
    insertItem_ = Prepare(
        "INSERT INTO DispenseItemResult (TempOrder, SerialOrder, SerialNo, ItemNo, DispenseBatch) "
        "VALUES (?, ?, ?, ?, ?)");
    flagItem_ = Prepare(
        "UPDATE NRequestItem SET ItemDispenseFlag = 1 WHERE SerialNo = ? AND ParItemNo = ?");
    flagRequest_ = Prepare(
        "UPDATE NRequestForm SET DispenseFlag = (SELECT CASE WHEN sum(ItemDispenseFlag IS 1) = 0 "
        "THEN 0 WHEN sum(ItemDispenseFlag IS NOT 1) = 0 THEN 1 ELSE 2 END FROM NRequestItem i "
        "WHERE i.SerialNo = NRequestForm.SerialNo) WHERE SerialNo = ? AND EXISTS (SELECT 1 FROM "
        "NRequestItem i WHERE i.SerialNo = NRequestForm.SerialNo)");
  }
  ~Floor() {
    for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }

  // One dispense of the specimen; false when it did not place every item.
  bool Run() {
    const lis::DateTime now = lis::DateTime::Now();
    const std::string time = now.Format("yyyy-mm-dd hh:nn:ss.zzz");
    const std::string day = now.Format("yyyymmdd");
    const std::string from = now.DatePart().DateText(), to = now.DatePart().AddDays(1).DateText();
    const std::string batch = now.Format("yyyymmddhhnnss") + "123";
    Exec(db_, "BEGIN IMMEDIATE");
    Text(request_, 1, kSpecimen);
    if (Step(request_) != SQLITE_ROW) return Rollback();
    sqlite3_reset(request_);
    auto bindItemQuery = [&](sqlite3_stmt* st, bool withNow) {
      sqlite3_bind_int(st, 1, 1);
      Text(st, 2, kSpecimen);
      Text(st, 3, batch);
      if (withNow) Text(st, 4, time);
    };
    bindItemQuery(items_, false);
    int items = 0;
    while (Step(items_) == SQLITE_ROW) ++items;
    sqlite3_reset(items_);
    bindItemQuery(rules_, true);
    while (Step(rules_) == SQLITE_ROW) {
    }
    sqlite3_reset(rules_);
    // The first ranked candidate of every item, as the item-order mode takes it.
    bindItemQuery(candidates_, true);
    std::map<int, int> chosen;
    while (Step(candidates_) == SQLITE_ROW)
      if (sqlite3_column_type(candidates_, 2) != SQLITE_NULL)
        chosen.emplace(sqlite3_column_int(candidates_, 0), sqlite3_column_int(candidates_, 1));
    sqlite3_reset(candidates_);
    for (const auto& [item, target] : chosen) {
      Text(existing_, 1, kSpecimen);
      sqlite3_bind_int(existing_, 2, target);
      const bool reuse = Step(existing_) == SQLITE_ROW;
      sqlite3_reset(existing_);
      if (reuse) return Rollback();
      sqlite3_bind_int(equip_, 1, target);
      Step(equip_);
      const std::string rule = reinterpret_cast<const char*>(sqlite3_column_text(equip_, 0));
      sqlite3_reset(equip_);
      sqlite3_bind_int(section_, 1, target);
      Step(section_);
      const int section = sqlite3_column_int(section_, 0);
      sqlite3_reset(section_);
      Step(tempOrder_);
      const int tempOrder = sqlite3_column_int(tempOrder_, 0);
      Step(tempOrder_);
      sqlite3_reset(tempOrder_);
      const std::string prefix = rule.substr(0, rule.find('[')) + day;
      sqlite3_bind_int(highest_, 1, section);
      Text(highest_, 2, prefix);
      Text(highest_, 3, prefix + "~");
      Text(highest_, 4, from);
      Text(highest_, 5, to);
      sqlite3_bind_int(highest_, 6, target);
      sqlite3_bind_int(highest_, 7, static_cast<int>(prefix.size()));
      Step(highest_);
      int highest = std::max(sqlite3_column_int(highest_, 0), sqlite3_column_int(highest_, 1));
      const unsigned char* top = sqlite3_column_text(highest_, 2);
      const std::string dispensed = top ? reinterpret_cast<const char*>(top) : "";
      sqlite3_reset(highest_);
      if (dispensed.size() > prefix.size() && dispensed.compare(0, prefix.size(), prefix) == 0 &&
          std::stoi(dispensed.substr(prefix.size())) > highest) {
        sqlite3_bind_int(withItems_, 1, target);
        Text(withItems_, 2, from);
        Text(withItems_, 3, to);
        Text(withItems_, 4, dispensed);
        if (Step(withItems_) == SQLITE_ROW) highest = std::stoi(dispensed.substr(prefix.size()));
        sqlite3_reset(withItems_);
      }
      const int next = highest + 1;
      char running[16];
      std::snprintf(running, sizeof running, "%04d", next);
      const std::string sampleNo = prefix + running;
      sqlite3_bind_int(insertEquip_, 1, tempOrder);
      sqlite3_bind_int(insertEquip_, 2, target);
      Text(insertEquip_, 3, sampleNo);
      Text(insertEquip_, 4, rule);
      Text(insertEquip_, 5, time);
      Text(insertEquip_, 6, day + ":" + std::to_string(section) + ":" + sampleNo + ":1");
      if (Step(insertEquip_) != SQLITE_DONE) return Rollback();
      sqlite3_reset(insertEquip_);
      sqlite3_bind_int(insertItem_, 1, tempOrder);
      Text(insertItem_, 2, sampleNo);
      Text(insertItem_, 3, kSpecimen);
      sqlite3_bind_int(insertItem_, 4, item);
      Text(insertItem_, 5, batch);
      Step(insertItem_);
      sqlite3_reset(insertItem_);
      Text(flagItem_, 1, kSpecimen);
      sqlite3_bind_int(flagItem_, 2, item);
      Step(flagItem_);
      sqlite3_reset(flagItem_);
    }
    Text(flagRequest_, 1, kSpecimen);
    Step(flagRequest_);
    sqlite3_reset(flagRequest_);
    Exec(db_, "COMMIT");
    return items == kItems && static_cast<int>(chosen.size()) == kItems;
  }

  // Takes the specimen's results away again.
  void Reset(int earlier) {
    Exec(db_, std::string("DELETE FROM DispenseItemResult WHERE SerialNo = '") + kSpecimen +
                  "'; DELETE FROM DispenseEquipResult WHERE TempOrder > " +
                  std::to_string(earlier) +
                  "; UPDATE NRequestForm SET DispenseFlag = NULL WHERE SerialNo = '" + kSpecimen +
                  "'; UPDATE NRequestItem SET ItemDispenseFlag = NULL WHERE SerialNo = '" +
                  kSpecimen + "'");
  }

 private:
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr), db_,
          sql.c_str());
    statements_.push_back(st);
    return st;
  }
  int Step(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    Check(rc, db_, sqlite3_sql(st));
    return rc;
  }
  bool Rollback() {
    for (sqlite3_stmt* st : statements_) sqlite3_reset(st);
    Exec(db_, "ROLLBACK");
    return false;
  }

  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  sqlite3_stmt *request_, *items_, *rules_, *candidates_, *existing_, *equip_, *section_,
      *tempOrder_, *highest_, *withItems_, *insertEquip_, *insertItem_, *flagItem_, *flagRequest_;
};

void BM_DispenseFloor(benchmark::State& state) {
  const int earlier = static_cast<int>(state.range(0));
  Floor floor(Folder(earlier));
  for (auto _ : state) {
    if (!floor.Run()) state.SkipWithError("the floor did not place every item");
    state.PauseTiming();
    floor.Reset(earlier);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DispenseFloor)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The run and the floor in turns, each on its own copy of the database: on a
// shared machine whose speed changes from second to second, both meet the
// same conditions, and `ratio` (the run's CPU time over the floor's, summed
// over the same iterations) is the figure to read. `run_sys_ms` and
// `floor_sys_ms` are the parts of each spent in the system (the run's log
// lines are a write and a check each; both commit once).
void BM_DispenseRunAgainstFloor(benchmark::State& state) {
  const int earlier = static_cast<int>(state.range(0));
  Started lib(Folder(earlier).dir);
  Floor floor(Folder(earlier, "-floor"));
  auto cpuNs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
  };
  auto systemNs = [] {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_stime.tv_sec) * 1e9 +
           static_cast<double>(usage.ru_stime.tv_usec) * 1e3;
  };
  double runNs = 0, floorNs = 0, runSystemNs = 0, floorSystemNs = 0;
  for (auto _ : state) {
    const double start = cpuNs(), startSystem = systemNs();
    if (lis::DispenseSamples(std::string("'") + kSpecimen + "'") != lis::kDispenseDone)
      state.SkipWithError("the run did not return 0");
    const double between = cpuNs(), betweenSystem = systemNs();
    if (!floor.Run()) state.SkipWithError("the floor did not place every item");
    runNs += between - start;
    floorNs += cpuNs() - between;
    runSystemNs += betweenSystem - startSystem;
    floorSystemNs += systemNs() - betweenSystem;
    state.PauseTiming();
    lib.Reset(earlier);
    floor.Reset(earlier);
    state.ResumeTiming();
  }
  state.counters["run_ms"] = benchmark::Counter(runNs / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["floor_ms"] =
      benchmark::Counter(floorNs / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["run_sys_ms"] =
      benchmark::Counter(runSystemNs / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["floor_sys_ms"] =
      benchmark::Counter(floorSystemNs / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = floorNs > 0 ? runNs / floorNs : 0;
}
BENCHMARK(BM_DispenseRunAgainstFloor)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The cost of the laboratory's history: one run of a specimen with one item,
// numbered by one rule of each kind the demo uses (the date in the number or
// not, the day-run counter, every period), on a laboratory whose request and
// report forms hold one day of numbers of every rule, or that day and ten
// earlier years besides (10 numbers per rule and day in each table, about
// 300 000 rows each; none in the rules' periods). /kind/years: the run with
// ten years over the run with one day is what history costs.
struct RuleKind {
  const char* rule;
  // The number prefix the rule gives on `day`, with day-run counter `counter`.
  std::string (*prefix)(lis::DateTime day, int counter);
  int width;  // of the running number, as the rule's low bound
};
const RuleKind kRuleKinds[] = {
    {"A[yyyymmdd]{Y}<dy>(0001-9999)",
     [](lis::DateTime d, int) { return "A" + d.Format("yyyymmdd"); }, 4},
    {"B[](0001-9999)", [](lis::DateTime, int) { return std::string("B"); }, 4},
    {"C[yymmdd%]{Y}<dd>(1-999)",
     [](lis::DateTime d, int c) { return "C" + d.Format("yymmdd") + std::to_string(c) + "-"; }, 1},
    {"X[yyyymmdd]<wk>(1-9999)", [](lis::DateTime, int) { return std::string("X"); }, 1},
    {"U[yymm]{y}<mm>(001-999)", [](lis::DateTime d, int) { return "U" + d.Format("yymm"); }, 3},
    {"M[]<qq>(1-99999)", [](lis::DateTime, int) { return std::string("M"); }, 1},
    {"J[%]<yyyy>(1-9999)", [](lis::DateTime, int c) { return "J" + std::to_string(c) + "-"; }, 1},
    {"W[](1-999)", [](lis::DateTime, int) { return std::string("W"); }, 1},
};
constexpr int kKinds = static_cast<int>(std::size(kRuleKinds));
constexpr int kHistoryTarget = 301, kHistoryItem = 401, kHistorySection = 21;
std::string HistorySpecimen(int kind) { return "HIST" + std::to_string(kind); }

struct HistoryFolder {
  explicit HistoryFolder(int years) {
    dir = fs::temp_directory_path() /
          ("lisd-bench-history-" + std::to_string(getpid()) + "-" + std::to_string(years));
    sqlite3* db = lis::bench::OpenNewDemoFolder(dir);
    for (int k = 0; k < kKinds; ++k) {
      const std::string e = std::to_string(kHistoryTarget + k);
      const std::string item = std::to_string(kHistoryItem + k);
      const std::string serial = "'" + HistorySpecimen(k) + "'";
      Exec(db, "INSERT INTO Equipment (EquipNo, CName, ShortName, SectionNo, Visible) VALUES (" +
                   e + ", 'H" + e + "', 'H" + e + "', " + std::to_string(kHistorySection + k) +
                   ", 1);"
                   "INSERT INTO DispenseEquip (DispenseTypeNo, EquipNo, DispenseOrder, "
                   "UseTimeMin, UseTimeMax, SampleNoRule, TestTimes, DispenseDateMin, "
                   "DispenseDateMax, DispenseTimeMin, DispenseTimeMax, ReceiveDateMin, "
                   "ReceiveTimeMin, autowrite) VALUES (1, " +
                   e + ", 1, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', '" +
                   kRuleKinds[k].rule +
                   "', 0, 0, 0, '00:00:00', '00:00:00', 0, '00:00:00', 0);"
                   "INSERT INTO TestItem (ItemNo, CName, ShortName, ISPROFILE, Visible, DispOrder) "
                   "VALUES (" +
                   item + ", 'H" + item + "', 'H" + item + "', 0, 1, " + item +
                   ");"
                   "INSERT INTO DispenseEquipItem (DispenseTypeNo, EquipNo, ItemNo, DispOrder) "
                   "VALUES (1, " +
                   e + ", " + item +
                   ", 1);"
                   "INSERT INTO NRequestForm (SerialNo, jztype, jytype, TestTypeNo, SampleTypeNo, "
                   "SamplingGroupNo, Signflag, ReceiveFlag) VALUES (" +
                   serial +
                   ", 2, 1, 1, 1, 1, 1, 0);"
                   "INSERT INTO NRequestItem (SerialNo, ParItemNo, itemno, receiveflag) VALUES (" +
                   serial + ", " + item + ", " + item + ", 0);");
    }
    // Today (the day-run counter of today's first run is 1), then the earlier
    // years from the last day of the year before back.
    const lis::DateTime today = lis::DateTime::Today();
    const lis::DateTime::Parts p = today.Decode();
    const lis::DateTime lastYearEnd = lis::DateTime::FromParts(p.year, 1, 1)->AddDays(-1);
    std::vector<std::pair<lis::DateTime, int>> days{{today, 1}};
    for (int d = 0; d < years * 365; ++d) days.emplace_back(lastYearEnd.AddDays(-d), 2 + d);
    constexpr int kPerDay = 10;
    // legend: table, first running number
    const std::pair<const char*, int> labTables[] = {{"RequestForm", 1}, {"ReportForm", 11}};
    for (const auto& [table, first] : labTables) {
      const std::string sql = std::string("INSERT INTO ") + table +
                              " (ReceiveDate, SectionNo, TestTypeNo, SampleNo, SerialNo) VALUES "
                              "(?, ?, 1, ?, ?)";
      const int rows = static_cast<int>(days.size()) * kKinds * kPerDay;
      Fill(db, sql.c_str(), rows, [&, first = first](sqlite3_stmt* st, int i) {
        const auto& [day, counter] = days[static_cast<std::size_t>(i / (kKinds * kPerDay))];
        const int k = i / kPerDay % kKinds;
        char running[24];
        std::snprintf(running, sizeof running, "%0*d", kRuleKinds[k].width, first + i % kPerDay);
        Text(st, 1, day.Format("yyyy-mm-dd") + " 00:00:00.000");
        sqlite3_bind_int(st, 2, kHistorySection + k);
        Text(st, 3, kRuleKinds[k].prefix(day, counter) + running);
        Text(st, 4, "L" + std::to_string(i));
      });
    }
    Exec(db, "COMMIT; ANALYZE;");
    sqlite3_close(db);
  }
  ~HistoryFolder() { fs::remove_all(dir); }
  fs::path dir;
};

void BM_RunWithHistory(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int years = static_cast<int>(state.range(1));
  static std::map<int, std::unique_ptr<HistoryFolder>> folders;
  auto& folder = folders[years];
  if (!folder) folder = std::make_unique<HistoryFolder>(years);
  Started lib(folder->dir);
  const std::string serial = "'" + HistorySpecimen(kind) + "'";
  const std::string target = std::to_string(kHistoryTarget + kind);
  for (auto _ : state) {
    if (lis::DispenseSamples(serial) != lis::kDispenseDone)
      state.SkipWithError("the run did not return 0");
    state.PauseTiming();
    lis::SharedConnection().Execute(
        "delete from DispenseItemResult where SerialNo = " + serial +
        " delete from DispenseEquipResult where EquipNo = " + target +
        " update NRequestForm set DispenseFlag = NULL where SerialNo = " + serial +
        " update NRequestItem set ItemDispenseFlag = NULL where SerialNo = " + serial);
    state.ResumeTiming();
  }
  state.SetLabel(kRuleKinds[kind].rule);
}
BENCHMARK(BM_RunWithHistory)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kKinds - 1, 1), {0, 10}})
    ->Unit(benchmark::kMillisecond);

// 10 000 runs after a warm-up that fills the trace list to its bound; the logs
// go nowhere so that the disk does not fill.
void BM_MemoryOver10000Runs(benchmark::State& state) {
  constexpr int kEarlier = 1'000;
  BenchFolder& folder = Folder(kEarlier);
  lis::WriteIniValue((folder.dir / "Nurse.ini").string(), lis::kIniSectionLocalConfig,
                     lis::kIniKeyDispenseTraceLog, lis::kIniKindText, lis::Variant("0"));
  Started lib(folder.dir);
  lis::GlobalVars().RunLogFile = "/dev/null";
  lis::PublishLogSettings();
  const std::string specimen = std::string("'") + kSpecimen + "'";
  auto run = [&] {
    const bool ok = lis::DispenseSamples(specimen) == lis::kDispenseDone;
    lib.Reset(kEarlier);
    return ok;
  };
  for (int i = 0; i < 300; ++i) run();
  const long warm = ResidentKb();
  int failed = 0;
  for (auto _ : state)
    for (int i = 0; i < 10'000; ++i)
      if (!run()) ++failed;
  state.counters["rss_after_warmup_kb"] = static_cast<double>(warm);
  state.counters["rss_growth_kb"] = static_cast<double>(ResidentKb() - warm);
  state.counters["failed_runs"] = failed;
  lis::WriteIniValue((folder.dir / "Nurse.ini").string(), lis::kIniSectionLocalConfig,
                     lis::kIniKeyDispenseTraceLog, lis::kIniKindText, lis::Variant("1"));
}
BENCHMARK(BM_MemoryOver10000Runs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

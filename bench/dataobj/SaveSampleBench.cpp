// The save of one specimen into the laboratory tables: 20 items, 5 of them
// members of two ordered profiles, on a demo database file. Reports the time
// per save and the statements one save sends.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "common/QueryHelpers.h"
#include "dataobj/SaveSampleFlow.h"
#include "platform/db/sqlite/SqliteConnection.h"
#include "startup/SettingsState.h"

namespace {

namespace fs = std::filesystem;

// Counts the statements sent through it.
class CountingConnection : public lis::db::Connection {
 public:
  // Keeps a bare pointer and owns nothing, so the wrapped connection has to outlive this object.
  explicit CountingConnection(lis::db::Connection& inner) : inner_(&inner) {}
  void Open() override { inner_->Open(); }
  void Close() noexcept override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  lis::db::ExecResult Execute(std::string_view sql) override {
    // Counted before forwarding, so a statement that throws counts too. One call counts as one,
    // however many SQL statements its text holds.
    ++statements;
    return inner_->Execute(sql);
  }
  void BeginTransaction() override { inner_->BeginTransaction(); }
  void Commit() override { inner_->Commit(); }
  void Rollback() override { inner_->Rollback(); }
  bool InTransaction() const override { return inner_->InTransaction(); }
  long statements = 0;

 private:
  lis::db::Connection* inner_;
};

// Builds the database through SQLite's own API, before any lis connection exists, so nothing done
// here reaches the statement count.
void Load(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  // The order matters: the insert below copies its patient data from request 1001, which must
  // exist by then, or the select yields no row for B20.
  for (const char* file : {"/schema/sqlite.sql", "/schema/demo.sql"}) {
    std::ifstream in(std::string(LISD_SOURCE_DIR) + file, std::ios::binary);
    const std::string sql(std::istreambuf_iterator<char>(in), {});
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(file) + ": " + sqlite3_errmsg(db));
  }
  // Specimen B20: 15 single items and the profiles 肝功能 (3 members) and 电解质 (2).
  std::string items;
  // Raised before use, so itemno runs from 1: the first value is ('B20',4,1) and the last
  // ('B20',103,17).
  int order = 0;
  for (int item : {4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 101, 103})
    items += std::string(items.empty() ? "" : ",") + "('B20'," + std::to_string(item) + "," +
             std::to_string(++order) + ")";
  const std::string sql =
      "insert into NRequestForm (SerialNo, PatNo, CName, GenderNo, Birthday, Age, AgeUnitNo, "
      "SampleTypeNo, doctor, CollectDate, CollectTime, DispenseFlag) select 'B20', PatNo, CName, "
      "GenderNo, Birthday, NULL, NULL, SampleTypeNo, doctor, CollectDate, CollectTime, 1 from "
      "NRequestForm where SerialNo='1001';"
      "insert into NRequestItem (SerialNo, ParItemNo, itemno) values " +
      items + ";";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_close(db);
}

void BM_SaveSampleToLab(benchmark::State& state) {
  // mkdtemp replaces the XXXXXX inside this string, so it must be writable, and the paths below
  // can only be built after the call.
  std::string dir = (fs::temp_directory_path() / "lisd-bench-save-XXXXXX").string();
  if (!::mkdtemp(dir.data())) throw std::runtime_error("mkdtemp");
  const std::string db = dir + "/lis.db";
  Load(db);
  lis::GlobalVars().LisLogFile = dir + "/lis.log";
  auto connection = lis::db::MakeSqliteConnection(db);
  connection->Open();
  CountingConnection counting(*connection);
  // SaveSampleToLab is given no connection, so the wrapper is installed as the shared one to see
  // its statements. The two datasets below open on the inner connection and stay uncounted.
  lis::SetSharedConnection(&counting);

  lis::DataSet form, items;
  form.Open(*connection,
            "select *,dbo.GetBarCodeItemList(SerialNo, '0') as ItemNameList from nrequestform "
            "where serialno='B20'");
  items.Open(*connection, "select * from nrequestitem where serialno='B20' order by itemno");
  // Also numbers the samples: each save gets a sample number of its own (S1, S2, ...) instead of
  // repeating the previous one.
  long saves = 0;
  counting.statements = 0;
  for (auto _ : state) {
    // An empty result means success; other text is the error to report.
    const std::string result =
        lis::SaveSampleToLab(form, items, 1, "S" + std::to_string(++saves), 1, "2024-03-05", 2, "");
    if (!result.empty()) state.SkipWithError(result.c_str());
  }
  state.counters["statements_per_save"] =
      benchmark::Counter(static_cast<double>(counting.statements) / static_cast<double>(saves));
  // Rows in the whole table over the number of saves; 15 single items and 3 + 2 profile members
  // should give 20.
  state.counters["items"] = benchmark::Counter(
      std::stod(connection->Query("select count(*) from RequestItem").rows[0][0].AsText()) /
      static_cast<double>(saves));

  // The wrapper lives on this stack frame, so the shared pointer is cleared before it goes. The
  // connection is then closed before its folder is deleted.
  lis::SetSharedConnection(nullptr);
  connection.reset();
  lis::ResetGlobalVars();
  // With an error code, a failed removal does not throw out of the benchmark.
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_SaveSampleToLab)->Unit(benchmark::kMillisecond);

}  // namespace

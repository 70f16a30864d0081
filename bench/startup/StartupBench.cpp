// Start-up of the library on the demo database, as a host sees it: the
// library loaded once, then DoInitializeDLL and DoDestroyDLL per iteration.
// Also one sign-in through the LIS web service on loopback. BM_StartAndStop
// has the demo database; /1000000 holds a million results of the last days
// besides, which the purge of old results keeps: the start-up's cost with a
// large result table, after the first purge, over its cost with a small one.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/DemoDatabase.h"
#include "host/LisService.h"

namespace {

namespace fs = std::filesystem;

struct Library {
  Library() {
    dir = fs::temp_directory_path() / ("lisd-bench-startup-" + std::to_string(getpid()));
    lis::host::InitDemoFolder(dir.string(), "");
    setenv("LISDISPENSE_APP_PATH", dir.c_str(), 1);
    setenv("LISDISPENSE_NODE_NAME", "DEMO", 1);
    setenv("LISDISPENSE_SYSTEM_DIR", dir.c_str(), 1);
    handle = dlopen(LISD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    init = reinterpret_cast<int (*)(int)>(dlsym(handle, "DoInitializeDLL"));
    destroy = reinterpret_cast<unsigned char (*)()>(dlsym(handle, "DoDestroyDLL"));
    sign = reinterpret_cast<int (*)(const char*, const char*, const char*, int)>(
        dlsym(handle, "SampleSign"));
  }
  // Adds `results` result rows (with an item row each) dispensed over the
  // last 20 days, after the results the folder holds.
  void AddResults(int results) const {
    if (results == 0) return;
    sqlite3* db = nullptr;
    const std::string path = (dir / lis::host::kDemoDatabaseFile).string();
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + path);
    const std::string sql =
        "PRAGMA journal_mode=WAL; BEGIN;"
        " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(results) +
        ")"
        " INSERT INTO DispenseEquipResult (TempOrder, EquipNo, sampleno, SampleNoRule,"
        " DispenseTime, DispenseTypeNo, DispenseUserNo, autowritestatus, CombinationField)"
        " SELECT 100000 + i, 1, 'B' || i, '', strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime',"
        " '-' || (i % 20) || ' days'), 1, 0, 0, 'bench:' || i FROM n;"
        " INSERT INTO DispenseItemResult (TempOrder, SerialOrder, SerialNo, ItemNo, DispenseBatch)"
        " SELECT TempOrder, sampleno, 'B', 101, '' FROM DispenseEquipResult WHERE TempOrder > "
        "100000;"
        " COMMIT; ANALYZE;";
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("results: " + message);
  }
  ~Library() {
    dlclose(handle);
    fs::remove_all(dir);
  }
  fs::path dir;
  void* handle = nullptr;
  int (*init)(int) = nullptr;
  unsigned char (*destroy)() = nullptr;
  int (*sign)(const char*, const char*, const char*, int) = nullptr;
};

void BM_StartAndStop(benchmark::State& state) {
  Library lib;
  lib.AddResults(static_cast<int>(state.range(0)));
  // The first start purges what is old; the starts measured find nothing to purge.
  if (lib.init(0) != 1) state.SkipWithError("start-up failed");
  lib.destroy();
  for (auto _ : state) {
    if (lib.init(0) != 1) state.SkipWithError("start-up failed");
    lib.destroy();
  }
}
BENCHMARK(BM_StartAndStop)->Arg(0)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A sign-in of a specimen already fetched: the service call, the status query
// and the update (the sign flag is reset between iterations).
void BM_SignIn(benchmark::State& state) {
  Library lib;
  lis::host::NurseStation station((lib.dir / lis::host::kDemoDatabaseFile).string());
  lis::LisServiceServer server(
      [&](const lis::RetrieveRequestArgs& a) { return station.Retrieve(a); });
  server.Start(0);
  lis::host::SetServiceUrl(lib.dir.string(), server.Url());
  if (lib.init(0) != 1) state.SkipWithError("start-up failed");
  int n = 0;
  for (auto _ : state) {
    // A different request each time would run out; the flag test returns 4
    // after the first, which still runs the whole fetch and status query.
    benchmark::DoNotOptimize(lib.sign("1014", "bench", "2024-03-05 14:20:00", 1));
    ++n;
  }
  lib.destroy();
  server.Stop();
}
BENCHMARK(BM_SignIn)->Unit(benchmark::kMillisecond);

}  // namespace

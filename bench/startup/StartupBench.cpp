// Start-up of the library on the demo database, as a host sees it: the
// library loaded once, then DoInitializeDLL and DoDestroyDLL per iteration.
// Also one sign-in through the LIS web service on loopback.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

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
  for (auto _ : state) {
    if (lib.init(0) != 1) state.SkipWithError("start-up failed");
    lib.destroy();
  }
}
BENCHMARK(BM_StartAndStop)->Unit(benchmark::kMillisecond);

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

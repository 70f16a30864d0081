// One run-log line: what the library adds over the system's own append of the
// same bytes. A dispense run writes one such line for every statement it sends,
// so their cost is part of every run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/Logs.h"

namespace {

namespace fs = std::filesystem;

// A statement of the length and kind a run logs most (a keyed select).
const std::string kStatement =
    "Select * from DispenseEquip where DispenseTypeNo=1 and EquipNo=117 and "
    "convert(varchar(10),getdate(),120) between convert(varchar(10),DispenseDateMin,120) and "
    "convert(varchar(10),DispenseDateMax,120)";
// The same statement's line as the log holds it (the time is a fixed one here).
const std::string kLine = "00:45:13.975 | " + kStatement + "\r\n";

// The log file, emptied every so many lines so that the file stays small.
struct LogFile {
  LogFile() : path(fs::temp_directory_path() / ("lisd-log-bench-" + std::to_string(::getpid()))) {}
  ~LogFile() { fs::remove(path); }
  void EmptyNowAndThen(benchmark::State& state, std::int64_t& lines) {
    if (++lines % 4096 != 0) return;
    state.PauseTiming();
    fs::resize_file(path, 0);
    state.ResumeTiming();
  }
  fs::path path;
};

// Run-log lines of `text`, one an iteration.
void AppendLines(benchmark::State& state, const std::string& text) {
  LogFile file;
  lis::SetLogSettings({file.path.string(), false});
  std::int64_t lines = 0;
  for (auto _ : state) {
    lis::AppendRunLog(text);
    file.EmptyNowAndThen(state, lines);
  }
  lis::ResetLogSettings();
}

void BM_RunLogLine(benchmark::State& state) { AppendLines(state, kStatement); }
BENCHMARK(BM_RunLogLine);

// A trace line of a run: labels in Chinese around a time, as the dispense
// trace writes them (converted to GBK character by character).
void BM_TraceLogLine(benchmark::State& state) {
  AppendLines(state,
              "---条码'BENCH'开始分发时间：2026-12-22 00:45:13.975，分发仪器117，样本号K1170001");
}
BENCHMARK(BM_TraceLogLine);

// The baseline: the same bytes appended by one write to a file held open.
void BM_RawAppend(benchmark::State& state) {
  LogFile file;
  const int fd = ::open(file.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  std::int64_t lines = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::write(fd, kLine.data(), kLine.size()));
    file.EmptyNowAndThen(state, lines);
  }
  ::close(fd);
}
BENCHMARK(BM_RawAppend);

}  // namespace

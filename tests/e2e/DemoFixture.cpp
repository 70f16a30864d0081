#include "DemoFixture.h"

#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/Gbk.h"
#include "startup/SettingsFile.h"

namespace lis::test {

namespace fs = std::filesystem;

void DemoLibrary::SetUp() {
  dir_ =
      fs::temp_directory_path() / ("lisd-e2e-" + std::to_string(getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir_);
  host::InitDemoFolder(dir_.string(), "");
  dbPath_ = (dir_ / host::kDemoDatabaseFile).string();
  station_ = std::make_unique<host::NurseStation>(dbPath_);
  setenv("LISDISPENSE_APP_PATH", dir_.c_str(), 1);
  setenv("LISDISPENSE_NODE_NAME", "DEMO", 1);
  setenv("LISDISPENSE_SYSTEM_DIR", dir_.c_str(), 1);
}

void DemoLibrary::TearDown() {
  Stop();
  if (service_) service_->Stop();
  fs::remove_all(dir_);
}

void DemoLibrary::StartService(LisServiceOptions options) {
  service_ = std::make_unique<LisServiceServer>(
      [this](const RetrieveRequestArgs& args) { return station_->Retrieve(args); },
      std::move(options));
  service_->Start(0);
  PointServiceAt(service_->Url());
}

void DemoLibrary::PointServiceAt(const std::string& url) {
  SetIni("LisService", "DefaultUrl", url);
}

void DemoLibrary::SetIni(const std::string& section, const std::string& key,
                         const std::string& value) {
  WriteIniValue((dir_ / "Nurse.ini").string(), section, key, kIniKindText, Variant(value));
}

int32_t DemoLibrary::Start() {
  handle_ = dlopen(LISD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle_, nullptr) << dlerror();
  if (!handle_) return -100;
  init_ = reinterpret_cast<InitFn>(dlsym(handle_, "DoInitializeDLL"));
  destroy_ = reinterpret_cast<DestroyFn>(dlsym(handle_, "DoDestroyDLL"));
  sign_ = reinterpret_cast<SignFn>(dlsym(handle_, "SampleSign"));
  dispense_ = reinterpret_cast<SerialFn>(dlsym(handle_, "SampleDispense"));
  cancel_ = reinterpret_cast<SerialFn>(dlsym(handle_, "SampleDispenseCancel"));
  started_ = true;
  return init_(0);
}

void DemoLibrary::Stop() {
  if (!started_) return;
  destroy_();
  dlclose(handle_);
  handle_ = nullptr;
  started_ = false;
}

int32_t DemoLibrary::Sign(const std::string& serial, const std::string& oper,
                          const std::string& time, int32_t sickType) {
  return sign_(Utf8ToGbk(serial).c_str(), Utf8ToGbk(oper).c_str(), Utf8ToGbk(time).c_str(),
               sickType);
}

std::vector<std::string> DemoLibrary::Rows(const std::string& sql) const {
  sqlite3* db = nullptr;
  std::vector<std::string> out;
  if (sqlite3_open_v2(dbPath_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << dbPath_;
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += "|";
        const unsigned char* t = sqlite3_column_text(st, i);
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      out.push_back(row);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

std::string DemoLibrary::One(const std::string& sql) const {
  const auto rows = Rows(sql);
  return rows.empty() ? "<none>" : rows.front();
}

std::string DemoLibrary::LogOf(const std::string& suffix) const {
  std::string out;
  if (!fs::exists(dir_ / "LogFile")) return out;
  for (const auto& e : fs::directory_iterator(dir_ / "LogFile")) {
    const std::string name = e.path().filename().string();
    if (name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::istringstream lines(GbkToUtf8(std::string(std::istreambuf_iterator<char>(in), {})));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out += (line.size() > 15 && line.compare(12, 3, " | ") == 0 ? line.substr(15) : line) + "\n";
    }
  }
  return out;
}

// The test program is the host: its run log is named after it.
std::string DemoLibrary::RunLog() const { return LogOf(".DEMO.e2e_test.log"); }

}  // namespace lis::test

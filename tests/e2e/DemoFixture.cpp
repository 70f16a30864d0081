/*
 * Drives the library as a host process does and reads the results straight from the database file
 * and the logs. SetUp builds the folder and the environment, a test then sets up the service or
 * Nurse.ini, and Start loads the library and fills the function pointers the test calls. Queries
 * and log readers bypass the library, so they also work before Start and after Stop.
 */
#include "DemoFixture.h"

#include <dlfcn.h>
#include <errno.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/Gbk.h"
#include "startup/SettingsFile.h"
#include "tests/support/LogText.h"
#include "tests/support/Rows.h"

namespace lis::test {

namespace fs = std::filesystem;

void DemoLibrary::SetUp() {
  folder_.emplace("lisd-e2e");
  dir_ = folder_->path();
  host::InitDemoFolder(dir_.string(), "");
  dbPath_ = (dir_ / host::kDemoDatabaseFile).string();
  station_ = std::make_unique<host::NurseStation>(dbPath_);
  // Overwriting (the last argument, 1) is needed because an earlier test in the same process
  // leaves its own folder's path set.
  setenv("LISDISPENSE_APP_PATH", dir_.c_str(), 1);
  setenv("LISDISPENSE_NODE_NAME", "DEMO", 1);
  setenv("LISDISPENSE_SYSTEM_DIR", dir_.c_str(), 1);
}

// The library goes first, while the service it may call still answers; the folder goes last, since
// the database and the logs lie in it.
void DemoLibrary::TearDown() {
  Stop();
  if (service_) service_->Stop();
  folder_.reset();
}

void DemoLibrary::StartService(LisServiceOptions options) {
  // The handler reaches station_ through `this`, so the service must end before the station does.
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
  handle_ = dlopen(libraryPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle_, nullptr) << dlerror();
  // EXPECT does not leave the function; the -100 makes a caller's ASSERT_EQ(Start(), 1) end the
  // test.
  if (!handle_) return -100;
  init_ = reinterpret_cast<InitFn>(dlsym(handle_, "DoInitializeDLL"));
  destroy_ = reinterpret_cast<DestroyFn>(dlsym(handle_, "DoDestroyDLL"));
  sign_ = reinterpret_cast<SignFn>(dlsym(handle_, "SampleSign"));
  dispense_ = reinterpret_cast<SerialFn>(dlsym(handle_, "SampleDispense"));
  cancel_ = reinterpret_cast<SerialFn>(dlsym(handle_, "SampleDispenseCancel"));
  // Set before init_ runs, so Stop destroys and unloads the library even when initialization
  // fails.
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
  return testing::SqliteFileRows(dbPath_, sql);
}

std::string DemoLibrary::One(const std::string& sql) const { return testing::FirstRow(Rows(sql)); }

std::string DemoLibrary::LogOf(const std::string& suffix) const {
  std::string out;
  if (!fs::exists(dir_ / "LogFile")) return out;
  for (const auto& e : fs::directory_iterator(dir_ / "LogFile")) {
    const std::string name = e.path().filename().string();
    // The length test comes first: for a shorter name the unsigned difference would wrap and
    // compare would throw.
    if (name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    out += testing::LogWithoutTimes(e.path());
  }
  return out;
}

// The test program is the host: its run log is named after it.
std::string DemoLibrary::RunLog() const {
  return LogOf(std::string(".DEMO.") + program_invocation_short_name + ".log");
}

void DemoLibrary::Exec(const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied before it is freed, and the connection closed before ASSERT_EQ, which
  // returns at once on failure.
  const std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Tables read whole also show a cancel that goes too far: after cancelling 1001, results 91 and 92
// are gone and 93, of 1002, must remain.
std::string DemoLibrary::State() const {
  std::string out;
  for (const char* sql :
       {"select SerialNo, Signflag, DispenseFlag, ReceiveFlag from NRequestForm where "
        "SerialNo in ('1001','1002')",
        "select SerialNo, ParItemNo, ItemDispenseFlag, ReceiveFlag from NRequestItem where "
        "SerialNo='1001' order by ParItemNo",
        "select SerialNo, SampleNo from RequestForm order by SampleNo",
        "select SampleNo from RequestItem order by SampleNo", "select SampleNo from RequestMicro",
        "select TempOrder from DispenseEquipResult",
        "select TempOrder, SerialNo from DispenseItemResult"})
    for (const std::string& row : Rows(sql)) out += row + "\n";
  return out;
}

}  // namespace lis::test

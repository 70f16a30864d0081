// The library context in-process: what a start installs, what the stop takes
// away again, and that a failed start leaves nothing behind.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/WorkState.h"
#include "host/DemoDatabase.h"
#include "library/LibraryContext.h"
#include "platform/Dialogs.h"
#include "startup/SettingsState.h"
#include "tests/support/Environment.h"
#include "tests/support/TempFolder.h"

namespace lis {
namespace {

namespace fs = std::filesystem;

// Dialogs that tell when they are freed; they answer every box with its default.
class WatchedDialogs : public NonInteractiveDialogs {
 public:
  explicit WatchedDialogs(bool& alive) : NonInteractiveDialogs(nullptr, false), alive_(alive) {
    alive_ = true;
  }
  ~WatchedDialogs() override { alive_ = false; }

 private:
  bool& alive_;
};

class Context : public ::testing::Test {
 protected:
  void SetUp() override {
    host::InitDemoFolder(dir_.string(), "");
    testing::SetEnvironment("LISDISPENSE_APP_PATH", dir_.string());
    testing::SetEnvironment("LISDISPENSE_NODE_NAME", "DEMO");
    testing::SetEnvironment("LISDISPENSE_SYSTEM_DIR", dir_.string());
  }
  void TearDown() override {
    context_.reset();
    FreeDispenseWorkState();
    ResetGlobalVars();
  }
  StartStatus Start() {
    LibraryOptions options;
    options.dialogs = std::make_unique<WatchedDialogs>(dialogsAlive_);
    return LibraryContext::Start(std::move(options), &context_);
  }
  // Nothing of a start is installed.
  void ExpectNothingInstalled() const {
    EXPECT_EQ(dmMain(), nullptr);
    EXPECT_FALSE(WindowAvailable(WindowKind::DispenseCancel));
    EXPECT_FALSE(dialogsAlive_) << "the dialogs of the start are still installed";
  }

  testing::TempFolder folder_{"lisd-context"};
  fs::path dir_ = folder_.path();
  std::unique_ptr<LibraryContext> context_;
  bool dialogsAlive_ = false;
};

TEST_F(Context, AStartInstallsItsPartsAndTheStopTakesThemAway) {
  ASSERT_EQ(Start(), StartStatus::Started);
  ASSERT_NE(context_, nullptr);
  EXPECT_EQ(dmMain(), &context_->DataModule());
  EXPECT_TRUE(context_->DataModule().Connected());
  EXPECT_EQ(context_->DataModule().DispenseTypeNo, "1");
  EXPECT_TRUE(WindowAvailable(WindowKind::DispenseCancel));
  EXPECT_TRUE(dialogsAlive_);
  EXPECT_TRUE(DispenseWorkStateExists()) << "made by the start when there was none";
  context_.reset();
  ExpectNothingInstalled();
  EXPECT_FALSE(DispenseWorkStateExists()) << "made by the start, freed by the stop";
}

TEST_F(Context, AWorkStateFromTheLibraryLoadOutlivesTheStop) {
  CreateDispenseWorkState();
  DispenseWorkState().DispenseTraceList.push_back("kept");
  ASSERT_EQ(Start(), StartStatus::Started);
  context_.reset();
  ASSERT_TRUE(DispenseWorkStateExists());
  EXPECT_EQ(DispenseWorkState().DispenseTraceList.size(), 1u);
}

// legend: what breaks the start, the status it ends with
struct FailedStart {
  const char* name;
  const char* nurseIni;    // replaces Nurse.ini when set
  const char* demoSqlite;  // runs on the demo database when set
  StartStatus status;
};

constexpr FailedStart kFailedStarts[] = {
    {"no connection", "[DATABASE]\r\nEngine=sqlserver\r\nDriver=lisd-no-such-driver\r\n", nullptr,
     StartStatus::NoConnection},
    {"no folk types", nullptr, "drop table FolkType", StartStatus::Failed},
};

TEST_F(Context, AFailedStartLeavesNothingBehind) {
  for (const FailedStart& c : kFailedStarts) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.nurseIni)
      std::ofstream(dir_ / "Nurse.ini", std::ios::binary | std::ios::trunc) << c.nurseIni;
    if (c.demoSqlite) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open((dir_ / host::kDemoDatabaseFile).c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, c.demoSqlite, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    EXPECT_EQ(Start(), c.status);
    EXPECT_EQ(context_, nullptr);
    ExpectNothingInstalled();
    EXPECT_FALSE(DispenseWorkStateExists());
  }
}

}  // namespace
}  // namespace lis

// Several workstations dispensing against one database at the same time:
// eight processes, each its own node and connection, fifty specimens each.
// Every run must succeed, and no laboratory key or result key may be given
// out twice; collisions, with each other and with result rows of another
// program, are resolved by the numbering's retries.

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/TextUtils.h"
#include "engine/DispenseRun.h"
#include "engine/WorkState.h"
#include "host/DemoDatabase.h"
#include "library/LibraryContext.h"
#include "platform/Gbk.h"
#include "startup/DataModule.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"
#include "tests/support/Rows.h"
#include "tests/support/TempFolder.h"

namespace lis::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWorkstations = 8;
constexpr int kSpecimensEach = 50;
constexpr const char* kRetryLine = "次计算样本号！";

// The items of specimen k: four kinds, so that several rules are in play at once.
// legend: items, sick type (1 住院 for the bench rule of 血沉)
struct Kind {
  std::vector<int> items;
  int sickType;
};
const Kind kKinds[] = {
    {{101, 102, 103}, 2},  // 生化A, date in the number, per day
    {{9, 10, 11}, 2},      // 免疫, day-run counter
    {{104, 16}, 2},        // 血球 per week, 尿液 per month
    {{19, 17}, 1},         // the manual bench of 临检组 (empty rule), 血培养 per quarter
};

std::string Serial(int workstation, int n) {
  return "C" + std::to_string(workstation) + "-" + std::to_string(n);
}

class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    host::InitDemoFolder(dir_.string(), "");
    db_ = (dir_ / host::kDemoDatabaseFile).string();
  }

  void Sql(const std::string& sql) { lis::testing::SqliteFileExec(db_, sql); }

  std::vector<std::string> Rows(const std::string& sql) {
    return lis::testing::SqliteFileRows(db_, sql);
  }

  // A working folder per workstation, whose Nurse.ini names the shared database.
  std::string Folder(int workstation) {
    const fs::path folder = dir_ / ("ws" + std::to_string(workstation));
    fs::create_directories(folder);
    fs::copy_file(dir_ / "Nurse.ini", folder / "Nurse.ini", fs::copy_options::overwrite_existing);
    WriteIniValue((folder / "Nurse.ini").string(), kIniSectionDatabase, "Data Source", kIniKindText,
                  Variant(db_));
    return folder.string();
  }

  // The child's whole life: start the library's parts, dispense, exit with the
  // number of runs that did not return 0.
  [[noreturn]] static void Workstation(int workstation, const std::string& folder) {
    int failed = 0;
    try {
      setenv("LISDISPENSE_APP_PATH", folder.c_str(), 1);
      setenv("LISDISPENSE_SYSTEM_DIR", folder.c_str(), 1);
      setenv("LISDISPENSE_NODE_NAME", ("CONC" + std::to_string(workstation)).c_str(), 1);
      ResetGlobalVars();
      std::unique_ptr<LibraryContext> lib;
      if (LibraryContext::Start(LibraryOptions{}, &lib) != StartStatus::Started) _exit(100);
      for (int n = 0; n < kSpecimensEach; ++n)
        if (DispenseSamples(QuotedSql(Serial(workstation, n))) != kDispenseDone) ++failed;
      lib.reset();
    } catch (...) {
      _exit(101);
    }
    _exit(failed > 99 ? 99 : failed);
  }

  lis::testing::TempFolder folder_{"lisd-engine-conc"};
  fs::path dir_ = folder_.path();
  std::string db_;
};

TEST_F(Concurrency, EightWorkstationsFiftySpecimensEach) {
  std::string sql = "BEGIN;";
  int items = 0;
  for (int w = 0; w < kWorkstations; ++w) {
    for (int n = 0; n < kSpecimensEach; ++n) {
      const Kind& kind = kKinds[(w + n) % 4];
      const std::string s = "'" + Serial(w, n) + "'";
      sql +=
          "INSERT INTO NRequestForm (SerialNo, jztype, jytype, TestTypeNo, SampleTypeNo, "
          "SamplingGroupNo, Signflag, ReceiveFlag) VALUES (" +
          s + ", " + std::to_string(kind.sickType) + ", 1, 1, 1, 1, 1, 0);";
      for (int item : kind.items) {
        sql += "INSERT INTO NRequestItem (SerialNo, ParItemNo, itemno, receiveflag) VALUES (" + s +
               ", " + std::to_string(item) + ", " + std::to_string(item) + ", 0);";
        ++items;
      }
    }
  }
  // Result rows of another program, of today (older ones are purged at start-up),
  // hold the first TempOrders the counter hands out: the workstations that draw
  // them must draw again, not fail.
  for (int order = 1; order <= 3; ++order)
    sql +=
        "INSERT INTO DispenseEquipResult (TempOrder, EquipNo, sampleno, DispenseTime, "
        "CombinationField) VALUES (" +
        std::to_string(order) + ", 8, 'OLD" + std::to_string(order) +
        "', datetime('now', 'localtime'), 'another program " + std::to_string(order) + "');";
  Sql(sql + "COMMIT; PRAGMA journal_mode=WAL;");
  std::vector<std::string> folders;
  for (int w = 0; w < kWorkstations; ++w) folders.push_back(Folder(w));

  std::vector<pid_t> children;
  for (int w = 0; w < kWorkstations; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) Workstation(w, folders[static_cast<std::size_t>(w)]);
    children.push_back(pid);
  }
  for (std::size_t w = 0; w < children.size(); ++w) {
    int status = 0;
    ASSERT_EQ(waitpid(children[w], &status, 0), children[w]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "workstation " << w << ": runs that did not return 0";
  }

  // Every ordered item has exactly one result row, on one target.
  EXPECT_EQ(Rows("SELECT count(*) FROM (SELECT DISTINCT a.SerialNo, a.ItemNo FROM "
                 "DispenseItemResult a JOIN NRequestItem i ON i.SerialNo = a.SerialNo AND "
                 "i.ParItemNo = a.ItemNo)"),
            std::vector<std::string>{std::to_string(items)});
  EXPECT_THAT(Rows("SELECT a.SerialNo, a.ItemNo, count(*) FROM DispenseItemResult a GROUP BY "
                   "a.SerialNo, a.ItemNo HAVING count(*) <> 1"),
              ::testing::IsEmpty());
  // No result key and no laboratory key twice; no number of a target on two specimens.
  EXPECT_THAT(Rows("SELECT TempOrder FROM DispenseEquipResult GROUP BY TempOrder HAVING "
                   "count(*) > 1"),
              ::testing::IsEmpty());
  EXPECT_THAT(Rows("SELECT CombinationField FROM DispenseEquipResult GROUP BY CombinationField "
                   "HAVING count(*) > 1"),
              ::testing::IsEmpty());
  EXPECT_THAT(
      Rows("SELECT b.EquipNo, b.sampleno FROM DispenseItemResult a JOIN "
           "DispenseEquipResult b ON a.TempOrder = b.TempOrder GROUP BY b.EquipNo, "
           "substr(b.DispenseTime, 1, 10), b.sampleno HAVING count(DISTINCT a.SerialNo) > 1"),
      ::testing::IsEmpty());
  EXPECT_THAT(Rows("SELECT SerialNo FROM NRequestForm WHERE SerialNo LIKE 'C%' AND "
                   "ifnull(DispenseFlag, 0) <> 1"),
              ::testing::IsEmpty());

  // Collisions resolved by a retry: the run-log lines of the second and later attempts.
  int retries = 0;
  for (const std::string& folder : folders) {
    for (const auto& entry : fs::directory_iterator(fs::path(folder) / "LogFile")) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text = GbkToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
      for (std::size_t at = text.find(kRetryLine); at != std::string::npos;
           at = text.find(kRetryLine, at + 1))
        ++retries;
    }
  }
  RecordProperty("NumberingRetries", retries);
  std::cout << "numbering collisions resolved by retries: " << retries << "\n";
}

}  // namespace
}  // namespace lis::test

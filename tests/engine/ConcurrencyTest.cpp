// Several workstations dispensing against one database at the same time:
// eight processes, each its own node and connection, fifty specimens each.
// Every run must succeed, and no laboratory key or result key may be given
// out twice; collisions, with each other and with result rows of another
// program, are resolved by the numbering's retries. Workstations killed at
// any moment of their runs leave the database consistent, and the batch can
// be finished afterwards.

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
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
  [[noreturn]] static void Workstation(int workstation, const std::string& folder,
                                       int specimens = kSpecimensEach) {
    int failed = 0;
    try {
      setenv("LISDISPENSE_APP_PATH", folder.c_str(), 1);
      setenv("LISDISPENSE_SYSTEM_DIR", folder.c_str(), 1);
      setenv("LISDISPENSE_NODE_NAME", ("CONC" + std::to_string(workstation)).c_str(), 1);
      ResetGlobalVars();
      std::unique_ptr<LibraryContext> lib;
      if (LibraryContext::Start(LibraryOptions{}, &lib) != StartStatus::Started) _exit(100);
      for (int n = 0; n < specimens; ++n) {
        // A specimen that a workstation killed before had fully dispensed is refused as such.
        const std::int32_t status = DispenseSamples(QuotedSql(Serial(workstation, n)));
        if (status != kDispenseDone && status != kDispenseComplete) ++failed;
      }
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

// The requests of `workstations` workstations, `specimens` each; the number of their items.
int AddRequests(std::string& sql, int workstations, int specimens) {
  int items = 0;
  for (int w = 0; w < workstations; ++w) {
    for (int n = 0; n < specimens; ++n) {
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
  return items;
}

TEST_F(Concurrency, EightWorkstationsFiftySpecimensEach) {
  std::string sql = "BEGIN;";
  const int items = AddRequests(sql, kWorkstations, kSpecimensEach);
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

TEST_F(Concurrency, WorkstationsKilledAtAnyMomentLeaveAConsistentDatabase) {
  constexpr int kKilled = 4, kSpecimens = 40, kKillRounds = 3;
  std::string sql = "BEGIN;";
  const int items = AddRequests(sql, kKilled, kSpecimens);
  Sql(sql + "COMMIT; PRAGMA journal_mode=WAL;");
  std::vector<std::string> folders;
  for (int w = 0; w < kKilled; ++w) folders.push_back(Folder(w));

  // What no moment of any run may leave behind.
  auto expectConsistent = [&](const std::string& when) {
    SCOPED_TRACE(when);
    // A result row without its items.
    EXPECT_THAT(Rows("SELECT b.TempOrder FROM DispenseEquipResult b WHERE NOT EXISTS (SELECT 1 "
                     "FROM DispenseItemResult a WHERE a.TempOrder = b.TempOrder)"),
                ::testing::IsEmpty());
    // An item of the batch flagged dispensed without its result row.
    EXPECT_THAT(
        Rows("SELECT i.SerialNo, i.ParItemNo FROM NRequestItem i WHERE i.SerialNo LIKE "
             "'C%' AND i.ItemDispenseFlag = 1 AND NOT EXISTS (SELECT 1 FROM DispenseItemResult a "
             "WHERE a.SerialNo = i.SerialNo AND a.ItemNo = i.ParItemNo)"),
        ::testing::IsEmpty());
    // A request of the batch flagged fully dispensed with an item not dispensed.
    EXPECT_THAT(Rows("SELECT f.SerialNo FROM NRequestForm f WHERE f.SerialNo LIKE 'C%' AND "
                     "f.DispenseFlag = 1 AND EXISTS "
                     "(SELECT 1 FROM NRequestItem i WHERE i.SerialNo = f.SerialNo AND "
                     "ifnull(i.ItemDispenseFlag, 0) <> 1)"),
                ::testing::IsEmpty());
    // A result shown as written into the laboratory that its tables do not hold.
    EXPECT_THAT(Rows("SELECT b.TempOrder FROM DispenseEquipResult b LEFT JOIN Equipment e ON "
                     "e.EquipNo = b.EquipNo WHERE b.autowritestatus = 0 AND NOT EXISTS (SELECT 1 "
                     "FROM RequestForm r WHERE r.SampleNo = b.sampleno AND r.SectionNo = CASE "
                     "WHEN b.EquipNo < 1 THEN -b.EquipNo ELSE e.SectionNo END)"),
                ::testing::IsEmpty());
    // No number given out twice.
    EXPECT_THAT(Rows("SELECT CombinationField FROM DispenseEquipResult GROUP BY "
                     "CombinationField HAVING count(*) > 1"),
                ::testing::IsEmpty());
  };

  // Rounds in which every workstation is killed with SIGKILL at a moment of
  // its batch drawn from a fixed seed (its start-up, a run's automatic part,
  // its laboratory write, or after its batch), then a round that finishes.
  std::mt19937 random(15);
  std::uniform_int_distribution<int> moment(5, 250);
  int killed = 0;
  for (int round = 0; round <= kKillRounds; ++round) {
    const bool last = round == kKillRounds;
    std::vector<pid_t> children;
    for (int w = 0; w < kKilled; ++w) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) Workstation(w, folders[static_cast<std::size_t>(w)], kSpecimens);
      children.push_back(pid);
    }
    if (!last) {
      std::vector<std::pair<int, pid_t>> kills;
      for (const pid_t pid : children) kills.emplace_back(moment(random), pid);
      std::sort(kills.begin(), kills.end());
      int waited = 0;
      for (const auto& [at, pid] : kills) {
        std::this_thread::sleep_for(std::chrono::milliseconds(at - waited));
        waited = at;
        ::kill(pid, SIGKILL);
      }
    }
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        ++killed;
      } else {
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "runs that ended neither dispensed nor complete";
      }
    }
    expectConsistent(last ? "the batch finished" : "round " + std::to_string(round) + " killed");
  }
  RecordProperty("WorkstationsKilled", killed);

  // The batch finished: every item dispensed once, every request complete.
  EXPECT_EQ(Rows("SELECT count(*) FROM (SELECT DISTINCT SerialNo, ItemNo FROM "
                 "DispenseItemResult)"),
            std::vector<std::string>{std::to_string(items)});
  EXPECT_THAT(Rows("SELECT SerialNo, ItemNo FROM DispenseItemResult GROUP BY SerialNo, ItemNo "
                   "HAVING count(*) <> 1"),
              ::testing::IsEmpty());
  EXPECT_THAT(Rows("SELECT SerialNo FROM NRequestForm WHERE SerialNo LIKE 'C%' AND "
                   "ifnull(DispenseFlag, 0) <> 1"),
              ::testing::IsEmpty());
}

}  // namespace
}  // namespace lis::test

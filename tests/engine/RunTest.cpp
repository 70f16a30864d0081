// The dispense run as a whole: its statuses, what a refused run leaves
// alone, the flag update, the prompts, the windows at the end, the trace.

#include <gmock/gmock.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "EngineFixture.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "engine/DispenseRun.h"
#include "engine/WorkState.h"
#include "tests/support/Environment.h"
#include "tests/support/Rows.h"

namespace lis::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class Run : public EngineTest {
 protected:
  std::string DispenseFlag(const std::string& serial) {
    return One("select isnull(DispenseFlag, -9) from NRequestForm where SerialNo = " +
               QuotedSql(serial));
  }
  // Commits written to the database's write-ahead log since it was last
  // emptied (EmptyWal): its frames that end a transaction.
  int CommitsInWal() const {
    std::ifstream in(dbPath_ + "-wal", std::ios::binary);
    const std::string wal((std::istreambuf_iterator<char>(in)), {});
    if (wal.size() < 32) return 0;
    auto word = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(wal[at + i]);
      return v;
    };
    const std::size_t frame = 24 + word(8);  // frame header and page
    int commits = 0;
    for (std::size_t at = 32; at + frame <= wal.size(); at += frame) {
      if (word(at + 8) != word(16) || word(at + 12) != word(20)) break;  // not of this log
      if (word(at + 4) != 0) ++commits;
    }
    return commits;
  }
  void EmptyWal() const { Sqlite("PRAGMA wal_checkpoint(TRUNCATE)"); }

  std::string TraceLogPath() const {
    return (dir_ / "LogFile" / "2024-03-05.DEMO.DispenseTrace.log").string();
  }
};

TEST_F(Run, StatusesOfTheRequestChecks) {
  Exec("update NRequestForm set DispenseFlag = 1 where SerialNo = '1002'");
  // A dispensed specimen first, so that the refused runs below can be seen to keep its rows.
  ASSERT_EQ(Dispense("1001"), kDispenseDone);
  const std::string before = One("select count(*) from DispenseEquipResult") + "/" +
                             One("select count(*) from DispenseItemResult");
  const int workRows = DispenseWorkState().ItemWorkTable.RecordCount();
  // legend: barcode, status
  struct Case {
    const char* serial;
    std::int32_t status;
  } cases[] = {
      {"9999", kDispenseNoRequest},  // no request row
      {"1000", kDispenseReceived},   // received and dispensed: the receive test comes first
      {"1002", kDispenseComplete},   // fully dispensed
      {"1014", kDispenseNotSigned},  // taken over, not signed in
      {"1013", kDispenseRefused},    // Signflag 2
      {"1001", kDispenseComplete},   // the run above set it to fully dispensed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(Dispense(c.serial), c.status);
  }
  EXPECT_EQ(One("select count(*) from DispenseEquipResult") + "/" +
                One("select count(*) from DispenseItemResult"),
            before);
  EXPECT_EQ(DispenseWorkState().ItemWorkTable.RecordCount(), workRows);
  EXPECT_EQ(DispenseFlag("1002"), "1");
  EXPECT_EQ(DispenseFlag("1014"), "-9");
}

TEST_F(Run, NothingDispensableAtThisNode) {
  // legend: barcode, message (empty: none)
  struct Case {
    const char* serial;
    const char* message;
  } cases[] = {
      // 红细胞计数 is configured nowhere
      {"1012", "[操作信息] 没有分发项目，本科室不能分发!"},
      // 肌酐 belongs to dispense type 2 only
      {"1011", "[操作信息] 急诊分发分发项目，本科室不能分发!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    shown_.clear();
    EXPECT_EQ(Dispense(c.serial), kDispenseNothing);
    EXPECT_THAT(Shown(), ElementsAre(c.message));
    EXPECT_THAT(Placement(c.serial), IsEmpty());
    EXPECT_EQ(DispenseFlag(c.serial), "-9");
  }
  // Without the prompt setting, the same run says nothing.
  SetIni(kIniSectionLocalConfig, kIniKeyNoItemPrompt, "0");
  shown_.clear();
  EXPECT_EQ(Dispense("1012"), kDispenseNothing);
  EXPECT_THAT(Shown(), IsEmpty());
}

TEST_F(Run, OnlyUnmatchedItemRulesNameTheDispenseTypes) {
  // 葡萄糖 of an outpatient: its only rule (急诊 patients) does not match and
  // no instrument candidate is left once 葡萄糖 loses its candidates.
  Exec("delete from DispenseEquipItem where ItemNo = 4");
  AddRequest("3001", {4}, /*sickType=*/2);
  EXPECT_EQ(Dispense("3001"), kDispenseNothing);
  EXPECT_THAT(Shown(), ElementsAre("[操作信息] 常规分发分发项目，本科室不能分发!"));
}

TEST_F(Run, DispenseFlagsFromAllOrderedItems) {
  AddRequest("3002", {101, 102});
  AddRequest("3003", {101, 13});  // 红细胞计数 is covered by no configuration
  EXPECT_EQ(Dispense("3002"), kDispenseDone);
  EXPECT_EQ(Dispense("3003"), kDispenseDone);
  EXPECT_EQ(DispenseFlag("3002"), "1");
  EXPECT_EQ(DispenseFlag("3003"), "2");
  // Direct calls: nothing dispensed gives 0; a barcode without items keeps its flag.
  AddRequest("3004", {101});
  Exec("insert into NRequestForm (SerialNo, Signflag, DispenseFlag) values ('3005', 1, 3)");
  UpdateDispenseFlags("'3004','3005'");
  EXPECT_EQ(DispenseFlag("3004"), "0");
  EXPECT_EQ(DispenseFlag("3005"), "3");
}

TEST_F(Run, PartlyDispensedSpecimensAreOfferedAgain) {
  ASSERT_EQ(Dispense("1010"), kDispenseDone);
  ASSERT_EQ(DispenseFlag("1010"), "2");
  // The laboratory has not received anything yet: the dispensed item comes again
  // and joins its earlier result row on the same target.
  EXPECT_EQ(Dispense("1010"), kDispenseDone);
  EXPECT_THAT(Placement("1010"), ElementsAre("101>1:A202403050001", "101>1:A202403050001"));
  EXPECT_EQ(One("select count(*) from DispenseEquipResult"), "1");
}

TEST_F(Run, ReuseOfAResultRowWithinTheBatchOnly) {
  dm_->ParaReuseInBatch = "1";
  ASSERT_EQ(Dispense("1010"), kDispenseDone);
  // A batch is the second of the run and a random number from 100 to 998: the
  // second run comes a second later, so that the two batches never agree.
  const DateTime later = DateTime::Parse(kFixedNow)->AddMilliseconds(1000);
  clock_->Set(later);
  EXPECT_EQ(Dispense("1010"), kDispenseDone);
  EXPECT_THAT(Placement("1010"), ElementsAre("101>1:A202403050001", "101>1:A202403050002"));
}

TEST_F(Run, WindowsAndTheLaboratoryWriteAtTheEnd) {
  std::vector<std::string> writes;
  SetWriteDispenseToLabHook([&](const std::string& barcodes, bool force) {
    writes.push_back(barcodes + (force ? " force" : " auto"));
  });
  // In place of the engine's window: what the run asks for.
  std::vector<std::string> made;
  WindowFactory engineWindow =
      InstallWindowFactory(WindowKind::SetEquipSampleNo, [&](const WindowRequest& request) {
        made.push_back("items=" + request.itemList + " sql=" + request.listSql);
        return std::unique_ptr<ModalWindowLogic>();
      });
  EXPECT_EQ(Dispense("1001"), kDispenseDone);
  EXPECT_TRUE(made.empty()) << "ParaShowEquipSampleNo is 0";
  dm_->ParaShowEquipSampleNo = "1";
  EXPECT_EQ(Dispense("1002"), kDispenseDone);
  SetWriteDispenseToLabHook({});
  InstallWindowFactory(WindowKind::SetEquipSampleNo, std::move(engineWindow));
  EXPECT_THAT(writes, ElementsAre("'1001' auto", "'1002' auto"));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_THAT(made[0], AllOf(HasSubstr("items= sql=select distinct a.temporder"),
                             HasSubstr("where a.SerialNo in ('1002')")));
  // The window's statement runs and lists the run's results.
  EXPECT_EQ(Rows(SetEquipSampleNoListSql("'1002'")).size(), 2u);
}

TEST_F(Run, TheManualWindowInRunMode) {
  std::vector<std::string> opened;
  // In place of the engine's window: what the run asks for.
  WindowFactory engineWindow =
      InstallWindowFactory(WindowKind::HandDispense, [&](const WindowRequest& request) {
        opened.push_back((request.adjustMode ? "adjust " : "run ") + request.barcodes);
        // The window relies on the undispensed rows being the filtered ones.
        EXPECT_EQ(DispenseWorkState().ItemWorkTable.RecordCount(), 1);
        return std::unique_ptr<ModalWindowLogic>();
      });
  EXPECT_EQ(Dispense("1006"), kDispenseDone);
  answer_ = kButtonNo;
  InstallDialogs(std::make_unique<RecordingDialogs>(shown_, answer_));
  Exec("update NRequestForm set DispenseFlag = 0 where SerialNo = '1006'");
  EXPECT_EQ(Dispense("1006"), kDispenseDone);
  InstallWindowFactory(WindowKind::HandDispense, std::move(engineWindow));
  EXPECT_THAT(opened, ElementsAre("run '1006'"));
  EXPECT_EQ(DispenseFlag("1006"), "2");
}

// Whatever waits for a person finds no transaction open, and what the run
// placed before it is already stored for other connections to see.
class TransactionWatchingDialogs : public RecordingDialogs {
 public:
  TransactionWatchingDialogs(std::vector<Shown>& shown, int answer, std::string dbPath,
                             std::vector<std::string>& seen)
      : RecordingDialogs(shown, answer), dbPath_(std::move(dbPath)), seen_(seen) {}
  int ShowMessage(const MessageBoxRequest& request) override {
    Watch();
    return RecordingDialogs::ShowMessage(request);
  }
  int ShowModalWindow(ModalWindowLogic& window) override {
    Watch();
    return RecordingDialogs::ShowModalWindow(window);
  }

 private:
  void Watch() {
    seen_.push_back(
        (SharedConnection().InTransaction() ? "open, " : "none, ") +
        lis::testing::SqliteFileRows(dbPath_, "select count(*) from DispenseItemResult").at(0) +
        " stored");
  }
  std::string dbPath_;
  std::vector<std::string>& seen_;
};

TEST_F(Run, TheAutomaticPartCommitsOnce) {
  // 1001: both items placed by the modes, nothing asked; the laboratory write
  // is left out (it commits its own flow).
  SetWriteDispenseToLabHook([](const std::string&, bool) {});
  EmptyWal();
  EXPECT_EQ(Dispense("1001"), kDispenseDone);
  EXPECT_EQ(CommitsInWal(), 1);
  EXPECT_EQ(One("select count(*) from DispenseItemResult"), "2");
  EXPECT_EQ(DispenseFlag("1001"), "1");
  // 1006: the modes place one item, then staff are asked for the other; the
  // flag update after the answer commits on its own.
  answer_ = kButtonNo;
  std::vector<std::string> seen;
  InstallDialogs(std::make_unique<TransactionWatchingDialogs>(shown_, answer_, dbPath_, seen));
  EmptyWal();
  EXPECT_EQ(Dispense("1006"), kDispenseDone);
  EXPECT_EQ(CommitsInWal(), 2);
  EXPECT_THAT(seen, ElementsAre("none, 3 stored"));
  EXPECT_EQ(DispenseFlag("1006"), "2");
  SetWriteDispenseToLabHook({});
}

// A window that only shows itself.
class BareWindow : public ModalWindowLogic {
 public:
  explicit BareWindow(WindowKind kind) : kind_(kind) {}
  WindowKind Kind() const override { return kind_; }
  std::string Caption() const override { return "bare"; }
  int RunUnattended() override { return kButtonCancel; }

 private:
  WindowKind kind_;
};

TEST_F(Run, NoTransactionWaitsForAPerson) {
  std::vector<std::string> seen;
  InstallDialogs(std::make_unique<TransactionWatchingDialogs>(shown_, kButtonYes, dbPath_, seen));
  // The manual window after its question, and the sample-number window.
  dm_->ParaShowEquipSampleNo = "1";
  auto bare = [](const WindowRequest& request) -> std::unique_ptr<ModalWindowLogic> {
    return std::make_unique<BareWindow>(request.kind);
  };
  WindowFactory manual = InstallWindowFactory(WindowKind::HandDispense, bare);
  WindowFactory numbers = InstallWindowFactory(WindowKind::SetEquipSampleNo, bare);
  EXPECT_EQ(Dispense("1006"), kDispenseDone);
  InstallWindowFactory(WindowKind::HandDispense, std::move(manual));
  InstallWindowFactory(WindowKind::SetEquipSampleNo, std::move(numbers));
  EXPECT_THAT(seen, ElementsAre("none, 1 stored", "none, 1 stored", "none, 1 stored"));
  // Nothing this node can dispense.
  seen.clear();
  EXPECT_EQ(Dispense("1012"), kDispenseNothing);
  EXPECT_THAT(seen, ElementsAre("none, 1 stored"));
}

TEST_F(Run, ARunInsideTheCallersTransactionLeavesItToTheCaller) {
  SetWriteDispenseToLabHook([](const std::string&, bool) {});
  db::Connection& connection = SharedConnection();
  connection.BeginTransaction();
  EXPECT_EQ(Dispense("1001"), kDispenseDone);
  EXPECT_TRUE(connection.InTransaction());
  EXPECT_EQ(One("select count(*) from DispenseItemResult"), "2");
  connection.Rollback();
  SetWriteDispenseToLabHook({});
  EXPECT_EQ(One("select count(*) from DispenseItemResult"), "0");
  EXPECT_EQ(DispenseFlag("1001"), "-9");
}

TEST_F(Run, ABarcodeWithAQuoteStaysOneLiteral) {
  AddRequest("30'06", {101});
  EXPECT_EQ(Dispense("30'06"), kDispenseDone);
  EXPECT_THAT(Placement("30'06"), ElementsAre("101>1:A202403050001"));
  // Text that is no literal list is refused before it reaches any statement.
  EXPECT_EQ(DispenseSamples("'1001' or 1=1"), kDispenseNothing);
  EXPECT_EQ(DispenseSamples("1001"), kDispenseNothing);
  EXPECT_THAT(RunLog(), HasSubstr("分发条码不是SQL字符串列表，未分发：1001"));
  EXPECT_THAT(Placement("1001"), IsEmpty());
}

TEST_F(Run, UnexpectedFailuresEndWithMinusOne) {
  FreeDispenseWorkState();
  EXPECT_EQ(Dispense("1001"), kDispenseNothing);
  EXPECT_THAT(RunLog(),
              HasSubstr("分发过程中发生错误：the dispense work state has not been created"));
  CreateDispenseWorkState();
  SetDmMain(nullptr);
  EXPECT_EQ(Dispense("1001"), kDispenseNothing);
  SetDmMain(dm_);
  EXPECT_EQ(Dispense("1001"), kDispenseDone);
}

TEST_F(Run, TraceOfARunInTheListAndTheTraceLog) {
  ASSERT_EQ(Dispense("1001"), kDispenseDone);
  const std::vector<std::string>& trace = DispenseWorkState().DispenseTraceList;
  ASSERT_GE(trace.size(), 10u);
  EXPECT_EQ(trace.front(), "09:00:00.000---条码'1001'开始分发时间");
  EXPECT_EQ(trace.back(), "09:00:00.000---条码'1001'结束分发时间");
  std::string all;
  for (const auto& line : trace) all += line + "\n";
  EXPECT_THAT(all, HasSubstr("09:00:00.000---判断所选样本包含尚未签收的样本时间：00:00:00.000\n"));
  EXPECT_THAT(all,
              HasSubstr("09:00:00.000---样本单一分发：样本编号：1001;项目编号：101;仪器编号：1\n"));
  EXPECT_THAT(all,
              HasSubstr("09:00:00.000样本跟随分发：样本编号：1001;项目编号：102;仪器编号：1\n"));
  EXPECT_THAT(all,
              HasSubstr("---得到样本号规则(A[yyyymmdd]{Y}<dy>(0001-9999))时间：00:00:00.000\n"));
  EXPECT_THAT(all, HasSubstr("---InsertDispenseResult函数开始执行SQL语句：insert into "
                             "DispenseEquipResult"));
  // The trace log holds the same lines, each after the log's own time stamp.
  const std::string log = FileText(TraceLogPath());
  EXPECT_THAT(log, HasSubstr("09:00:00.000 | 09:00:00.000---条码'1001'开始分发时间\r\n"));
  EXPECT_THAT(log, HasSubstr("样本跟随分发：样本编号：1001;项目编号：102;仪器编号：1\r\n"));
  // A refused run is traced too; with the setting off nothing more is written.
  EXPECT_EQ(Dispense("9999"), kDispenseNoRequest);
  EXPECT_THAT(FileText(TraceLogPath()), HasSubstr("---条码'9999'开始分发时间"));
  SetIni(kIniSectionLocalConfig, kIniKeyDispenseTraceLog, "0");
  const std::string kept = FileText(TraceLogPath());
  EXPECT_EQ(Dispense("1002"), kDispenseDone);
  EXPECT_EQ(FileText(TraceLogPath()), kept);
}

TEST_F(Run, TheTraceLogNameKeepsTheNodeInsideTheLogFolder) {
  // An unregistered node uses the dispense type of "ALLNODE", as DEMO does.
  testing::SetEnvironment("LISDISPENSE_NODE_NAME", "../DEMO");
  StartDataModule();
  ASSERT_EQ(Dispense("1001"), kDispenseDone);
  EXPECT_THAT(FileText((dir_ / "LogFile" / "2024-03-05.___DEMO.DispenseTrace.log").string()),
              HasSubstr("---条码'1001'开始分发时间"));
}

TEST_F(Run, TheTraceListStaysBounded) {
  TDispenseWorkState& st = DispenseWorkState();
  st.DispenseTraceList.assign(kDispenseTraceKeptLines + 500, "old");
  ASSERT_EQ(Dispense("1001"), kDispenseDone);
  EXPECT_LT(st.DispenseTraceList.size(), kDispenseTraceKeptLines + 100);
  EXPECT_EQ(st.DispenseTraceList.back(), "09:00:00.000---条码'1001'结束分发时间");
}

}  // namespace
}  // namespace lis::test

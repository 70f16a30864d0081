// The dispense run of one specimen: the request checks, the loading of the
// items and of their candidate instruments, the modes in their order, the
// flag update, the windows at the end and the trace log.

#include "engine/DispenseRun.h"

#include <exception>
#include <optional>
#include <random>
#include <utility>

#include "common/InfoBox.h"
#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "engine/DispenseInternal.h"
#include "engine/DispenseModes.h"
#include "engine/WorkState.h"
#include "platform/db/Transaction.h"
#include "startup/DataModule.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"

namespace lis {
namespace {

using dispense_internal::FieldText;
using dispense_internal::JoiningTransaction;
using dispense_internal::RunLogLine;
using dispense_internal::TypeNo;

constexpr const char* kNoItemsMessage = "分发项目，本科室不能分发!";
constexpr const char* kNoDispenseNames = "没有";
constexpr const char* kNamesSeparator = "、";
constexpr const char* kSignRefusedFlag = "2";
constexpr const char* kNotALiteralList = "分发条码不是SQL字符串列表，未分发：";
constexpr const char* kRunFailed = "分发过程中发生错误：";
constexpr const char* kRunBeginFailed = "分发事务未能开始：";
constexpr const char* kRunCommitFailed = "分发事务提交失败，本次分发的结果未保存：";

// The one transaction of a run's automatic part: everything the run writes
// before anything waits for a person commits at once, durably, instead of
// once per statement. Begun with the write lock taken (the connection's
// BeginTransaction), so that workstations dispensing at once wait for each
// other's automatic part instead of numbering against each other. When the
// connection holds a transaction already (a caller that wants the run inside
// its own), the run joins it and neither begins nor commits one. Rolled back
// when the run ends by an exception.
class RunTransaction {
 public:
  RunTransaction() { Current() = this; }
  ~RunTransaction() { Current() = nullptr; }
  RunTransaction(const RunTransaction&) = delete;
  RunTransaction& operator=(const RunTransaction&) = delete;

  // Begins; when that fails the run goes on without one (after a run-log line).
  void Begin() { transaction_.Begin(); }
  // See CommitRunTransaction.
  bool Commit() { return transaction_.Commit(); }

  // The transaction of the run in progress; null outside a run.
  static RunTransaction*& Current() {
    static RunTransaction* current = nullptr;
    return current;
  }

 private:
  JoiningTransaction transaction_{kRunBeginFailed, kRunCommitFailed};
};

// Process-wide: set once at library load (InstallWriteDispenseToLab), so that
// the run need not know the laboratory write and tests can stand in for it.
WriteDispenseToLabHook& WriteHook() {
  static WriteDispenseToLabHook hook;
  return hook;
}

// "yyyymmddhhmmss" + a number from 100 to 998.
std::string NewDispenseBatch() {
  // Seeded once per process: batches of one process differ without reseeding.
  static std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<int> pick(100, 998);
  return DateTime::Now().Format("yyyymmddhhnnss") + std::to_string(pick(engine));
}

std::string ItemQuery(const std::string& type, const std::string& barcodes,
                      const std::string& batch) {
  return "SELECT " + type +
         " DispenseTypeNo, a.SerialNo,b.ParItemNo ItemNo,a.InceptTime InceptTime,"
         " g.SamplingGroupName SamplingGroup, f.CName as SampleType,e.CName AS SickType,"
         " d.TestTypeDesc TestType,0 IfDispense," +
         QuotedSql(batch) +
         " DispenseBatch"
         " FROM (select * from NRequestForm where SerialNo in (" +
         barcodes +
         ") and SignFlag=1"
         " and isnull(DispenseFlag,0) not in(1))a"
         " INNER JOIN (select * from NRequestItem where (1=1) AND ReceiveFlag=0) b ON a.SerialNo = "
         "b.SerialNo"
         " Left JOIN TestItem c ON b.ParItemNo = c.ItemNo"
         " left join TestType d on a.jytype=d.TestTypeNo"
         " Left join SickType e on a.jztype=e.SickTypeNo"
         " Left join SampleType f on a.SampleTypeNo=f.SampleTypeNo"
         " Left join SamplingGroup g on a.SamplingGroupNo=g.SamplingGroupNo"
         " where b.ParItemNo in (select ItemNo from ("
         " select DispenseTypeNo,ItemNo from DispenseEquipItem"
         " union all"
         " select DispenseTypeNo,ItemNo from DispenseItem"
         " ) a where DispenseTypeNo = " +
         type + ")";
}

// Writes the trace lines of this run, from `first` on, to the trace log when
// the setting allows it.
void WriteTraceLog(const TDispenseWorkState& st, std::size_t first) {
  const TGlobalVars& g = GlobalVars();
  if (g.RunLogFile.empty()) return;
  if (ReadIniValue(g.IniFileName, kIniSectionLocalConfig, kIniKeyDispenseTraceLog, kFlagOn) !=
      kFlagOn)
    return;
  // Beside the run log, named after the same start day.
  const std::size_t slash = g.RunLogFile.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : g.RunLogFile.substr(0, slash + 1);
  const std::string name = g.RunLogFile.substr(folder.size());
  const std::string day = name.substr(0, name.find('.'));
  const std::string file = folder + day + "." + g.NodeFileName + kDispenseTraceLogSuffix;
  AppendLogLines(file, st.DispenseTraceList, first);
}

// The run itself; statuses as DispenseSamples.
std::int32_t Run(TDispenseWorkState& st, const std::string& b) {
  // Start the run's trace and take the dispense time from the server.
  AddDispenseTrace("---条码" + b + "开始分发时间", false);
  st.CurrentDispenseTime = GetServerTime().Format("yyyy-mm-dd hh:nn:ss.zzz");
  st.DispatchedEquipList.clear();
  st.TraceMark = DateTime::Now();

  // The specimen's request and its flags: a run goes on only for a signed-in
  // specimen that is neither received nor fully dispensed.
  {
    // Read as one row: the table is wide and only three flags are needed.
    QueryRow request("NRequestForm");
    if (!request.OpenAsQuery("select * from NRequestForm  where SerialNo=" + b) ||
        request.IsEmpty())
      return kDispenseNoRequest;
    AddDispenseTrace("---判断所选样本包含尚未签收的样本时间：", true);
    const std::string receive = request.Text("ReceiveFlag");
    const std::string dispense = request.Text("DispenseFlag");
    const std::string sign = request.Text("signflag");
    if (receive == kFlagOn) return kDispenseReceived;
    if (dispense == kFlagOn) return kDispenseComplete;
    if (sign == kSignRefusedFlag) return kDispenseRefused;
    if (sign != kFlagOn) return kDispenseNotSigned;
    AddDispenseTrace("---判断所选样本包含已核收的样本，已核收的样本不能分发时间：", true);
  }

  // Load the items, apply the item rules, then load the candidates. From
  // here on what the run writes waits for one commit.
  if (RunTransaction::Current()) RunTransaction::Current()->Begin();
  ClearDispenseTemp();
  AddDispenseTrace("---删除临时表时间：", true);
  LoadDispenseItems(b);
  AddDispenseTrace("---获取分发项目时间：", true);
  if (!DispenseByItemRules()) return kDispenseNothing;
  AddDispenseTrace("---项目优先分发时间：", true);
  const bool candidatesLoaded = LoadDispenseCandidates();
  AddDispenseTrace("---根据分发项目获取分发仪器时间：", true);

  // Nothing this node can dispense: tell staff (when the setting asks) and stop.
  if (st.DispatchedEquipList.empty() &&
      (!candidatesLoaded || st.CandidateWorkTable.RecordCount() == 0)) {
    if (ReadIniValue(GlobalVars().IniFileName, kIniSectionLocalConfig, kIniKeyNoItemPrompt,
                     kFlagOn) == kFlagOn) {
      const std::string message = DispenseNamesText(b) + kNoItemsMessage;
      dispense_internal::CommitRunTransaction();
      ShowInfoBox(message, kInfoOperation);
    }
    return kDispenseNothing;
  }
  AddDispenseTrace("---分发项目，本科室能否分发!时间：", true);

  // The remaining selection modes, in their order.
  if (!DispenseSingleCandidate()) return kDispenseNothing;
  AddDispenseTrace("---样本单一分发时间：", true);
  if (!DispenseFollow()) return kDispenseNothing;
  AddDispenseTrace("---样本跟随分发时间：", true);
  if (!DispenseByItemOrder()) return kDispenseNothing;
  AddDispenseTrace("---样本项目次序分发时间：", true);
  if (!DispenseByEquipOrder()) return kDispenseNothing;
  AddDispenseTrace("---样本仪器次序分发时间：", true);
  if (!PromptManualDispense(b)) return kDispenseNothing;
  AddDispenseTrace("---样本手工分发时间：", true);

  // The flags end the automatic part: its one commit. The sample-number
  // window and the laboratory write come after it.
  UpdateDispenseFlags(b);
  AddDispenseTrace("---修改分发标志时间：", true);
  if (!dispense_internal::CommitRunTransaction()) return kDispenseNothing;
  ShowSetEquipSampleNo(b);
  AddDispenseTrace("---设置样本号码时间：", true);
  if (WriteHook()) WriteHook()(b, false);
  AddDispenseTrace("---自动写入当前到小组中时间：", true);
  AddDispenseTrace("---条码" + b + "结束分发时间", false);
  return kDispenseDone;
}

}  // namespace

void dispense_internal::JoiningTransaction::Begin() {
  try {
    if (!HasSharedConnection() || SharedConnection().InTransaction()) return;
    transaction_.emplace(SharedConnection());
  } catch (const std::exception& e) {
    RunLogLine(beginFailed_ + std::string(e.what()));
  }
}

bool dispense_internal::JoiningTransaction::Commit() {
  if (!transaction_) return true;
  try {
    transaction_->Commit();
    transaction_.reset();
    return true;
  } catch (const std::exception& e) {
    RunLogLine(commitFailed_ + std::string(e.what()));
    transaction_.reset();  // rolls back what the connection still holds
    return false;
  }
}

bool dispense_internal::CommitRunTransaction() {
  RunTransaction* run = RunTransaction::Current();
  return run ? run->Commit() : true;
}

WriteDispenseToLabHook SetWriteDispenseToLabHook(WriteDispenseToLabHook hook) {
  return std::exchange(WriteHook(), std::move(hook));
}

std::int32_t DispenseSamples(const std::string& quotedSerialList) {
  TDispenseWorkState* st = nullptr;
  std::size_t firstLine = 0;
  std::int32_t status = kDispenseNothing;
  try {
    if (!dispense_internal::IsStringLiteralList(quotedSerialList)) {
      RunLogLine(kNotALiteralList + quotedSerialList);
      return kDispenseNothing;
    }
    if (!dmMain()) return kDispenseNothing;
    st = &DispenseWorkState();
    st->RunStopped = false;
    if (st->DispenseTraceList.size() > kDispenseTraceKeptLines)
      st->DispenseTraceList.erase(
          st->DispenseTraceList.begin(),
          st->DispenseTraceList.end() - static_cast<std::ptrdiff_t>(kDispenseTraceKeptLines));
    firstLine = st->DispenseTraceList.size();
    RunTransaction transaction;
    status = Run(*st, quotedSerialList);
    // An early end (a refused request, nothing to dispense, a stopped run)
    // keeps what was written, as each statement would have on its own.
    if (!transaction.Commit()) status = kDispenseNothing;
  } catch (const std::exception& e) {
    RunLogLine(kRunFailed + std::string(e.what()));
    status = kDispenseNothing;
  }
  if (st) {
    try {
      WriteTraceLog(*st, firstLine);
    } catch (const std::exception& e) {
      RunLogLine(kRunFailed + std::string(e.what()));
    }
  }
  return status;
}

bool LoadDispenseItems(const std::string& barcodes) {
  TDispenseWorkState& st = DispenseWorkState();
  st.DispenseBatch = NewDispenseBatch();
  st.ItemQueryText = ItemQuery(TypeNo(), barcodes, st.DispenseBatch);
  DataSet rows("LoadDispenseItems");
  if (!OpenDataSet(rows, st.ItemQueryText, false)) return false;
  DataSet& items = st.ItemWorkTable;
  // Each column goes into the work field of the same name; the others stay null.
  std::vector<std::pair<int, const Field*>> copies;
  for (int i = 0; i < rows.FieldCount(); ++i)
    if (const Field* target = items.FindField(rows.Fields(i).Name()))
      copies.emplace_back(target->Index(), &rows.Fields(i));
  std::vector<Variant> values(static_cast<std::size_t>(items.FieldCount()));
  for (rows.First(); !rows.Eof(); rows.Next()) {
    std::fill(values.begin(), values.end(), Variant());
    for (const auto& [index, source] : copies)
      values[static_cast<std::size_t>(index)] = source->Value();
    items.AppendRecord(values);
  }
  return true;
}

bool LoadDispenseCandidates() {
  TDispenseWorkState& st = DispenseWorkState();
  const std::string type = TypeNo();
  const std::string sql =
      "select distinct " + type +
      " DispenseTypeNo,a.ItemNo,b.EquipNo,b.DispOrder,c.DispenseOrder,0 IfDispense"
      " from (" +
      st.ItemQueryText +
      ") a"
      " inner join DispenseEquipItem b on a.ItemNo=b.ItemNo and a.DispenseTypeNo=b.DispenseTypeNo"
      " inner join DispenseEquip c on b.EquipNo=c.EquipNo and b.DispenseTypeNo=c.DispenseTypeNo"
      " where a.DispenseTypeNo=" +
      type + " and " +
      dispense_internal::TimeWindowCondition("c", dispense_internal::LocalNowText()) + " and " +
      dispense_internal::NameFilterConditions("c") +
      " order by a.ItemNo,b.DispOrder,c.DispenseOrder";
  DataSet& cand = st.CandidateWorkTable;
  cand.SetFiltered(false);
  cand.SetFilter("");
  cand.Close();
  cand.ClearFields();
  return OpenDataSet(cand, sql, false);
}

void UpdateDispenseFlags(const std::string& barcodes) {
  // A failure is logged by ExecSql; the flags then stay as they were.
  ExecSql(
      "update NrequestForm set DispenseFlag = b.DispenseFlag"
      " from NrequestForm a join ("
      " select isnull(a.SerialNo,b.SerialNo) SerialNo,"
      " case when (isnull(dispensed,0) = 0) and (isnull(undispense,0) > 0) then 0"
      " when (isnull(dispensed,0) > 0) and (isnull(undispense,0) = 0) then 1"
      " when (isnull(dispensed,0) > 0) and (isnull(undispense,0) > 0) then 2"
      " when (isnull(dispensed,0) = 0) and (isnull(undispense,0) = 0) then 0"
      " end DispenseFlag"
      " from (select SerialNo,count(1) dispensed from NRequestItem"
      " where ItemDispenseFlag = 1 and SerialNo in (" +
      barcodes +
      ") group by SerialNo) a"
      " full join (select SerialNo,count(1) undispense from NRequestItem"
      " where (ItemDispenseFlag is null or ItemDispenseFlag < 1 or ItemDispenseFlag>1)"
      " and SerialNo in (" +
      barcodes +
      ") group by SerialNo) b on a.SerialNo = b.SerialNo"
      " )b on a.SerialNo = b.SerialNo");
}

std::string SetEquipSampleNoListSql(const std::string& barcodes) {
  return "select distinct a.temporder,a.SerialNo ,b.EquipNo ,c.CName,b.SampleNoRule, cast('" +
         dispense_internal::LocalNowText() +
         "' as datetime) receivedate,"
         " b.sampleno,b.EquipSampleNo from DispenseItemResult a"
         " inner join DispenseEquipResult b on a.temporder = b.temporder"
         " join " +
         std::string(dispense_internal::kTargetListSql) +
         " c on b.equipno = c.equipno"
         " where a.SerialNo in (" +
         barcodes + ") order by a.SerialNo,b.sampleno";
}

void ShowSetEquipSampleNo(const std::string& barcodes) {
  const TdmMain* dm = dmMain();
  if (!dm || dm->ParaShowEquipSampleNo != kFlagOn) return;
  const std::string sql = SetEquipSampleNoListSql(barcodes);
  if (!WindowAvailable(WindowKind::SetEquipSampleNo)) {
    RunLogLine(std::string(dispense_internal::kWindowMissing) + kSetEquipSampleNoCaption);
    return;
  }
  WindowRequest request;
  request.kind = WindowKind::SetEquipSampleNo;
  request.listSql = sql;
  // The window's result is not used: it writes what staff confirmed itself.
  OpenModalWindow(request);
}

std::string DispenseNamesText(const std::string& barcode) {
  DataSet names("DispenseNames");
  const std::string sql =
      "SELECT DISTINCT DispenseName FROM Dispenses"
      " WHERE (DispenseTypeNo IN (SELECT DispenseTypeNo FROM (select DispenseTypeNo,ItemNo from "
      "dbo.DispenseEquipItem"
      " union select DispenseTypeNo,ItemNo from dbo.DispenseItem)a"
      " WHERE ItemNo IN (SELECT ParItemNo FROM dbo.NRequestItem WHERE SerialNo = " +
      barcode + ")))";
  std::string text;
  if (OpenDataSet(names, sql, false)) {
    for (names.First(); !names.Eof(); names.Next()) {
      if (!text.empty()) text += kNamesSeparator;
      text += FieldText(names, "DispenseName");
    }
  }
  return text.empty() ? kNoDispenseNames : text;
}

}  // namespace lis

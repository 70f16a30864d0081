// The six selection modes of a dispense run. Each later mode sees only the
// items the earlier ones left undecided; the candidates of all items were
// loaded once and are chosen among with filters on the candidate table.

#include "engine/DispenseModes.h"

#include <algorithm>
#include <cctype>

#include "common/InfoBox.h"
#include "common/QueryHelpers.h"
#include "engine/DispenseInternal.h"
#include "engine/DispenseObserver.h"
#include "engine/DispenseRun.h"
#include "engine/SampleNumbering.h"
#include "engine/WorkState.h"
#include "platform/Text.h"

namespace lis {
namespace {

using dispense_internal::FieldText;
using dispense_internal::RunLogLine;
using dispense_internal::TypeNo;

constexpr const char* kUndispensedFilter = "IfDispense=0";
constexpr const char* kManualQuestion = "还有未分发的项目,请手动分发";

// Labels of the per-item trace lines.
constexpr const char* kTraceRule = "样本优先分发：";
constexpr const char* kTraceSingle = "---样本单一分发：";
constexpr const char* kTraceFollow = "样本跟随分发：";
constexpr const char* kTraceItemOrder = "样本单一分发：";
constexpr const char* kTraceEquipOrder = "样本仪器次序分发：";
constexpr const char* kLongTime = "yyyy-mm-dd hh:nn:ss.zzz";

enum class CandidateFilter { Plain, Ranked, AnyInstrument };

// Tells the observer, when there is one, which mode placed the item.
void ReportPlaced(DispenseMode mode, const std::string& serialNo, const std::string& itemNo,
                  const std::string& equipNo, const std::string& ruleOrder = {}) {
  if (DispenseObserver* observer = CurrentDispenseObserver())
    observer->ItemPlaced(mode, serialNo, itemNo, equipNo, ruleOrder);
}

void TraceItem(const char* label, const std::string& serialNo, const std::string& itemNo,
               const std::string& equipNo, const char* timeFormat = "hh:nn:ss.zzz") {
  AddDispenseTrace(std::string(label) + "样本编号：" + serialNo + ";" + "项目编号：" + itemNo +
                       ";" + "仪器编号：" + equipNo,
                   false, timeFormat);
}

// The undispensed work rows, by bookmark so that a dispense (which moves the
// cursor) does not disturb the walk.
std::vector<DataSet::Bookmark> UndispensedRows(DataSet& items) {
  items.SetFiltered(false);
  items.SetFilter(kUndispensedFilter);
  items.SetFiltered(true);
  return items.Bookmarks();
}

struct ItemRow {
  std::string serialNo;
  std::string itemNo;
};

ItemRow ReadRow(DataSet& items, DataSet::Bookmark row) {
  if (!items.GotoBookmark(row)) return {};
  return {FieldText(items, "SerialNo"), FieldText(items, "ItemNo")};
}

// The candidate instruments of `itemNo`, in the table's order.
std::vector<std::string> Candidates(DataSet& cand, CandidateFilter kind,
                                    const std::string& itemNo) {
  std::vector<std::string> out;
  if (!cand.Active() || itemNo.empty()) return out;
  std::string filter;
  switch (kind) {
    case CandidateFilter::Plain:
      break;
    case CandidateFilter::Ranked:
      filter = "DispOrder <> null and EquipNo <> null and ";
      break;
    case CandidateFilter::AnyInstrument:
      filter = "EquipNo <> null and ";
      break;
  }
  filter += "DispenseTypeNo=" + TypeNo() + " and ItemNo = " + itemNo;
  cand.SetFiltered(false);
  cand.SetFilter(filter);
  cand.SetFiltered(true);
  const int equipField = cand.FieldIndex("EquipNo");
  if (equipField < 0) return out;
  for (int row = 0; row < cand.RecordCount(); ++row) {
    const Variant v = cand.ValueAtRow(row, equipField);
    out.push_back(v.IsNull() ? std::string() : v.AsText());
  }
  return out;
}

bool Dispatched(const TDispenseWorkState& st, const std::string& equipNo) {
  return std::any_of(st.DispatchedEquipList.begin(), st.DispatchedEquipList.end(),
                     [&](const std::string& e) { return text::EqualsNoCase(e, equipNo); });
}

// Modes 4 and 5: the first candidate of the kind takes the item.
bool DispenseToFirstCandidate(CandidateFilter kind, DispenseMode mode, const char* label) {
  TDispenseWorkState& st = DispenseWorkState();
  DataSet& items = st.ItemWorkTable;
  for (const DataSet::Bookmark bm : UndispensedRows(items)) {
    const ItemRow row = ReadRow(items, bm);
    const std::vector<std::string> cands = Candidates(st.CandidateWorkTable, kind, row.itemNo);
    if (cands.empty()) continue;
    if (!InsertDispenseResult(row.serialNo, row.itemNo, cands.front())) return false;
    ReportPlaced(mode, row.serialNo, row.itemNo, cands.front());
    TraceItem(label, row.serialNo, row.itemNo, cands.front());
  }
  MarkDispensedItems();
  return true;
}

}  // namespace

void MarkDispensedItems() {
  DataSet& items = DispenseWorkState().ItemWorkTable;
  items.SetFiltered(false);
  Field& equip = items.FieldByName("EquipNo");
  Field& done = items.FieldByName("IfDispense");
  for (const DataSet::Bookmark bm : items.Bookmarks()) {
    if (!items.GotoBookmark(bm) || equip.IsNull()) continue;
    items.Edit();
    done.SetValue(1);
    items.Post();
  }
}

bool DispenseByItemRules() {
  TDispenseWorkState& st = DispenseWorkState();
  const std::string type = TypeNo();
  const std::string sql =
      "select a.SerialNo,a.ItemNo,b.EquipNo,b.DispenseOrder from (" + st.ItemQueryText +
      ") a join (select * from DispenseItem where DispenseTypeNo=" + type +
      " ) b on a.DispenseTypeNo = b.DispenseTypeNo and a.ItemNo = b.ItemNo and " +
      dispense_internal::TimeWindowCondition("b", dispense_internal::LocalNowText()) + " and " +
      dispense_internal::NameFilterConditions("b") + " order by DispenseOrder ASC";
  DataSet rules("DispenseItemRules");
  if (OpenQuery(rules, sql)) {
    for (rules.First(); !rules.Eof(); rules.Next()) {
      const std::string equipNo = FieldText(rules, "EquipNo");
      if (equipNo.empty()) continue;
      const std::string serialNo = FieldText(rules, "SerialNo");
      const std::string itemNo = FieldText(rules, "ItemNo");
      st.DispatchedEquipList.push_back(equipNo);
      if (!InsertDispenseResult(serialNo, itemNo, equipNo)) return false;
      ReportPlaced(DispenseMode::ItemRule, serialNo, itemNo, equipNo,
                   FieldText(rules, "DispenseOrder"));
      TraceItem(kTraceRule, serialNo, itemNo, equipNo, kLongTime);
    }
  }
  MarkDispensedItems();
  return true;
}

bool DispenseSingleCandidate() {
  TDispenseWorkState& st = DispenseWorkState();
  DataSet& items = st.ItemWorkTable;
  for (const DataSet::Bookmark bm : UndispensedRows(items)) {
    const ItemRow row = ReadRow(items, bm);
    const std::vector<std::string> cands =
        Candidates(st.CandidateWorkTable, CandidateFilter::Plain, row.itemNo);
    if (cands.size() != 1) continue;
    TraceItem(kTraceSingle, row.serialNo, row.itemNo, cands.front());
    st.DispatchedEquipList.push_back(cands.front());
    if (!InsertDispenseResult(row.serialNo, row.itemNo, cands.front())) return false;
    ReportPlaced(DispenseMode::SingleCandidate, row.serialNo, row.itemNo, cands.front());
  }
  MarkDispensedItems();
  return true;
}

bool DispenseFollow() {
  TDispenseWorkState& st = DispenseWorkState();
  if (st.DispatchedEquipList.empty()) return true;
  DataSet& items = st.ItemWorkTable;
  for (const DataSet::Bookmark bm : UndispensedRows(items)) {
    const ItemRow row = ReadRow(items, bm);
    for (const std::string& equipNo :
         Candidates(st.CandidateWorkTable, CandidateFilter::Plain, row.itemNo)) {
      if (!Dispatched(st, equipNo)) continue;
      if (!InsertDispenseResult(row.serialNo, row.itemNo, equipNo)) return false;
      ReportPlaced(DispenseMode::Follow, row.serialNo, row.itemNo, equipNo);
      TraceItem(kTraceFollow, row.serialNo, row.itemNo, equipNo);
      break;
    }
  }
  MarkDispensedItems();
  return true;
}

bool DispenseByItemOrder() {
  return DispenseToFirstCandidate(CandidateFilter::Ranked, DispenseMode::ItemOrder,
                                  kTraceItemOrder);
}

bool DispenseByEquipOrder() {
  return DispenseToFirstCandidate(CandidateFilter::AnyInstrument, DispenseMode::EquipOrder,
                                  kTraceEquipOrder);
}

bool PromptManualDispense(const std::string& barcodes) {
  TDispenseWorkState& st = DispenseWorkState();
  DataSet& items = st.ItemWorkTable;
  // The filter stays on afterwards: the window reads the undispensed rows.
  if (UndispensedRows(items).empty()) return true;
  // What the modes placed is committed before staff are asked.
  if (!dispense_internal::CommitRunTransaction()) {
    st.RunStopped = true;
    return false;
  }
  if (ShowInfoBox(kManualQuestion, kInfoAskYes) != kButtonYes) return true;
  if (!WindowAvailable(WindowKind::HandDispense)) {
    RunLogLine(std::string(dispense_internal::kWindowMissing) + kHandDispenseCaption);
    return true;
  }
  WindowRequest request;
  request.kind = WindowKind::HandDispense;
  request.adjustMode = false;
  request.barcodes = barcodes;
  // The window's result is not used: the run goes on with what it placed.
  OpenModalWindow(request);
  return !st.RunStopped;
}

}  // namespace lis

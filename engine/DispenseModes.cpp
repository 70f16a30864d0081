// The six selection modes of a dispense run. Each later mode sees only the
// items the earlier ones left undecided; the candidates of all items were
// loaded once and are chosen among by the candidate filters, worked out once
// per load of the candidate table.

#include "engine/DispenseModes.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// The filter text that selects the candidates of `itemNo` of the kind.
std::string CandidateFilterText(CandidateFilter kind, const std::string& itemNo) {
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
  return filter + "DispenseTypeNo=" + TypeNo() + " and ItemNo = " + itemNo;
}

// A whole number as the record filter reads a number literal that is one:
// an optional minus and at most 18 digits, nothing else.
std::optional<std::int64_t> WholeLiteral(const std::string& text) {
  const std::size_t digits = text.size() - (text.starts_with('-') ? 1 : 0);
  if (digits == 0 || digits > 18) return std::nullopt;
  if (!std::all_of(text.end() - static_cast<std::ptrdiff_t>(digits), text.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t value = 0;
  if (!dispense_internal::ParseWhole(text, value)) return std::nullopt;
  return value;
}

// What the candidate filters select, worked out in one walk of the candidate
// table instead of one filtered view of the whole table per item and mode.
// A table qualifies when it is not sorted (its filtered rows then keep the
// loading order), is not being edited, has the four fields as data fields,
// and holds whole numbers (or nulls) in DispenseTypeNo and ItemNo: then a
// filter "DispenseTypeNo=t and ItemNo = i" selects exactly the rows whose two
// numbers are t and i, "X <> null" those where X is not null, and the lists
// below are the filtered rows in their order. Any other table, and any item
// or type text that is not such a number, is answered by the table's filter
// itself.
class CandidateIndex {
 public:
  struct Lists {
    std::vector<std::string> plain, ranked, anyInstrument;
    const std::vector<std::string>& Of(CandidateFilter kind) const {
      return kind == CandidateFilter::Ranked          ? ranked
             : kind == CandidateFilter::AnyInstrument ? anyInstrument
                                                      : plain;
    }
  };

  // The lists of (type, item), or null when the table does not qualify.
  // Built again whenever the table's data has changed since the last build.
  const Lists* Find(DataSet& cand, std::int64_t type, std::int64_t item) {
    if (cand.DataVersion() != version_) Build(cand);
    if (!usable_) return nullptr;
    static const Lists kNone;
    const auto it = lists_.find({type, item});
    return it == lists_.end() ? &kNone : &it->second;
  }

 private:
  void Build(DataSet& cand) {
    version_ = cand.DataVersion();
    lists_.clear();
    usable_ = false;
    if (cand.State() != DataSetState::Browse || !cand.IndexFieldNames().empty()) return;
    const int typeField = DataIndex(cand, "DispenseTypeNo");
    const int itemField = DataIndex(cand, "ItemNo");
    const int equipField = DataIndex(cand, "EquipNo");
    const int rankField = DataIndex(cand, "DispOrder");
    if (typeField < 0 || itemField < 0 || equipField < 0 || rankField < 0) return;
    cand.SetFiltered(false);
    // The four fields are data fields: their stored values are read in place.
    Variant scratch;
    Lists* lists = nullptr;
    std::pair<std::int64_t, std::int64_t> key;
    std::size_t lastCount = 0;  // candidates of the item before, to size the next one's lists
    std::unordered_map<std::int64_t, std::string> texts;  // of the instrument numbers met
    for (int row = 0; row < cand.RecordCount(); ++row) {
      const Variant& type = cand.RefAtRow(row, typeField, scratch);
      const Variant& item = cand.RefAtRow(row, itemField, scratch);
      if (!WholeOrNull(type) || !WholeOrNull(item)) {
        lists_.clear();
        return;
      }
      if (type.IsNull() || item.IsNull()) continue;
      const Variant& equip = cand.RefAtRow(row, equipField, scratch);
      std::string equipNo;
      if (equip.type() == Variant::Type::Int) {
        auto [text, fresh] = texts.try_emplace(equip.GetInt());
        if (fresh) text->second = equip.AsText();
        equipNo = text->second;
      } else if (!equip.IsNull()) {
        equipNo = equip.AsText();
      }
      // The rows of one item mostly come together (the query orders by item).
      if (!lists || key != std::pair(type.GetInt(), item.GetInt())) {
        if (lists) lastCount = lists->plain.size();
        key = {type.GetInt(), item.GetInt()};
        lists = &lists_[key];
        if (lists->plain.empty()) {
          lists->plain.reserve(lastCount);
          lists->anyInstrument.reserve(lastCount);
          lists->ranked.reserve(lastCount);
        }
      }
      if (!equip.IsNull()) {
        lists->anyInstrument.push_back(equipNo);
        if (!cand.RefAtRow(row, rankField, scratch).IsNull()) lists->ranked.push_back(equipNo);
      }
      lists->plain.push_back(std::move(equipNo));
    }
    usable_ = true;
  }

  static int DataIndex(const DataSet& cand, std::string_view name) {
    const int index = cand.FieldIndex(name);
    return index >= 0 && cand.Fields(index).Kind() == FieldKind::Data ? index : -1;
  }
  static bool WholeOrNull(const Variant& v) { return v.IsNull() || v.type() == Variant::Type::Int; }

  std::uint64_t version_ = 0;
  bool usable_ = false;
  std::map<std::pair<std::int64_t, std::int64_t>, Lists> lists_;
};

// The candidates of the items of one mode. When the mode is done (Finish,
// or the end of the mode by any path) the candidate table is left filtered as
// the filter of the mode's last item leaves it, so that it reads the same
// whichever way the lists were found.
class ModeCandidates {
 public:
  explicit ModeCandidates(DataSet& cand) : cand_(cand) {}
  ~ModeCandidates() {
    // Only a mode that stopped early gets here with a filter pending; that
    // filter was set before with the same fields and numbers, so it holds.
    try {
      Finish();
    } catch (const std::exception&) {
    }
  }
  ModeCandidates(const ModeCandidates&) = delete;
  ModeCandidates& operator=(const ModeCandidates&) = delete;

  void Finish() {
    if (pendingFilter_.empty()) return;
    ApplyFilter(std::exchange(pendingFilter_, std::string()));
  }

  // The candidate instruments of `itemNo`, in the table's order.
  const std::vector<std::string>& Of(CandidateFilter kind, const std::string& itemNo) {
    scratch_.clear();
    if (!cand_.Active() || itemNo.empty()) return scratch_;
    std::string filter = CandidateFilterText(kind, itemNo);
    const std::optional<std::int64_t> type = WholeLiteral(TypeNo());
    const std::optional<std::int64_t> item = WholeLiteral(itemNo);
    if (type && item) {
      if (const CandidateIndex::Lists* lists = Index().Find(cand_, *type, *item)) {
        pendingFilter_ = std::move(filter);
        return lists->Of(kind);
      }
    }
    pendingFilter_.clear();
    ApplyFilter(filter);
    const int equipField = cand_.FieldIndex("EquipNo");
    if (equipField < 0) return scratch_;
    Variant scratch;
    for (int row = 0; row < cand_.RecordCount(); ++row) {
      const Variant& v = cand_.RefAtRow(row, equipField, scratch);
      scratch_.push_back(v.IsNull() ? std::string() : v.AsText());
    }
    return scratch_;
  }

 private:
  static CandidateIndex& Index() {
    static CandidateIndex index;
    return index;
  }
  // Leaves the table filtered by `filter` as switching filtering off, setting
  // the text and switching it on again would, in one pass over the rows.
  void ApplyFilter(std::string filter) {
    if (!cand_.Filtered()) {
      cand_.SetFilter(std::move(filter));
      cand_.SetFiltered(true);
      return;
    }
    try {
      cand_.SetFilter(std::move(filter));
    } catch (const FilterError&) {
      cand_.SetFiltered(false);  // a refused text leaves the table unfiltered
      throw;
    }
  }

  DataSet& cand_;
  std::string pendingFilter_;  // the last item's filter, when its list came from the index
  std::vector<std::string> scratch_;
};

bool Dispatched(const TDispenseWorkState& st, const std::string& equipNo) {
  return std::any_of(st.DispatchedEquipList.begin(), st.DispatchedEquipList.end(),
                     [&](const std::string& e) { return text::EqualsNoCase(e, equipNo); });
}

// Modes 4 and 5: the first candidate of the kind takes the item.
bool DispenseToFirstCandidate(CandidateFilter kind, DispenseMode mode, const char* label) {
  TDispenseWorkState& st = DispenseWorkState();
  DataSet& items = st.ItemWorkTable;
  ModeCandidates candidates(st.CandidateWorkTable);
  for (const DataSet::Bookmark bm : UndispensedRows(items)) {
    const ItemRow row = ReadRow(items, bm);
    const std::vector<std::string>& cands = candidates.Of(kind, row.itemNo);
    if (cands.empty()) continue;
    if (!InsertDispenseResult(row.serialNo, row.itemNo, cands.front())) return false;
    ReportPlaced(mode, row.serialNo, row.itemNo, cands.front());
    TraceItem(label, row.serialNo, row.itemNo, cands.front());
  }
  candidates.Finish();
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
  ModeCandidates candidates(st.CandidateWorkTable);
  for (const DataSet::Bookmark bm : UndispensedRows(items)) {
    const ItemRow row = ReadRow(items, bm);
    const std::vector<std::string>& cands = candidates.Of(CandidateFilter::Plain, row.itemNo);
    if (cands.size() != 1) continue;
    TraceItem(kTraceSingle, row.serialNo, row.itemNo, cands.front());
    st.DispatchedEquipList.push_back(cands.front());
    if (!InsertDispenseResult(row.serialNo, row.itemNo, cands.front())) return false;
    ReportPlaced(DispenseMode::SingleCandidate, row.serialNo, row.itemNo, cands.front());
  }
  candidates.Finish();
  MarkDispensedItems();
  return true;
}

bool DispenseFollow() {
  TDispenseWorkState& st = DispenseWorkState();
  if (st.DispatchedEquipList.empty()) return true;
  DataSet& items = st.ItemWorkTable;
  ModeCandidates candidates(st.CandidateWorkTable);
  for (const DataSet::Bookmark bm : UndispensedRows(items)) {
    const ItemRow row = ReadRow(items, bm);
    for (const std::string& equipNo : candidates.Of(CandidateFilter::Plain, row.itemNo)) {
      if (!Dispatched(st, equipNo)) continue;
      if (!InsertDispenseResult(row.serialNo, row.itemNo, equipNo)) return false;
      ReportPlaced(DispenseMode::Follow, row.serialNo, row.itemNo, equipNo);
      TraceItem(kTraceFollow, row.serialNo, row.itemNo, equipNo);
      break;
    }
  }
  candidates.Finish();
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

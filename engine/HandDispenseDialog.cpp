/*
 * Lets staff place by hand the items that the automatic modes left over, and on a second page move
 * or write out results that are already stored. The first page works on its own copy of the
 * undispensed rows of the shared work state, while the second reads the database for the window's
 * barcodes and reloads after a change. Both pages pair an item list with a target list, which has
 * to be loaded after its items and can be narrowed to the current item. The event handlers turn
 * standard exceptions into run-log lines.
 */
#include "engine/HandDispenseDialog.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "engine/DispenseInternal.h"
#include "engine/SampleNumbering.h"
#include "engine/SerialNoOrderDialog.h"
#include "engine/WorkState.h"
#include "engine/WriteToLab.h"
#include "startup/DataModule.h"

namespace lis {
namespace {

using dispense_internal::FieldText;
using dispense_internal::ParseWhole;
using dispense_internal::TypeNo;

// The targets of dispense type `typeNo` with their names and configuration.
std::string TargetsSql(const std::string& typeNo) {
  // Instruments and sections share one number column: a section's number is negated, so section 12
  // is listed as EquipNo -12 with 手工- before its name. The left join keeps a configured target
  // found in neither table, with null names. Style 108 reduces the time limits to hh:mm:ss.
  return "select DispenseTypeNo,a.EquipNo,Cname,SectionCname,SectionNo,DispenseOrder,"
         "CONVERT(VarChar(8),UseTimeMin,108) as UseTimeMin,CONVERT(VarChar(8),UseTimeMax,108) as "
         "UseTimeMax,SickTypeNo,TestTypeNo,SampleTypeNo,SamplingGroupNo,SampleNoRule,DispenseMemo "
         "from DispenseEquip a left join (Select EquipNo, a.Cname,b.CName AS SectionCname, "
         "a.ShortName, a.ShortCode, a.SectionNo,EquipNo as disporder from Equipment a left join "
         "Pgroup b on a.SectionNo=b.SectionNo where (EquipNo>0) union Select 0-SectionNo as "
         "EquipNo,'手工-'+Cname as Cname,Cname AS SectionCname, ShortName, ShortCode, "
         "SectionNo,disporder+1000 as disporder from Pgroup where (SectionNo>0)) b on "
         "a.EquipNo=b.EquipNo where a.DispenseTypeNo = " +
         typeNo + " order by DispenseOrder";
}

// The dispensed items of `barcodes` (SQL literals) with their item and target names.
std::string ResultsSql(const std::string& barcodes) {
  // The barcodes go into the IN list as they are, so the caller must have checked that they are
  // string literals. An item number that TestItem lacks drops out through the inner join. An
  // autowritestatus of 0 reads 完成; other values, null included, read 等待提取.
  const std::string rows =
      "(select a.serialno,a.SerialOrder,a.itemno,b.*,case b.autowritestatus when 0 then '完成' "
      "else '等待提取' end as autowrite from DispenseItemResult a inner join DispenseEquipResult "
      "b on a.TempOrder=b.TempOrder and a.serialno in (" +
      barcodes + ")) a inner join TestItem b on a.ItemNo=b.ItemNo";
  // The two halves differ in where the target name comes from: Equipment for positive numbers,
  // PGroup for negative ones, where ABS turns -12 back into section 12. A result whose EquipNo is
  // 0, or whose number is missing from its table, is not listed.
  return "select * from (Select a.*,b.CName as ItemName,c.CName as EquipName from " + rows +
         " inner join Equipment c on a.EquipNo=c.EquipNo where a.EquipNo>0 union Select "
         "a.*,b.CName as ItemName,'手工-'+c.Cname as EquipName from " +
         rows +
         " inner join PGroup c on ABS(a.EquipNo)=c.SectionNo where a.EquipNo<0 ) aa Order by "
         "aa.SerialOrder ASC";
}

// A filter that no row passes (a value never differs from itself, and a
// null compares false).
constexpr const char* kNoTarget = "EquipNo<>EquipNo";

// Shared by the target grids of both pages, as both lists are opened with the statement of
// TargetsSql.
std::vector<GridColumn> TargetColumns() {
  return {
      {.field = "DispenseOrder", .title = "次序", .width = 36},
      {.field = "CName", .title = "仪器", .width = 70},
      {.field = "SectionCname", .title = "小组", .width = 70},
      {.field = "SampleNoRule", .title = "样本号规则", .width = 95},
      {.field = "UseTimeMin", .title = "时间>=", .width = 65},
      {.field = "UseTimeMax", .title = "时间<=", .width = 65},
      {.field = "SickTypeNo", .title = "就诊类型", .width = 100},
      {.field = "TestTypeNo", .title = "检验类型", .width = 100},
      {.field = "SampleTypeNo", .title = "样本类型", .width = 100},
      {.field = "SamplingGroupNo", .title = "重分次序", .width = 65},
      {.field = "DispenseMemo", .title = "备注", .width = 150},
  };
}

// CName is not copied from the run's rows; it is the lookup field that the constructor adds.
std::vector<GridColumn> NoDispenseColumns() {
  return {
      {.field = "SerialOrder", .title = "序号", .width = 40},
      {.field = "SerialNo", .title = "条码号", .width = 100},
      {.field = "CName", .title = "项目名称", .width = 100},
  };
}

std::vector<GridColumn> DispenseItemColumns() {
  return {
      {.field = "autowrite", .title = "状态"},
      {.field = "SerialOrder", .title = "序号", .width = 40},
      {.field = "SerialNo", .title = "条码号", .width = 100},
      {.field = "ItemName", .title = "分发项目", .width = 100},
      {.field = "EquipName", .title = "分发仪器", .width = 100},
  };
}

// The fields copied from the run's item rows, in the list's field order.
constexpr const char* kCopiedFields[] = {
    "DispenseTypeNo", "SerialOrder", "ItemNo",   "SerialNo", "InceptTime", "SamplingGroup",
    "SampleType",     "SickType",    "TestType", "EquipNo",  "IfDispense"};

// Suspends a list's notifications for a scope, however it is left.
class ControlsSuspended {
 public:
  // Keeps only a reference, so the list must outlive the guard.
  explicit ControlsSuspended(DataSet& list) : list_(list) { list_.DisableControls(); }
  ~ControlsSuspended() { list_.EnableControls(); }
  ControlsSuspended(const ControlsSuspended&) = delete;
  ControlsSuspended& operator=(const ControlsSuspended&) = delete;

 private:
  DataSet& list_;
};

void LogFailure(const std::exception& e) {
  AppendRunLog(std::string(TfrmHandDispenseItem::kCaption) + ": " + e.what());
}

}  // namespace

// Only the two item grids get a callback, because the targets depend on the current item and not
// the other way round. The callbacks capture this, so they are valid only as long as the window
// object is.
TfrmHandDispenseItem::TfrmHandDispenseItem(bool adjustMode, std::string barcodeText)
    : dbgNoDispense(adsNoDispense, "dbgNoDispense", NoDispenseColumns(),
                    [this] { adsNoDispenseAfterScroll(); }),
      dbgEquipment(adsDispenseEquip, "dbgEquipment", TargetColumns()),
      dbgDispenseItem(adsDispenseItem, "dbgDispenseItem", DispenseItemColumns(),
                      [this] { adsDispenseItemAfterScroll(); }),
      DBGrid(adsDBGrid, "DBGrid", TargetColumns()),
      adjustMode_(adjustMode),
      barcodeText_(std::move(barcodeText)),
      page_(adjustMode ? kAdjustPage : kDispensePage) {
  using db::FieldType;
  // This list is filled row by row and not by a query, so its fields are declared here. Each name
  // in kCopiedFields needs a field here, because FormShow writes them through FieldByName.
  adsNoDispense.AddField({.name = "DispenseTypeNo", .type = FieldType::Integer});
  adsNoDispense.AddField({.name = "SerialOrder", .type = FieldType::Text, .size = 20});
  adsNoDispense.AddField({.name = "ItemNo", .type = FieldType::Integer});
  adsNoDispense.AddField({.name = "SerialNo", .type = FieldType::Text, .size = 50});
  adsNoDispense.AddField({.name = "InceptTime", .type = FieldType::DateTime});
  adsNoDispense.AddField({.name = "SamplingGroup", .type = FieldType::Text, .size = 50});
  adsNoDispense.AddField({.name = "SampleType", .type = FieldType::Text, .size = 100});
  adsNoDispense.AddField({.name = "SickType", .type = FieldType::Text, .size = 50});
  adsNoDispense.AddField({.name = "TestType", .type = FieldType::Text, .size = 50});
  adsNoDispense.AddField({.name = "EquipNo", .type = FieldType::Integer});
  adsNoDispense.AddField({.name = "IfDispense", .type = FieldType::Integer});
  if (TdmMain* dm = dmMain()) {
    // Without the data module's item list the names stay empty.
    FieldDef name{.name = "CName", .type = FieldType::Text, .size = 40};
    // The name is found by matching the row's ItemNo with the ItemNo of cdsTestItem. The
    // definition points at the data module's own list, which therefore has to exist as long as
    // this one uses it.
    name.kind = FieldKind::Lookup;
    name.lookup = LookupDef{"ItemNo", &dm->cdsTestItem, "ItemNo", "CName"};
    adsNoDispense.AddField(std::move(name));
  }
  adsNoDispense.CreateDataSet();
}

void TfrmHandDispenseItem::FormShow() {
  try {
    // In adjust mode the work state is not read at all; the page shows stored results only.
    if (adjustMode_) {
      page_ = kAdjustPage;
      OpenSecondPage();
      return;
    }
    page_ = kDispensePage;
    // Emptied first, so that showing the window again does not list the same rows twice.
    adsNoDispense.EmptyDataSet();
    if (DispenseWorkStateExists()) {
      DataSet& items = DispenseWorkState().ItemWorkTable;
      if (items.Active()) {
        // The item table belongs to the run, so the filter is switched on only while the rows are
        // copied and switched off again below. The bookmarks are taken under it and thus cover
        // just the undispensed rows.
        items.SetFiltered(false);
        items.SetFilter(kUndispensed);
        items.SetFiltered(true);
        {
          // Without this, each appended row could set off the scroll callback, which runs a query
          // for the targets while the box is ticked.
          ControlsSuspended quiet(adsNoDispense);
          for (const DataSet::Bookmark row : items.Bookmarks()) {
            if (!items.GotoBookmark(row)) continue;
            adsNoDispense.Append();
            // A field that the run's table lacks is skipped and stays null in the copy.
            for (const char* name : kCopiedFields)
              if (const Field* from = items.FindField(name))
                adsNoDispense.FieldByName(name).SetValue(from->Value());
            adsNoDispense.Post();
          }
        }
        items.SetFiltered(false);
      }
    }
    adsNoDispense.SetFilter(kUndispensed);
    adsNoDispense.SetFiltered(true);
    // Loading comes before filtering, because FilterTargets returns at once while the target list
    // is closed.
    LoadTargets(adsNoDispense, adsDispenseEquip);
    FilterTargets(adsDispenseEquip, adsNoDispense, cbEquipItem_);
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

void TfrmHandDispenseItem::PageControlChange(int page) {
  try {
    // Closed up front because LoadTargets leaves the list untouched when there are no items; old
    // targets would otherwise stay on show.
    adsDispenseEquip.Close();
    // In adjust mode a change to either page ends on the adjust page.
    if (adjustMode_ || page == kAdjustPage) {
      page_ = kAdjustPage;
      OpenSecondPage();
      return;
    }
    page_ = kDispensePage;
    LoadTargets(adsNoDispense, adsDispenseEquip);
    FilterTargets(adsDispenseEquip, adsNoDispense, cbEquipItem_);
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

void TfrmHandDispenseItem::OpenSecondPage() {
  // The results must come first: LoadTargets does nothing while the item list is closed or empty.
  LoadResults();
  LoadTargets(adsDispenseItem, adsDBGrid);
  FilterTargets(adsDBGrid, adsDispenseItem, cbEquipItem1_);
}

void TfrmHandDispenseItem::LoadTargets(const DataSet& items, DataSet& targets) {
  if (!items.Active() || items.IsEmpty()) return;
  // Listed only within the node's dispense type, so that a target is never
  // offered twice or without its name. A failed load leaves it closed.
  OpenDataSet(targets, TargetsSql(TypeNo()), true);
}

// Unchecked, the whole target list shows. Checked, it is narrowed to the targets that
// DispenseEquipItem names for the current item: with rows for 3 and 7 the filter becomes
// "EquipNo=3 or EquipNo=7". The checked case runs a query on each call.
void TfrmHandDispenseItem::FilterTargets(DataSet& targets, const DataSet& items, bool checked) {
  if (!items.Active() || items.IsEmpty() || !targets.Active()) return;
  if (!checked) {
    targets.SetFiltered(false);
    targets.SetFilter("");
    return;
  }
  std::string filter;
  std::int64_t item = 0;
  if (ParseWhole(FieldText(items, "ItemNo"), item)) {
    DataSet performers("adsTemp");
    if (OpenDataSet(performers,
                    "Select DispenseTypeNo,EquipNo from DispenseEquipItem  where DispenseTypeNo=" +
                        TypeNo() + " and ItemNo=" + std::to_string(item),
                    true)) {
      // The list holds only the node's dispense type, so the target number
      // alone picks the row.
      for (const DataSet::Bookmark row : performers.Bookmarks()) {
        performers.GotoBookmark(row);
        std::int64_t equip = 0;
        // A row without a whole target number adds no condition.
        if (!ParseWhole(FieldText(performers, "EquipNo"), equip)) continue;
        filter += (filter.empty() ? "EquipNo=" : " or EquipNo=") + std::to_string(equip);
      }
    }
  }
  // The filter is empty when the item number is not whole, the query failed or no target is
  // configured. The list then shows no target instead of offering unsuitable ones.
  targets.SetFilter(filter.empty() ? kNoTarget : filter);
  targets.SetFiltered(true);
}

void TfrmHandDispenseItem::LoadResults() {
  if (!dispense_internal::IsStringLiteralList(barcodeText_)) {
    AppendRunLog(std::string(kCaption) + ": 条码不是SQL字符串列表，不显示分发结果：" +
                 barcodeText_);
    // Closing the list also stops the adjust, write and renumber actions, which return when it is
    // not active.
    adsDispenseItem.Close();
    return;
  }
  // Reopening the list loses the current row, so its temporder is kept to find the placement
  // again; -1 means there was none to keep.
  std::int64_t remembered = -1;
  if (adsDispenseItem.Active() && !adsDispenseItem.IsEmpty())
    ParseWhole(FieldText(adsDispenseItem, "temporder"), remembered);
  if (!OpenDataSet(adsDispenseItem, ResultsSql(barcodeText_), false)) return;
  if (remembered != -1) adsDispenseItem.Locate("temporder", {Variant(remembered)});
}

void TfrmHandDispenseItem::adsNoDispenseAfterScroll() {
  try {
    // Nothing to do while the box is clear, since the full target list does not depend on the
    // current item.
    if (cbEquipItem_) FilterTargets(adsDispenseEquip, adsNoDispense, true);
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

void TfrmHandDispenseItem::adsDispenseItemAfterScroll() {
  try {
    if (cbEquipItem1_) FilterTargets(adsDBGrid, adsDispenseItem, true);
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

void TfrmHandDispenseItem::cbEquipItemClick(bool checked) {
  try {
    // Remembered because the scroll callback and the page change filter by it later.
    cbEquipItem_ = checked;
    FilterTargets(adsDispenseEquip, adsNoDispense, checked);
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

void TfrmHandDispenseItem::cbEquipItem1Click(bool checked) {
  try {
    cbEquipItem1_ = checked;
    FilterTargets(adsDBGrid, adsDispenseItem, checked);
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

void TfrmHandDispenseItem::btnDispenseClick() {
  try {
    // Each click renews the dispense time in the work state, replacing the one that the run took
    // at its start.
    if (DispenseWorkStateExists())
      DispenseWorkState().CurrentDispenseTime = dispense_internal::LocalNowText();
    if (!adsNoDispense.Active() || adsNoDispense.IsEmpty()) {
      adsDispenseEquip.Close();
      return;
    }
    if (!adsDispenseEquip.Active() || adsDispenseEquip.IsEmpty()) return;
    const std::string equip = FieldText(adsDispenseEquip, "EquipNo");
    // Placed rows get IfDispense 1 and leave the list (its filter); walk the
    // rows as they were before.
    std::vector<DataSet::Bookmark> rows;
    // With the option set, the target is given to the listed rows of the same item, whatever their
    // specimen: for items 105, 105 and 110 with 105 current, two rows are collected. The item
    // number is read before the loop, as the loop moves the current row.
    if (cbSameItem_) {
      const std::string item = FieldText(adsNoDispense, "ItemNo");
      for (const DataSet::Bookmark row : adsNoDispense.Bookmarks())
        if (adsNoDispense.GotoBookmark(row) && FieldText(adsNoDispense, "ItemNo") == item)
          rows.push_back(row);
    } else {
      rows.push_back(adsNoDispense.GetBookmark());
    }
    {
      ControlsSuspended quiet(adsNoDispense);
      for (const DataSet::Bookmark row : rows) {
        if (!adsNoDispense.GotoBookmark(row)) continue;
        // A failed placement stops here with its row still listed; the run
        // stops after the window.
        if (!InsertDispenseResult(FieldText(adsNoDispense, "SerialNo"),
                                  FieldText(adsNoDispense, "ItemNo"), equip))
          break;
        // Reached only after the placement succeeded, so a marked row has its result. The mark is
        // set on this window's copy of the row.
        adsNoDispense.Edit();
        adsNoDispense.FieldByName("IfDispense").SetValue(Variant(1));
        adsNoDispense.Post();
      }
    }
    // Clears the box along with its filter, so the next item starts with the unrestricted target
    // list.
    cbEquipItemClick(false);
    adsNoDispense.SetFilter(kUndispensed);
    adsNoDispense.SetFiltered(true);
    LoadTargets(adsNoDispense, adsDispenseEquip);
    // Once the last item is placed the dispensing window has no more to do and asks to be closed.
    if (!adjustMode_ && adsNoDispense.IsEmpty()) mustClose_ = true;
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

bool TfrmHandDispenseItem::EquipAdjustEnabled() const {
  // Adjusting needs a current row in the second page's target list to supply the new number.
  return adsDBGrid.Active() && !adsDBGrid.IsEmpty();
}

void TfrmHandDispenseItem::btnEquipAdjustClick() {
  try {
    // Moves more than the selected row: with that row on instrument 3 and target 7 chosen, the
    // results on 3 that hold items of this window's barcodes all go to 7.
    if (!adsDispenseItem.Active() || adsDispenseItem.IsEmpty() || !EquipAdjustEnabled()) return;
    std::int64_t from = 0;
    std::int64_t to = 0;
    if (!ParseWhole(FieldText(adsDispenseItem, "EquipNo"), from) ||
        !ParseWhole(FieldText(adsDBGrid, "EquipNo"), to)) {
      AppendRunLog(std::string(kCaption) + ": 仪器号无效，未调整");
      return;
    }
    if (!dispense_internal::IsStringLiteralList(barcodeText_)) return;
    // Only the results of this window's barcodes: the instrument's results
    // of other specimens stay where they are.
    ExecSql("update DispenseEquipResult set EquipNo=" + std::to_string(to) +
            " where EquipNo=" + std::to_string(from) +
            " and TempOrder in (select TempOrder from DispenseItemResult where SerialNo in (" +
            barcodeText_ + "))");
    // Runs whether or not the update succeeded, so the list shows what the database holds.
    LoadResults();
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

void TfrmHandDispenseItem::bbwritesectinClick() {
  try {
    if (!adsDispenseItem.Active() || adsDispenseItem.IsEmpty()) return;
    // Writes the current row's specimen only, with force on, whereas the run passes false. The
    // barcode comes from a field as plain text and has to be made a literal first.
    WriteDispenseToLab(QuotedSql(FieldText(adsDispenseItem, "serialno")), true);
    LoadResults();
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

void TfrmHandDispenseItem::dbgNoDispenseDblClick() {
  try {
    // The filter is handed over so that Renumber can put it back; without it, rows already placed
    // would return to the list.
    Renumber(adsNoDispense, kUndispensed);
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

void TfrmHandDispenseItem::dbgDispenseItemDblClick() {
  try {
    Renumber(adsDispenseItem, "");
  } catch (const std::exception& e) {
    LogFailure(e);
  }
}

// Asks for a new ordering number for the current row's specimen, stores it for the specimen's
// results and then changes the listed rows to match. The number belongs to the barcode, so rows of
// the same specimen change together.
void TfrmHandDispenseItem::Renumber(DataSet& list, const std::string& baseFilter) {
  if (!list.Active() || list.IsEmpty()) return;
  const std::string serial = FieldText(list, "SerialNo");
  std::string order = FieldText(list, "SerialOrder");
  WindowRequest request;
  request.kind = WindowKind::SerialNoOrder;
  request.serialNo = serial;
  request.serialNoOrder = order;
  // The same string carries the old number in and the answer out; an answer of "-1" leaves
  // everything unchanged.
  request.serialNoOrderOut = &order;
  if (!OpenModalWindow(request)) {
    AppendRunLog(std::string(dispense_internal::kWindowMissing) + TfrmSerialNoOrder::kCaption);
    return;
  }
  if (order == "-1") return;
  const std::string literal = QuotedSql(serial);
  // The database first: the list shows a new number only once it is stored.
  if (!ExecSql("update DispenseItemResult set Serialorder=" + QuotedSql(order) +
               " where SerialNo=" + literal))
    return;
  // Held to the end of the function, so notifications resume only when the filter and the order
  // are back in place.
  ControlsSuspended quiet(list);
  list.SetFiltered(false);
  // Narrows the list to the specimen on top of its own filter, for example to the undispensed rows
  // with SerialNo='1001'.
  list.SetFilter((baseFilter.empty() ? "" : baseFilter + " and ") + "SerialNo=" + literal);
  list.SetFiltered(true);
  for (const DataSet::Bookmark row : list.Bookmarks()) {
    if (!list.GotoBookmark(row)) continue;
    list.Edit();
    list.FieldByName("SerialOrder").SetValue(Variant(order));
    list.Post();
  }
  // Puts the list's own filter back and sorts by the new numbers.
  list.SetFiltered(false);
  list.SetFilter(baseFilter);
  list.SetIndexFieldNames("SerialOrder");
  list.SetFiltered(true);
}

int TfrmHandDispenseItem::RunUnattended() {
  // Fills the lists as for a person, then answers as Cancel, so nothing is placed.
  FormShow();
  return kButtonCancel;
}

}  // namespace lis

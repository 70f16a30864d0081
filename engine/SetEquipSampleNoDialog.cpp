/*
 * Loads the rows of a dispense run into an editable grid and writes the instrument positions back
 * to DispenseEquipResult, one update per row. The constructor declares the fields, FormShow fills
 * and detaches them, and btnOKClick walks the rows held in memory. The grid's callback refills the
 * item memo for the current row.
 */
#include "engine/SetEquipSampleNoDialog.h"

#include <exception>

#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "dataobj/SqlBuilder.h"
#include "engine/DispenseInternal.h"

namespace lis {
namespace {

using dispense_internal::FieldText;

constexpr const char* kItemList =
    "select dbo.GetBarCodeItemList(SerialNo, '0') as ItemNameList1 from NRequestForm where "
    "SerialNo=";

constexpr int kRed = 0xFF0000;

std::vector<GridColumn> Columns() {
  std::vector<GridColumn> columns = {
      {.field = "SerialNo", .title = "条形码", .width = 150},
      {.field = "EquipNo", .title = "仪器号码", .width = 70},
      {.field = "CName", .title = "仪器名称", .width = 160},
      {.field = "sampleno", .title = "样本号", .width = 80, .textColor = kRed},
      {.field = "EquipSampleNo",
       .title = "仪器样本号",
       .width = 80,
       .editable = true,
       .maxLength = TfrmSetEquipSampleNo::kEquipSampleNoLength},
      {.field = "SampleNoRule", .title = "样本规则", .width = 145},
  };
  for (GridColumn& column : columns) column.bold = true;
  return columns;
}

}  // namespace

// ADOQuery is declared before DBGrid1 in the class, so it is already built when the grid receives
// it; keep that order. The callback captures this, so the object must stay at its address while
// the grid can call it.
TfrmSetEquipSampleNo::TfrmSetEquipSampleNo(std::string listSql)
    : DBGrid1(ADOQuery, "DBGrid1", Columns(), [this] { ADOQueryAfterScroll(); }),
      listSql_(std::move(listSql)) {
  FormCreate();
}

void TfrmSetEquipSampleNo::FormCreate() {
  using db::FieldType;
  ADOQuery.AddField({.name = "SerialNo", .type = FieldType::Text, .size = 50});
  ADOQuery.AddField({.name = "EquipNo", .type = FieldType::Integer});
  ADOQuery.AddField({.name = "CName", .type = FieldType::Text, .size = 50});
  ADOQuery.AddField({.name = "sampleno", .type = FieldType::Text, .size = 30});
  ADOQuery.AddField({.name = "SampleNoRule", .type = FieldType::Text, .size = 50});
  ADOQuery.AddField({.name = "receivedate", .type = FieldType::DateTime});
  ADOQuery.AddField(
      {.name = "EquipSampleNo", .type = FieldType::Text, .size = kEquipSampleNoLength});
  // Has no grid column, yet the list needs it: btnOKClick uses it as the key of each update.
  ADOQuery.AddField({.name = "temporder", .type = FieldType::Integer});
}

void TfrmSetEquipSampleNo::FormShow() {
  try {
    OpenQuery(ADOQuery, listSql_);
    ADOQuery.Detach();
    ADOQueryAfterScroll();
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

void TfrmSetEquipSampleNo::ADOQueryAfterScroll() {
  try {
    // Cleared before any early return or failure, so the items of the previous row never stay
    // beside a row without a barcode.
    mmItemList.clear();
    if (!ADOQuery.Active()) return;
    const std::string serial = FieldText(ADOQuery, "SerialNo");
    if (serial.empty()) return;
    DataSet items("ItemList");
    if (OpenDataSet(items, kItemList + QuotedSql(serial), false) && !items.IsEmpty())
      mmItemList.push_back(items.Fields(0).DisplayText());
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

void TfrmSetEquipSampleNo::btnOKClick() {
  try {
    if (!ADOQuery.Active()) return;
    // The loop below moves the cursor and reads the rows' fields, so an edit still pending must go
    // into its row first.
    ADOQuery.Post();
    for (const DataSet::Bookmark row : ADOQuery.Bookmarks()) {
      ADOQuery.GotoBookmark(row);
      // Trimming only decides whether the row is skipped; the update gets the text as FieldText
      // returned it.
      const std::string position = FieldText(ADOQuery, "EquipSampleNo");
      if (sqllib::Trim(position).empty()) continue;
      // A failure is logged by ExecSql; the other rows are still written.
      ExecSql("update DispenseEquipResult set EquipSampleNo=" + QuotedSql(position) +
              " where TempOrder=" + std::to_string(ADOQuery.FieldByName("temporder").AsInteger()));
    }
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

// Both steps catch their own exceptions, so OK is returned even after a failed load; with ADOQuery
// inactive, btnOKClick writes nothing.
int TfrmSetEquipSampleNo::RunUnattended() {
  FormShow();
  btnOKClick();
  return kButtonOk;
}

}  // namespace lis

/*
 * Changes the sample number a barcode holds on one target, in steps that depend on each other.
 * FormShow loads the two grids and keeps the old number, which btnOKClick later uses to pick the
 * item rows to change. btnOKClick first looks for the new number in use, then runs the change as
 * one SQL batch, and writes to the laboratory only after that batch succeeded. The SQL builders
 * insert their text arguments as they come, so callers pass them already quoted.
 */
#include "engine/SetSampleNoDialog.h"

#include <exception>
#include <vector>

#include "common/InfoBox.h"
#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "engine/DispenseInternal.h"
#include "engine/WriteToLab.h"
#include "startup/DataModule.h"

namespace lis {
namespace {

// The sign of EquipNo selects the half of the union: positive numbers are joined to Equipment,
// negative ones to PGroup by their absolute value. A row with EquipNo -12 thus takes the name of
// section 12 with "手工-" in front. The outer select gives both halves one shape, so the barcode and
// the conditions FormShow appends filter on the finished EquipName.
constexpr const char* kDispenseResult =
    "select * from (Select a.*,b.CName as ItemName,c.CName as EquipName from (select "
    "a.serialno,a.SerialOrder,a.itemno,b.*,case b.autowritestatus when 0 then '完成' else "
    "'等待提取' end as autowrite from DispenseItemResult a inner join DispenseEquipResult b on "
    "a.TempOrder=b.TempOrder inner join DispenseItemResult c on a.serialno=c.serialno and "
    "a.itemno=c.itemno) a inner join TestItem b on a.ItemNo=b.ItemNo inner join Equipment c on "
    "a.EquipNo=c.EquipNo join PGroup d on c.SectionNo = d.SectionNo where a.EquipNo>0 union "
    "Select a.*,b.CName as ItemName,'手工-'+c.Cname as EquipName from (select "
    "a.serialno,a.SerialOrder,a.itemno,b.* ,case b.autowritestatus when 0 then '完成' else "
    "'等待提取' end as autowrite from DispenseItemResult a inner join DispenseEquipResult b on "
    "a.TempOrder=b.TempOrder inner join DispenseItemResult c on a.serialno=c.serialno and "
    "a.itemno=c.itemno) a inner join TestItem b on a.ItemNo=b.ItemNo inner join PGroup c on "
    "ABS(a.EquipNo)=c.SectionNo where a.EquipNo<0 ) aa where serialno = ";

// Ends inside an open parenthesis, which FormShow closes after the barcode. A null ReportValue
// counts as empty text, so such a row shows OriginalDesc alone.
constexpr const char* kLabResults =
    "SELECT a.SectionNo, ParItemNo, a.ItemNo, isnull(isnull(cast(a.ReportValue as varchar),'') + "
    "a.OriginalDesc,'') AS Value FROM RequestItem a INNER JOIN RequestForm b ON a.ReceiveDate = "
    "b.ReceiveDate AND a.SectionNo = b.SectionNo AND a.TestTypeNo = b.TestTypeNo AND a.SampleNo = "
    "b.SampleNo WHERE (b.SerialNo = ";

// The sample numbers `number` already stands for on day `day` (a date
// literal): in the laboratory's request and report tables of the target's
// section, and among the target's dispense results of that day.
std::string TakenSql(const std::string& number, const std::string& day, std::int64_t equipNo) {
  // The first two selects find the section through Equipment; when no Equipment row has this
  // EquipNo, as can be for a manual bench, the subquery is null and they match nothing, leaving
  // the third select to decide. Style 120 cut to 10 characters gives "yyyy-mm-dd", the form `day`
  // must have.
  const std::string e = std::to_string(equipNo);
  const std::string section = "(select sectionno from dbo.Equipment where EquipNo = " + e + ")";
  return "select sampleno from requestform where sectionno = " + section +
         " and sampleno = " + number + " and convert(varchar(10), receivedate, 120) = " + day +
         " union select sampleno from reportform where sectionno = " + section +
         " and sampleno = " + number + " and convert(varchar(10), receivedate, 120) = " + day +
         " union select b.sampleno from dbo.DispenseItemResult a join dbo.DispenseEquipResult b "
         "on a.TempOrder = b.TempOrder where convert(varchar(10), b.DispenseTime, 120) = " +
         day + " and b.EquipNo = " + e + " and b.sampleno = " + number;
}

// The change of the barcode's number on the target, in one transaction.
std::string ChangeSql(const std::string& serial, std::int64_t equipNo, const std::string& oldNo,
                      const std::string& newNo) {
  const std::string e = std::to_string(equipNo);
  // @@error speaks only of the statement just before it, so the check must directly follow each
  // update. On an error it rolls back and jumps past the commit, so neither table keeps a change.
  // Its closing line break separates it from the next statement.
  const std::string check = "if @@error <> 0 begin rollback tran aa goto done end\n";
  // The first update is limited to item rows that carry the old number; the second takes the
  // barcode's result rows on the target whatever number they hold.
  return "begin tran aa\n"
         "update DispenseItemResult set SerialOrder = " +
         newNo +
         " from DispenseItemResult a join DispenseEquipResult b on a.TempOrder = b.TempOrder "
         "where a.SerialNo = " +
         serial + " and b.EquipNo = " + e + " and a.SerialOrder = " + oldNo + "\n" + check +
         "update DispenseEquipResult set SampleNo = " + newNo +
         " from DispenseEquipResult b join DispenseItemResult a on a.TempOrder = b.TempOrder "
         "where a.SerialNo = " +
         serial + " and b.EquipNo = " + e + "\n" + check +
         "commit tran aa\n"
         "done:";
}

std::vector<GridColumn> DispenseItemColumns() {
  GridColumn serial{.field = "serialno", .title = "条码号"};
  serial.visible = false;
  return {
      {.field = "autowrite", .title = "状态", .width = 61},
      serial,
      {.field = "ItemName", .title = "分发项目", .width = 78},
      {.field = "EquipName", .title = "分发仪器", .width = 74},
      {.field = "SerialOrder", .title = "样本号", .width = 85},
  };
}

// The first three columns show lookup fields added in the constructor; only Value comes straight
// from the query.
std::vector<GridColumn> ReqstResultColumns() {
  return {
      {.field = "SectionName", .title = "检验小组"},
      {.field = "ParItemName", .title = "医嘱项目名称", .width = 103},
      {.field = "ITemName", .title = "检验项目"},
      {.field = "Value", .title = "检验结果"},
  };
}

}  // namespace

Tfrmsetsampleno::Tfrmsetsampleno(std::string serialNo, std::int64_t itemNo, std::string equipName,
                                 std::int64_t equipNo, std::string dispenseTime)
    : dbgDispenseItem(adqDispenseResult, "dbgDispenseItem", DispenseItemColumns()),
      DBGrid1(adqReqstResult, "DBGrid1", ReqstResultColumns()),
      serialNo_(std::move(serialNo)),
      itemNo_(itemNo),
      equipName_(std::move(equipName)),
      equipNo_(equipNo),
      dispenseTime_(std::move(dispenseTime)) {
  // The three numbers are not shown themselves; they are the keys from which the lookup fields
  // below find their names.
  adqReqstResult.AddField({.name = "SectionNo", .type = db::FieldType::Integer});
  adqReqstResult.AddField({.name = "ParItemNo", .type = db::FieldType::Integer});
  adqReqstResult.AddField({.name = "ItemNo", .type = db::FieldType::Integer});
  adqReqstResult.AddField(
      {.name = "Value", .type = db::FieldType::Text, .size = 200, .readOnly = true});
  TdmMain* dm = dmMain();
  if (!dm) return;  // without the data module's lists the names stay empty
  // Each entry finds the row of `list` whose `listKey` equals this row's `keyField` and shows its
  // CName. ParItemName and ITemName search the same test item list, one by ParItemNo and the other
  // by ItemNo. The definitions hold pointers to the data module's lists, so those must outlive
  // their use here.
  struct Lookup {
    const char* name;
    int size;
    const char* keyField;
    const DataSet* list;
    const char* listKey;
  } lookups[] = {
      {"SectionName", 0, "SectionNo", &dm->cdsPGroup, "SectionNo"},
      {"ParItemName", 50, "ParItemNo", &dm->cdsTestItem, "ItemNo"},
      {"ITemName", 0, "ItemNo", &dm->cdsTestItem, "ItemNo"},
  };
  for (const Lookup& l : lookups) {
    FieldDef def{.name = l.name, .type = db::FieldType::Text, .size = l.size};
    def.kind = FieldKind::Lookup;
    def.lookup = LookupDef{l.keyField, l.list, l.listKey, "CName"};
    adqReqstResult.AddField(std::move(def));
  }
}

void Tfrmsetsampleno::FormShow() {
  try {
    const std::string item = std::to_string(itemNo_);
    OpenQuery(adqDispenseResult, kDispenseResult + QuotedSql(serialNo_) + " and EquipName = " +
                                     QuotedSql(equipName_) + " and itemno = " + item);
    // btnOKClick relies on this value, so FormShow has to run before it. It comes from the row the
    // query opens on, and is empty when the query is not active.
    oldSampleNo_ = adqDispenseResult.Active()
                       ? dispense_internal::FieldText(adqDispenseResult, "sampleno")
                       : std::string();
    OpenQuery(adqReqstResult, kLabResults + QuotedSql(serialNo_) + ") and ParItemNo = " + item);
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

bool Tfrmsetsampleno::btnOKClick(const std::string& newSampleNo) {
  try {
    // Stored before any check, so NewSampleNo() returns the typed text even when the change is
    // refused or fails.
    newSampleNo_ = newSampleNo;
    const std::string number = QuotedSql(newSampleNo_);
    DataSet taken("SampleNoTaken");
    // The first 10 characters are the date: "2024-03-05 08:15:00" gives "2024-03-05". A shorter
    // text is taken whole, since substr from 0 does not throw.
    OpenQuery(taken, TakenSql(number, QuotedSql(dispenseTime_.substr(0, 10)), equipNo_));
    if (taken.Active() && !taken.IsEmpty()) {
      ShowInfoBox(kTakenMessage, kInfoHint);
      return false;
    }
    const std::string serial = QuotedSql(serialNo_);
    std::string failure;
    // `failure` receives the database's reason, which the box shows after the fixed message.
    if (!ExecSql(ChangeSql(serial, equipNo_, QuotedSql(oldSampleNo_), number), failure)) {
      // Rolled back: the laboratory keeps the sample under its old number.
      ShowInfoBox(kChangeFailedMessage + failure, kInfoError);
      return false;
    }
    // Must come after the change has been committed, because the laboratory is to receive the
    // sample under its new number. `serial` is passed already quoted.
    WriteDispenseToLab(serial, true);
    return true;
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
    ShowInfoBox(kChangeFailedMessage + std::string(e.what()), kInfoError);
    return false;
  }
}

// btnOKClick is not called, so NewSampleNo() stays empty on a freshly built dialog.
int Tfrmsetsampleno::RunUnattended() {
  FormShow();
  return kButtonCancel;
}

}  // namespace lis

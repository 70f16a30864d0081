/*
 * Loads what staff see before they confirm a cancel: the request row, its dispense results and its
 * laboratory results. The constructor builds the grids over the three datasets and prepares the
 * request fields; FormShow then opens the request row and, if that worked, the two result lists.
 * The barcode kept at construction drives all three queries. The SQL aliases, lookup keys and grid
 * columns are tied together by field name alone, so a rename has to be made in each place.
 */
#include "engine/DispenseCancelDialog.h"

#include <exception>
#include <vector>

#include "common/InfoBox.h"
#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "engine/RequestLookups.h"
#include "startup/DataModule.h"

namespace lis {
namespace {

// The aliases give one column a second field under another name: ZDY1 also appears as
// BarCodeState, a lookup key, and as ItemNameList1, a grid column. iCheck and MyDispenseFlag are
// lookup keys too.
constexpr const char* kRequestFields =
    "(select *, SerialNo as NBarCode, DispenseFlag as MyDispenseFlag, IsPrep as iCheck,ZDY1 as "
    "BarCodeState,ZDY1 as ItemNameList1 from NrequestForm ) aa";

// The first half lists instruments (EquipNo above 0), the second manual benches, whose section
// number is stored negated: EquipNo -12 joins PGroup on SectionNo 12 and shows its name after
// '手工-'. A row with EquipNo 0 is in neither half. The union also drops the repeated rows that
// joining DispenseItemResult to itself can give. The outer select lets the caller append one where
// clause that covers both halves.
constexpr const char* kDispenseResults =
    "select * from (Select a.*,b.CName as ItemName,c.CName as EquipName,d.Cname AS GroupName "
    "from (select a.serialno,a.SerialOrder,a.itemno,b.*,case b.autowritestatus when 0 then '完成' "
    "else '等待提取' end as autowrite from DispenseItemResult a inner join DispenseEquipResult b "
    "on a.TempOrder=b.TempOrder inner join DispenseItemResult c on a.serialno=c.serialno and "
    "a.itemno=c.itemno) a inner join TestItem b on a.ItemNo=b.ItemNo inner join Equipment c on "
    "a.EquipNo=c.EquipNo join PGroup d on c.SectionNo = d.SectionNo where a.EquipNo>0 union "
    "Select a.*,b.CName as ItemName,'手工-'+c.Cname as EquipName,c.Cname AS GroupName from "
    "(select a.serialno,a.SerialOrder,a.itemno,b.* ,case b.autowritestatus when 0 then '完成' "
    "else '等待提取' end as autowrite from DispenseItemResult a inner join DispenseEquipResult b "
    "on a.TempOrder=b.TempOrder inner join DispenseItemResult c on a.serialno=c.serialno and "
    "a.itemno=c.itemno) a inner join TestItem b on a.ItemNo=b.ItemNo inner join PGroup c on "
    "ABS(a.EquipNo)=c.SectionNo where a.EquipNo<0 ) aa";

// A result is the numeric value followed by the text description. Both are
// converted to text first: adding a float and a text would make the server
// convert the text to a number and fail on results such as "阴性".
constexpr const char* kLabResults =
    "select serialno,ParItemNo,c.cname ItemName,isnull(cast(ReportValue as varchar),'') + "
    "isnull(OriginalDesc,'') AS Value from dbo.RequestItem a join dbo.RequestForm b on "
    "a.ReceiveDate = b.ReceiveDate and a.SectionNo = b.SectionNo and a.TestTypeNo = b.TestTypeNo "
    "and a.SampleNo = b.SampleNo join dbo.TestItem c on a.ItemNo = c.ItemNo where serialno = ";

// The request row's own lookups around the shared ones, in field order.
constexpr ListLookup kLookupsBefore[] = {
    {"Check", "iCheck", &TdmMain::cdsIsUse, "TypeNo", "CName", db::FieldType::Text, 4, "选中"},
    {"SampleType", "SampleTypeNo", &TdmMain::cdsSampleType, "SampleTypeNo", "CName",
     db::FieldType::Text, 0},
};
// An entry ties a key of the request row to a list of the data module: doctor is matched with
// doctorno and DoctorName shows the CName found. MyDispenseFlag and BarCodeState exist only as
// aliases in kRequestFields.
constexpr ListLookup kLookupsAfter[] = {
    {"IfDispense", "MyDispenseFlag", &TdmMain::adsDispenseFlag, "MyDispenseFlag", "DispenseName",
     db::FieldType::Text, 0, "分发标志"},
    {"DoctorName", "doctor", &TdmMain::cdsDoctor, "doctorno", "CName", db::FieldType::Text, 0},
    {"SendMsgState", "IsSendMsg", &TdmMain::adsSendMsg, "SendMsgNo", "SendMsgName",
     db::FieldType::Text, 0},
    {"SampleStateName", "BarCodeState", &TdmMain::adsSampleState, "StateNo", "StateName",
     db::FieldType::Text, 0},
};

// Works on its own copy and returns it, so calls can be nested inside a column list, as for
// Formmemo. The column stays in the list and is only marked not visible.
GridColumn Hidden(GridColumn column) {
  column.visible = false;
  return column;
}

GridColumn LeftTitle(GridColumn column) {
  column.titleAlign = ColumnAlign::Left;
  return column;
}

std::vector<GridColumn> BarCodeItemColumns() {
  return {
      {.field = "Bed", .title = "床号", .width = 43},
      {.field = "CName", .title = "姓名", .width = 56},
      {.field = "PatNo", .title = "病历号"},
      {.field = "NBarCode", .title = "条码号", .width = 83},
      {.field = "SampleType", .title = "样本类型", .width = 65},
      {.field = "Color", .title = "颜色", .width = 35},
      {.field = "TCName", .title = "采样管", .width = 50},
      {.field = "SCName", .title = "采样组", .width = 53},
      Hidden({.field = "SampleCap", .title = "采样量"}),
      Hidden({.field = "Collectdate", .title = "采样日期"}),
      Hidden({.field = "CollectTime", .title = "采样时间"}),
      Hidden(LeftTitle({.field = "Formmemo", .title = "备注信息"})),
      {.field = "ItemNameList1", .title = "医嘱检验项目", .width = 220},
      LeftTitle({.field = "OperDate", .title = "开单日期"}),
      LeftTitle({.field = "OperTime", .title = "开单时间"}),
      Hidden({.field = "zdy1", .title = "自定义1"}),
      Hidden({.field = "zdy2", .title = "自定义2"}),
      Hidden({.field = "zdy3", .title = "自定义3"}),
  };
}

// The field names are the aliases of kDispenseResults. The barcode column is hidden because the
// rows are already limited to the dialog's barcode.
std::vector<GridColumn> DispenseResultColumns() {
  return {
      {.field = "autowrite", .title = "状态"},
      Hidden({.field = "serialno", .title = "条码号"}),
      {.field = "ItemName", .title = "分发项目", .width = 141},
      {.field = "GroupName", .title = "小组名称", .width = 95},
      {.field = "EquipName", .title = "分发仪器", .width = 78},
      {.field = "sampleno", .title = "样本号", .width = 131},
  };
}

std::vector<GridColumn> ReqstResultColumns() {
  return {
      {.field = "ItemName", .title = "项目名称", .width = 111},
      {.field = "Value", .title = "检验结果"},
  };
}

}  // namespace

// The datasets are declared before the grids, so they exist when the grids bind to them. serialNo_
// is declared last and is set after the grids, so the scroll callback, which reads it, must not
// run until construction is over.
TfrmDispenseCancel::TfrmDispenseCancel(std::string serialNo)
    : dbgBarCodeItem(adqBarCodeItem, "dbgBarCodeItem", BarCodeItemColumns(),
                     [this] { adqBarCodeItemAfterScroll(); }),
      DBGrid1(adqDispenseResult, "DBGrid1", DispenseResultColumns()),
      dbgDispenseItem(adqReqstResult, "dbgDispenseItem", ReqstResultColumns()),
      serialNo_(std::move(serialNo)) {
  FormCreate();
}

void TfrmDispenseCancel::FormCreate() {
  // The fields come first, since the lookups added below take their keys from them.
  CreateDataSetFields(adqBarCodeItem, kRequestFields);
  AddListLookups(adqBarCodeItem, kLookupsBefore);
  AddListLookups(adqBarCodeItem, RequestListLookups());
  AddListLookups(adqBarCodeItem, kLookupsAfter);
}

void TfrmDispenseCancel::FormShow() {
  try {
    TdmMain* dm = dmMain();
    const std::string base = dm ? dm->SampleBaseSql : std::string(kSampleBaseSelect);
    // The condition starts with "and", so the base select has to end inside a where clause
    // already. Without a data module the built-in select is used.
    OpenDataSet(adqBarCodeItem, base + " and SerialNo = " + QuotedSql(serialNo_), false);
    if (!adqBarCodeItem.Active()) return;  // the result lists follow the request row
    adqBarCodeItemAfterScroll();
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

// Both queries go by the stored barcode and not by the grid's current row, so scrolling reloads
// the same specimen.
void TfrmDispenseCancel::adqBarCodeItemAfterScroll() {
  std::string sql = kDispenseResults;
  if (!serialNo_.empty()) sql += " where serialno = " + QuotedSql(serialNo_);
  OpenQuery(adqDispenseResult, sql);
  OpenQuery(adqReqstResult, kLabResults + QuotedSql(serialNo_));
}

bool TfrmDispenseCancel::btnOKClick() {
  // Any answer other than Yes counts as a refusal.
  return ShowInfoBox(kConfirmQuestion, kInfoAskNo) == kButtonYes;
}

int TfrmDispenseCancel::RunUnattended() {
  FormShow();
  // CancelDispense compares this value with kButtonOk, so the yes/no answer is turned into a
  // button code here.
  return btnOKClick() ? kButtonOk : kButtonCancel;
}

}  // namespace lis

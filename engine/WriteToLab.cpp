/*
 * Carries stored dispense results into the laboratory's request tables. One query returns a line
 * per dispensed item, sorted so that the items of a result row are adjacent; the loop gathers them
 * into a group and hands each finished group on. Writing a group works out the receive date, opens
 * the request form and its items, calls the save flow and, when that accepts, marks the result row
 * as written, which later automatic writes check. Progress goes to the run log and to the trace of
 * the work state, so the work state must exist before a write starts.
 */
#include "engine/WriteToLab.h"

#include <exception>

#include "common/InfoBox.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "dataobj/SaveSampleFlow.h"
#include "engine/DispenseInternal.h"
#include "engine/DispenseRun.h"
#include "engine/SampleNumbering.h"
#include "engine/WorkState.h"
#include "startup/SettingsState.h"

namespace lis {

using dispense_internal::FieldText;
using dispense_internal::kTargetListSql;
using dispense_internal::RunLogLine;
using dispense_internal::TypeNo;

namespace {

// An item that joined a result row after the row was written.
constexpr const char* kJoinedWrittenRow = "项目并入已写入的样本，未自动写入：条码";

// The result rows of the barcodes at the node's visible targets, each row
// one dispensed item, a result row's items together.
std::string GroupQuery(const std::string& barcodes) {
  // The text of barcodes is spliced in as it stands, so it must be a non-empty list of quoted
  // literals such as '1001','1002'. The ORDER BY is part of the contract: the caller starts a new
  // group whenever a key changes, and unsorted rows would split one result row into several
  // writes. Manual targets carry a negative number, section 12 being EquipNo -12.
  return "SELECT a.autowrite, b.equipno, b.temporder, b.SectionNo, b.sampleno,b.SerialNo,"
         "b.itemno,b.DispenseTime, b.EquipSampleNo, b.autowritestatus\n"
         "  FROM (select * from DispenseEquip where DispenseTypeNo = " +
         TypeNo() +
         ") a join\n"
         "       (SELECT c.equipno, a.temporder, a.DispenseTime, c.SectionNo, a.sampleno, "
         "b.SerialNo,b.itemno,\n"
         "               a.EquipSampleNo, a.autowritestatus FROM DispenseEquipResult a JOIN "
         "DispenseItemresult AS b\n"
         "            ON a.temporder = b.temporder and b.SerialNo in (" +
         barcodes + ") JOIN\n               " + kTargetListSql +
         " c ON c.EquipNo = a.EquipNo) b on a.EquipNo = b.EquipNo\n"
         " ORDER BY b.SerialNo, b.equipno, b.temporder";
}

// A missing column gives 0, the same fallback as AsIntOr gets, so the group keys can be compared
// without a separate null state.
std::int64_t IntOf(const DataSet& ds, const char* field) {
  const Field* f = ds.FindField(field);
  return f ? f->Value().AsIntOr(0) : 0;
}

// The items of an already written result row that the laboratory has not
// received: they joined the row after it was written. Only the windows'
// write brings them in, so the run log names them.
void LogItemsJoiningWrittenRow(const TDispenseGroup& g) {
  DataSet items("JoinedItems");
  // receiveflag=0 picks out the joined items; a NULL flag does not match and is not named. If the
  // query does not open, the log just lacks these lines and the write goes on.
  if (!OpenDataSet(items,
                   "select d.ItemNo from DispenseItemResult d join NRequestItem n on n.SerialNo = "
                   "d.SerialNo and n.ParItemNo = d.ItemNo where d.TempOrder=" +
                       std::to_string(g.tempOrder) + " and n.receiveflag=0 order by d.ItemNo",
                   false))
    return;
  for (items.First(); !items.Eof(); items.Next())
    RunLogLine(std::string(kJoinedWrittenRow) + g.serialNo + "，样本号" + g.sampleNo + "，项目" +
               FieldText(items, "ItemNo"));
}

}  // namespace

void WriteDispenseToLab(const std::string& barcodes, bool force) {
  // The handler encloses the whole loop: an exception that WriteGroupToLab does not handle itself
  // ends the write for the remaining groups, while groups already saved stay saved.
  try {
    DataSet rows("WriteGroups");
    OpenDataSet(rows, GroupQuery(barcodes), false);
    AddDispenseTrace("---写入小组前查询语句时间：", true);
    // The result of OpenDataSet is not looked at; a set that did not open is inactive and the
    // grouping is skipped.
    if (rows.Active()) {
      TDispenseGroup group;
      bool open = false;
      // The group is an automatic one whose result row is already written.
      bool writtenBefore = false;
      // Closes the current group in one of three ways: with collected items it is written, without
      // items but already written its late items are logged, otherwise nothing happens. Before the
      // first row open is false, so the first call does nothing. The result of WriteGroupToLab is
      // ignored, so a refused group does not hold back the next one.
      const auto flush = [&] {
        if (open && !group.itemList.empty()) {
          group.itemList.pop_back();  // the final comma
          WriteGroupToLab(group);
        } else if (open && writtenBefore) {
          LogItemsJoiningWrittenRow(group);
        }
        open = false;
        writtenBefore = false;
      };
      // Example without force, automatic and unwritten: rows with TempOrder 7 item 101, 7 item 102
      // and 8 item 103 give two writes, '101','102' under the sample number of 7 and '103' under
      // that of 8.
      for (rows.First(); !rows.Eof(); rows.Next()) {
        const std::string serial = FieldText(rows, "SerialNo");
        const std::int64_t section = IntOf(rows, "SectionNo");
        const std::int64_t equip = IntOf(rows, "equipno");
        const std::int64_t tempOrder = IntOf(rows, "temporder");
        // A group is one result row: its items go under its own sample number.
        if (!open || serial != group.serialNo || section != group.sectionNo ||
            equip != group.equipNo || tempOrder != group.tempOrder) {
          flush();
          group = TDispenseGroup{serial,
                                 section,
                                 equip,
                                 FieldText(rows, "sampleno"),
                                 tempOrder,
                                 FieldText(rows, "EquipSampleNo"),
                                 FieldText(rows, "DispenseTime"),
                                 {}};
          open = true;
        }
        const Field* autowrite = rows.FindField("autowrite");
        // In both flags 0 means yes. A null autowrite, or one that falls back to 1, counts as not
        // automatic.
        const bool automatic =
            autowrite && !autowrite->IsNull() && autowrite->Value().AsIntOr(1) == 0;
        // The end of a run writes only what is not written yet: writing a row
        // again would reset the laboratory's sample (status, test time) and
        // repeat its microbiology rows.
        const Field* status = rows.FindField("autowritestatus");
        // A null status counts as not yet written, so such a row is still picked up.
        const bool written = status && !status->IsNull() && status->Value().AsIntOr(1) == 0;
        // With force neither flag matters, so rows already written are sent again. Items of a
        // target that is not automatic add nothing here, and their group is dropped silently by
        // flush.
        if (force || (automatic && !written))
          group.itemList += QuotedSql(FieldText(rows, "itemno")) + ",";
        else if (automatic && written)
          writtenBefore = true;
      }
      // The last group has no following row to close it.
      flush();
    }
    AddDispenseTrace("---写入小组调用dll时间：", true);
  } catch (const std::exception& e) {
    RunLogLine(std::string("写入小组失败：") + e.what());
  }
}

bool WriteGroupToLab(const TDispenseGroup& g) {
  const auto dispensed = DateTime::Parse(g.dispenseTime);
  // An unreadable dispense time is not parsed further but yields an empty receive date, so both
  // failures end in the same refusal below.
  const auto receive =
      dispensed ? ReceiveDateFor(TypeNo(), g.equipNo, *dispensed) : std::optional<DateTime>();
  if (!receive) {
    RunLogLine("小组无法写入（接收日期无效）：条码" + g.serialNo + "，仪器" +
               std::to_string(g.equipNo));
    return false;
  }
  const std::string receiveDate = receive->DateText();
  AddDispenseTrace("---开始写入分发结果到澜析！", false);

  DataSet form("nrequestform");
  if (!OpenDataSet(form,
                   "select *,dbo.GetBarCodeItemList(SerialNo, '0') as ItemNameList from "
                   "nrequestform where serialno=" +
                       QuotedSql(g.serialNo),
                   false)) {
    RunLogLine("小组未写入（申请单查询失败）：条码" + g.serialNo);
    return false;
  }
  // A request form without rows does not stop the write, and neither does a test type that is not
  // a whole number, since the result of ParseWhole is ignored.
  const std::string testTypeText = form.IsEmpty() ? "" : FieldText(form, "TestTypeNo");
  std::int64_t testType = 0;
  dispense_internal::ParseWhole(testTypeText, testType);
  RunLogLine("写入小组的检验类型编号：" + std::to_string(testType) + ";IsTestType:0");
  AddDispenseTrace("---打开nrequestform表：", true);

  DataSet items("nrequestitem");
  // Only request items that are both in the group's list and stored under its TempOrder are handed
  // to the flow. The list must not be empty, as "in ()" is not valid SQL; flush ensures this by
  // skipping groups without items.
  if (!OpenDataSet(items,
                   "select a.* from (select * from nrequestitem where (1=1)) a\n"
                   "  join (select * from DispenseItemResult where itemno in (" +
                       g.itemList + ") and temporder=" + std::to_string(g.tempOrder) +
                       ") b\n"
                       "    on b.itemno = a.paritemno and a.serialno = b.serialno\n"
                       " where a.serialno=" +
                       QuotedSql(g.serialNo),
                   false)) {
    RunLogLine("小组未写入（申请项目查询失败）：条码" + g.serialNo);
    return false;
  }
  AddDispenseTrace("---打开nrequestitem表：", true);

  try {
    AddDispenseTrace("---传入DLL的参数sectionno:" + std::to_string(g.sectionNo) + " sampleno:" +
                         g.sampleNo + " Testtypeno:1" + " receivedate:" + receiveDate,
                     false);
    RunLogLine("ToReceiveSample Begin");
    const std::string result = SaveSampleToLab(form, items, static_cast<int>(g.sectionNo),
                                               g.sampleNo, static_cast<int>(testType), receiveDate,
                                               GlobalVars().CurrentUser.UserNo, g.equipSampleNo);
    RunLogLine("ToReceiveSample End");
    AddDispenseTrace("---分发结果写入澜析执行时间：", true);
    AddDispenseTrace("---结束写入分发结果到澜析！返回值Resultstr：" + result, false);
    // An empty text means the flow saved the sample; any other text is its refusal. Returning here
    // leaves autowritestatus untouched, so an unwritten automatic row is tried again by a later
    // write.
    if (!result.empty()) return false;
    // Marked only after the save succeeded: set earlier, a refused group would look written and
    // later automatic writes would pass it over.
    ExecSql("update  DispenseEquipResult set autowritestatus=0 where temporder=" +
            std::to_string(g.tempOrder));
    AddDispenseTrace("---修改autowritestatus时间： ", true);
    return true;
  } catch (const std::exception& e) {
    const std::string text = std::string("小组保存调用失败！Error:") + e.what();
    ShowInfoBox(text, kInfoError);
    RunLogLine(text);
    return false;
  }
}

// The run reaches the write through this hook, so it has to be set before a run whose automatic
// groups should go to the laboratory.
void InstallWriteDispenseToLab() { SetWriteDispenseToLabHook(&WriteDispenseToLab); }

}  // namespace lis

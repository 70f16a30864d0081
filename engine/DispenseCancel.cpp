/*
 * Runs a cancel in three steps: a look for a finished report, the confirmation dialog, then one
 * SQL batch. The first two can stop it, and only the batch writes, so a refused or declined cancel
 * leaves the rows as they were.
 */
#include "engine/DispenseCancel.h"

#include <optional>

#include "common/InfoBox.h"
#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "engine/DispenseCancelDialog.h"
#include "engine/DispenseInternal.h"
#include "platform/Dialogs.h"

namespace lis {

std::string CancelBatchSql(const std::string& s) {
  // SQL Server sets @@ERROR anew with each statement, so this check has to follow every delete and
  // update directly. On an error it rolls back and jumps to the label past the commit, so that no
  // later statement runs outside the transaction.
  const std::string check = "  IF @@ERROR <> 0 begin ROLLBACK TRANSACTION aa goto label end\n";
  // Rows go before the ones they are found through: RequestItem and RequestMicro are reached by
  // joining RequestForm, DispenseEquipResult by the TempOrder of DispenseItemResult. With either
  // parent deleted first, the join would match nothing and leave them behind.
  return "begin\n"
         "  begin tran aa\n"
         "  delete RequestItem from RequestForm a join RequestItem b on a.ReceiveDate = "
         "b.ReceiveDate and\n"
         "         a.SectionNo = b.SectionNo and a.TestTypeNo = b.TestTypeNo and a.SampleNo = "
         "b.SampleNo\n"
         "   where a.SerialNo = " +
         s + "\n" + check +
         "  delete RequestMicro from RequestForm a join RequestMicro b on a.ReceiveDate = "
         "b.ReceiveDate and\n"
         "         a.SectionNo = b.SectionNo and a.TestTypeNo = b.TestTypeNo and a.SampleNo = "
         "b.SampleNo\n"
         "   where a.SerialNo = " +
         s + "\n" + check + "  delete RequestForm where SerialNo = " + s + "\n" + check +
         "  delete DispenseEquipResult from DispenseItemResult a join DispenseEquipResult b on "
         "a.TempOrder = b.TempOrder\n"
         "   where a.SerialNo = " +
         s + "\n" + check + "  delete DispenseItemResult where SerialNo = " + s + "\n" + check +
         "  update NRequestItem set ItemDispenseFlag=3,receiveflag=0 where SerialNo = " + s + "\n" +
         check +
         "  update NrequestForm set signflag = 1,DispenseFlag=3,receiveflag=0 where SerialNo = " +
         s + "\n" + check +
         "  commit tran aa\n"
         "  label:\n"
         "end";
}

std::int32_t CancelDispense(const std::string& serialNo) {
  const std::string literal = QuotedSql(serialNo);
  DataSet report("ReportForm");
  OpenQuery(report, "select * from ReportForm where SerialNo =" + literal);
  if (report.Active() && !report.IsEmpty()) {
    ShowInfoBox("该样本已检验完毕，不能取消分发！", kInfoOperation);
    return kCancelReported;
  }
  WindowRequest request;
  request.kind = WindowKind::DispenseCancel;
  // Passed without quotes, because the dialog quotes the barcode for its own queries.
  request.serialNo = serialNo;
  const std::optional<int> result = OpenModalWindow(request);
  if (!result) {
    // Without the dialog nobody confirmed: the cancel stops as after Cancel.
    AppendRunLog(std::string(dispense_internal::kWindowMissing) + TfrmDispenseCancel::kCaption);
    return kCancelDeclined;
  }
  if (*result != kButtonOk) return kCancelDeclined;
  return ExecSql(CancelBatchSql(literal)) ? kCancelDone : kCancelFailed;
}

}  // namespace lis

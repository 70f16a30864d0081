#pragma once
// The sample-number dialog ("样本号修改") of the result window: it shows the
// dispense result of one item of a barcode on one target and the laboratory
// results of that item, and changes the target's sample number of the
// barcode, once no other sample of the target's section holds the new number
// on the dispense day. After the change the barcode is written into the
// laboratory again, under the new number.
//
// The result window asks for it through the window route (WindowKind::
// SetSampleNo, installed by InstallEngineWindows); a toolkit draws it over its
// view (SetSampleNoView).

#include <cstdint>
#include <string>

#include "platform/WindowViews.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetViews.h"

namespace lis {

class Tfrmsetsampleno : public SetSampleNoView {
 public:
  static constexpr const char* kCaption = "样本号修改";
  static constexpr const char* kTakenMessage = "样本号已经分配，请重新分配！";
  // Before the database's reason, in the error box of a change that failed.
  static constexpr const char* kChangeFailedMessage = "样本号修改失败，未写入小组：";

  // `serialNo` the barcode (not quoted); `itemNo` the item focused in the
  // result window; `equipName` the target as the result window names it
  // ("手工-" and the section for a manual bench); `equipNo` the target
  // number; `dispenseTime` the result's DispenseTime as text, date first
  // ("yyyy-mm-dd ..."). Gives the laboratory results their fields.
  Tfrmsetsampleno(std::string serialNo, std::int64_t itemNo, std::string equipName,
                  std::int64_t equipNo, std::string dispenseTime);

  std::string Caption() const override { return kCaption; }

  // Loads the dispense result (its sample number is the old number the edit
  // shows) and the laboratory results. A query that fails leaves its grid
  // empty (run log).
  void FormShow() override;
  GridModel& DispenseItemGrid() override { return dbgDispenseItem; }
  GridModel& ReqstResultGrid() override { return DBGrid1; }
  std::string OldSampleNo() const override { return oldSampleNo_; }

  // Takes `newSampleNo` as typed (not trimmed; empty allowed). Refused with
  // kTakenMessage when the target's section (or, for a manual bench, the
  // bench itself) already holds it on the dispense day — the sample's own
  // current number included. Otherwise changes, in one transaction, the item
  // rows of the barcode on the target that carry the old number and the
  // result row's SampleNo. When that transaction fails (rolled back) an
  // error box gives the reason and the dialog stays open with nothing
  // written; after it succeeded the barcode is written into the laboratory
  // (every item, force on) and the dialog closes with OK.
  bool btnOKClick(const std::string& newSampleNo) override;

  // Nobody there types a new number: loads what the dialog shows and ends
  // with Cancel, changing nothing.
  int RunUnattended() override;

  const std::string& NewSampleNo() const { return newSampleNo_; }

  DataSet adqDispenseResult{"adqDispenseResult"};
  DataSet adqReqstResult{"adqReqstResult"};
  DataSetGrid dbgDispenseItem;  // left, "分发项目"
  DataSetGrid DBGrid1;          // right, "小组结果信息"

 private:
  std::string serialNo_;
  std::int64_t itemNo_;
  std::string equipName_;
  std::int64_t equipNo_;
  std::string dispenseTime_;
  std::string oldSampleNo_;
  std::string newSampleNo_;
};

}  // namespace lis

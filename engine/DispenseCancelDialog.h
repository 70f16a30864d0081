#pragma once
// The dispense cancel dialog ("分发取消"): before a dispense is undone it
// shows the specimen, its dispense results and the laboratory results already
// entered, and asks once more. It changes nothing in the database; the cancel
// reads only how it was closed (OK: go on, Cancel: stop).
//
// This class is the dialog's logic and data; the cancel asks for it through
// the window route of platform/Dialogs.h (WindowKind::DispenseCancel), whose
// factory InstallEngineWindows sets. A toolkit draws the window over its view
// (DispenseCancelView): the three grids below and the OK button.

#include <string>

#include "platform/WindowViews.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetViews.h"

namespace lis {

class TfrmDispenseCancel : public DispenseCancelView {
 public:
  static constexpr const char* kCaption = "分发取消";
  static constexpr const char* kConfirmQuestion = "你确定要取消分发该条码的样本吗？";

  // Creates the dialog for `serialNo` (the barcode as given, not quoted) and
  // gives the request dataset its fields (FormCreate). Throws when the fields
  // cannot be read from the database.
  explicit TfrmDispenseCancel(std::string serialNo);

  std::string Caption() const override { return kCaption; }

  void FormCreate();
  // Opens the request row (the node's sample list, this barcode) and then the
  // two result lists. A query that fails leaves its list empty; the lines are
  // in the run log.
  void FormShow() override;
  // Reloads the dispense results and the laboratory results of the barcode.
  void adqBarCodeItemAfterScroll();
  // Asks the question (No is the default); true when the answer is Yes and the
  // dialog closes with OK.
  bool btnOKClick() override;

  // Without a screen: shows nothing, loads the lists and goes through OK.
  int RunUnattended() override;

  const std::string& SerialNo() const { return serialNo_; }

  DataSet adqBarCodeItem{"adqBarCodeItem"};
  DataSet adqDispenseResult{"adqDispenseResult"};
  DataSet adqReqstResult{"adqReqstResult"};

  // The request row (top), the dispense results (middle left) and the
  // laboratory results (middle right).
  DataSetGrid dbgBarCodeItem;
  DataSetGrid DBGrid1;
  DataSetGrid dbgDispenseItem;

  GridModel& BarCodeItemGrid() override { return dbgBarCodeItem; }
  GridModel& DispenseResultGrid() override { return DBGrid1; }
  GridModel& ReqstResultGrid() override { return dbgDispenseItem; }

 private:
  std::string serialNo_;
};

}  // namespace lis

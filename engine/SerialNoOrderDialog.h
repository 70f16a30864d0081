#pragma once
// The ordering-number dialog ("请确认分发起始序号") of the manual dispense
// window: it confirms the ordering number of a barcode's dispense, refusing a
// number that another barcode dispensed in the same second already holds. It
// changes nothing itself; its caller stores the number it hands back.
//
// The manual dispense window asks for it through the window route
// (WindowKind::SerialNoOrder, installed by InstallEngineWindows) and reads
// the answer through WindowRequest::serialNoOrderOut; a toolkit draws it over
// its view (SerialNoOrderView). The edit's digits-only rule is the toolkit's.

#include <string>

#include "platform/WindowViews.h"
#include "platform/dataset/DataSet.h"

namespace lis {

class TfrmSerialNoOrder : public SerialNoOrderView {
 public:
  static constexpr const char* kCaption = "请确认分发起始序号";
  static constexpr const char* kFormName = "frmSerialNoOrder";
  static constexpr const char* kEmptyMessage = "序号不能为空";
  static constexpr const char* kTakenMessage = "指定的序号已经存在,请从新指定";
  // For a text with other characters than digits, which the edit never lets through.
  static constexpr const char* kDigitsMessage = "序号只能是数字";

  // `serialNo` the barcode (not quoted), `serialNoOrder` the number handed
  // in. When `answer` is given it holds the dialog's ordering number at
  // every moment (from now on, and after the dialog is gone): what the
  // caller reads however the dialog was closed.
  TfrmSerialNoOrder(std::string serialNo, std::string serialNoOrder, std::string* answer = nullptr);

  std::string Caption() const override { return kCaption; }
  std::string FormName() const override { return kFormName; }
  std::string SerialNoOrder() const override { return serialNoOrder_; }
  // The number becomes the trimmed text, or "1" when that is empty.
  void edtSerialNoOrderChange(const std::string& text) override;
  // Refuses an empty text (kEmptyMessage) and, for a barcode with dispense
  // results, a number held by another barcode whose results carry the same
  // dispense time to the second (kTakenMessage); a number that is not made
  // of digits is refused too (kDigitsMessage). A barcode without results
  // closes at once.
  // When accepted the number is the trimmed text.
  bool btnQueDingClick(const std::string& text) override;

  // Nobody there types: goes through "确定" with the number handed in; when
  // that is refused the dialog ends with Cancel and the number stays the one
  // handed in, so the caller stores what was there before.
  int RunUnattended() override;

  DataSet ADODataSet{"ADODataSet"};

 private:
  void SetSerialNoOrder(std::string order);

  std::string serialNo_;
  std::string serialNoOrder_;
  std::string* answer_;
};

}  // namespace lis

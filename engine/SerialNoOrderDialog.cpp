#include "engine/SerialNoOrderDialog.h"

#include <exception>
#include <optional>

#include "common/InfoBox.h"
#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "dataobj/SqlBuilder.h"
#include "platform/DateTime.h"

namespace lis {
namespace {

constexpr const char* kDispenseTime =
    "Select DispenseTime from DispenseItemResult a inner join DispenseEquipResult b on "
    "a.tempOrder=b.tempOrder where a.SerialNo=";

constexpr const char* kSecond = "yyyy-mm-dd hh:nn:ss";

bool AllDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

// The dispense time of the barcode's first result, cut to the second;
// nullopt when it has none (or the query failed: run log).
std::optional<DateTime> FirstDispenseTime(DataSet& dataSet, const std::string& serial) {
  if (!OpenDataSet(dataSet, kDispenseTime + serial, false) || dataSet.IsEmpty()) return {};
  const Field& first = dataSet.Fields(0);
  if (first.IsNull()) return {};
  return DateTime::Parse(first.AsDateTime().Format(kSecond));
}

// The ordering numbers `order` of other barcodes whose results were
// dispensed within the second that starts at `second`. Stored times carry
// milliseconds, so the second is a range, not one value. The number is
// compared as text: the column also holds sample numbers such as
// "A202403050001", which a comparison with a number would have the server
// convert, failing the whole query.
std::string TakenSql(const std::string& serial, const DateTime& second, const std::string& order) {
  return "select a.SerialOrder from DispenseItemResult a inner join DispenseEquipResult b on "
         "a.tempOrder=b.tempOrder where a.SerialNo<>" +
         serial + " and b.DispenseTime>=" + QuotedSql(second.Format(kSecond)) +
         " and b.DispenseTime<" + QuotedSql(second.AddMilliseconds(1000).Format(kSecond)) +
         " and a.SerialOrder=" + QuotedSql(order);
}

}  // namespace

TfrmSerialNoOrder::TfrmSerialNoOrder(std::string serialNo, std::string serialNoOrder,
                                     std::string* answer)
    : serialNo_(std::move(serialNo)), answer_(answer) {
  SetSerialNoOrder(std::move(serialNoOrder));
}

void TfrmSerialNoOrder::SetSerialNoOrder(std::string order) {
  serialNoOrder_ = std::move(order);
  if (answer_) *answer_ = serialNoOrder_;
}

void TfrmSerialNoOrder::edtSerialNoOrderChange(const std::string& text) {
  try {
    const std::string trimmed = sqllib::Trim(text);
    SetSerialNoOrder(trimmed.empty() ? "1" : trimmed);
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

bool TfrmSerialNoOrder::btnQueDingClick(const std::string& text) {
  try {
    const std::string trimmed = sqllib::Trim(text);
    if (trimmed.empty()) {
      ShowInfoBox(kEmptyMessage, kInfoHint);
      return false;
    }
    if (!AllDigits(trimmed)) {
      ShowInfoBox(kDigitsMessage, kInfoHint);
      return false;
    }
    const std::string serial = QuotedSql(serialNo_);
    const std::optional<DateTime> second = FirstDispenseTime(ADODataSet, serial);
    if (!second) return true;  // no result yet: nothing to collide with
    DataSet taken("SerialNoOrderTaken");
    if (OpenDataSet(taken, TakenSql(serial, *second, trimmed), false) && !taken.IsEmpty()) {
      ShowInfoBox(kTakenMessage, kInfoHint);
      return false;
    }
    SetSerialNoOrder(trimmed);
    return true;
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
    return false;
  }
}

int TfrmSerialNoOrder::RunUnattended() {
  return btnQueDingClick(serialNoOrder_) ? kButtonOk : kButtonCancel;
}

}  // namespace lis

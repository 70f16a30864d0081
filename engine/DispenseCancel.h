#pragma once
// Cancelling the dispense of one specimen while the laboratory has not
// reported it.

#include <cstdint>
#include <string>

#include "engine/EngineWindows.h"

namespace lis {

inline constexpr std::int32_t kCancelDone = 0;
inline constexpr std::int32_t kCancelReported = 1;
inline constexpr std::int32_t kCancelDeclined = 2;
inline constexpr std::int32_t kCancelFailed = -1;

// Undoes the dispense of `serialNo` (the barcode as given, not quoted): shows
// the cancel dialog (the window route's WindowKind::DispenseCancel; without a
// factory for it a run-log line, then as after Cancel) and, when confirmed, removes the specimen's
// laboratory request rows and dispense results and sets the request back to signed in, dispense
// cancelled, not received — all in one transaction. Returns kCancelReported (with a message) for a
// specimen the laboratory has reported, kCancelDeclined when the dialog ends with Cancel,
// kCancelFailed when the batch failed (everything rolled back), else kCancelDone.
std::int32_t CancelDispense(const std::string& serialNo);

// The cancel batch for a barcode literal (quotes included).
std::string CancelBatchSql(const std::string& serialLiteral);

}  // namespace lis

#pragma once
// Instrument sample numbers: the rules that make them, the receive date a
// dispense is attributed to, and the result rows that record an item as
// dispensed to a target.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/DateTime.h"

namespace lis {

// Records item `itemNo` of `serialNo` (plain texts, not literals) as
// dispensed to target `equipNo`: reuses the specimen's result row of that
// target (within the run's batch when ParaReuseInBatch is "1") or makes a new
// one with a new sample number, in at most four attempts; then inserts the
// DispenseItemResult row, sets ItemDispenseFlag 1 and writes EquipNo and
// sampleno into the item's work row (IfDispense stays 0).
// Without an undispensed work row for the item it does nothing and returns
// true. Each attempt takes its own TempOrder, committed before the attempt
// numbers, so that a failed attempt does not undo it (nor the day-run
// counter); an attempt whose number's laboratory key (CombinationField) is
// taken makes the next one number past the numbers held there. Returns false,
// with RunStopped set, when the fourth attempt failed or the target is an
// instrument that Equipment does not know (both after the message
// "样本分发失败或计算样本号错误！"), when the rule's range has no number left
// (after a message naming the rule and its range), or when the target's
// receive-date window is no valid date-time (after a run-log line); rows
// written before stay, and no result row gets an empty number. A non-integer itemNo or equipNo is
// refused with a run-log line and returns true without writing anything.
bool InsertDispenseResult(const std::string& serialNo, const std::string& itemNo,
                          const std::string& equipNo);

// The next value of counter 2 of P_GetMaxFormNo; 0 when the call failed.
std::int64_t NextTempOrder();

// SampleNoRule of the target within the dispense type; empty when there is
// no row (or the query failed).
std::string GetSampleNoRule(const std::string& dispenseTypeNo, std::int64_t equipNo);

// The date-time to which a dispense at `t` to the target is attributed: `t`
// itself unless `t` lies within the target's shift window, then the shifted
// receive date and time. Returns `t` when the target has no DispenseEquip
// row. Returns nothing when the window (or, inside it, the shifted receive
// time) does not form valid date-times; a run-log line says which.
std::optional<DateTime> ReceiveDateFor(const std::string& dispenseTypeNo, std::int64_t equipNo,
                                       DateTime t);

// A sample-number rule split into its parts.
struct TSampleNoRule {
  std::string prefix;         // before the first "["
  std::string dateFormat;     // between "[" and "]", "%" still in it
  bool dateInNumber = false;  // "{Y}" or "{y}"
  std::string period;         // between "<" and ">", validated; "dy" when absent
  std::string low;            // low bound as written (its length is the minimum width)
  std::string high;           // high bound as written
};

// Splits `rule`. An empty rule has no prefix, no date text, period "dy" and
// the range 1 to 9223372036854775807. A period that is no date-part name of
// the database becomes "dy"; a range that is missing or whose bounds are not
// whole numbers becomes that same full range; each such replacement writes a
// run-log line (only when `log` is true).
TSampleNoRule ParseSampleNoRule(const std::string& rule, bool log = true);

// `text` as the inside of a LIKE pattern that matches only itself, for
// `like '…%' escape '!'`: quotes doubled, and "%", "_", "[" and the escape
// character "!" each preceded by "!".
std::string LikeLiteral(const std::string& text);
inline constexpr const char* kLikeEscape = "!";

// Makes the next sample number of target `equipNo` by `rule` for the receive
// date `receiveDate` ("yyyy-MM-dd"): `sectionNo` receives the target's
// section, `sampleNo` the number (number prefix + running number). May
// advance the target's day-run counter. Returns false, with sampleNo empty,
// when the target is an instrument that Equipment does not know (after the
// run-log line "未找到检验仪器") or when the rule's range has no number left
// after the highest one used (after a run-log line naming the rule and its
// range): a number is never made beyond the high bound.
bool ComputeSampleNo(std::int64_t equipNo, const std::string& rule, const std::string& receiveDate,
                     std::int64_t& sectionNo, std::string& sampleNo);

}  // namespace lis

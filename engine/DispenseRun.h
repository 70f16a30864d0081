#pragma once
// The dispensing engine: the dispense run of a signed-in specimen, the six
// selection modes that choose an instrument (or a section's manual bench) for
// every ordered item, and the instrument sample numbers with their result rows.
//
// All operations run on the host's thread, one after another, on the shared
// connection of the query helpers (common/QueryHelpers.h) and the node's
// dispense type of the data module (startup/DataModule.h). They share one
// process-wide work state (TDispenseWorkState), created at library load by
// CreateDispenseWorkState and freed at unload by FreeDispenseWorkState; a run
// and the dispensing windows use it in turn, never at the same time.
//
// Barcode arguments are SQL string literals ('1001', inner quotes doubled);
// a barcode list is such literals separated by commas. Database failures are
// logged by the query helpers and turned into the results stated below;
// nothing here lets an exception reach the host through DispenseSamples.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/dataset/DataSet.h"

namespace lis {

// ---------------------------------------------------------------------------
// Statuses of DispenseSamples

inline constexpr std::int32_t kDispenseDone = 0;       // the run went through all its steps
inline constexpr std::int32_t kDispenseNoRequest = 1;  // no NRequestForm row (or its query failed)
inline constexpr std::int32_t kDispenseReceived = 2;   // ReceiveFlag 1
inline constexpr std::int32_t kDispenseComplete = 3;   // DispenseFlag 1
inline constexpr std::int32_t kDispenseNotSigned = 4;  // SignFlag not 1
inline constexpr std::int32_t kDispenseRefused = 5;    // SignFlag 2
inline constexpr std::int32_t kDispenseNothing = -1;   // nothing dispensable, or the run stopped

// ---------------------------------------------------------------------------
// Settings read by the run

// Nurse.ini (IniFileName), section "LocalConfig".
inline constexpr const char* kIniSectionLocalConfig = "LocalConfig";
// "1" (default): tell staff when a specimen has no item this node can dispense.
inline constexpr const char* kIniKeyNoItemPrompt = "未设置分发项目时分发提示";
// "1" (default): append each run's trace lines to the dispense trace log.
inline constexpr const char* kIniKeyDispenseTraceLog = "DispenseTraceLog";
// The dispense trace log beside the run log: <folder of the run log> +
// <start day> + "." + node + this suffix.
inline constexpr const char* kDispenseTraceLogSuffix = ".DispenseTrace.log";

// At the start of a run, DispenseTraceList is cut back to its newest
// kDispenseTraceKeptLines lines, so that a reception desk that runs for weeks
// without opening the result window keeps a bounded list.
inline constexpr std::size_t kDispenseTraceKeptLines = 5'000;

// ---------------------------------------------------------------------------
// Work state

struct TDispenseWorkState {
  // One row per requested item of the run (fields in this order):
  // DispenseTypeNo, SerialOrder, ItemNo, SerialNo, sampleno, InceptTime,
  // SamplingGroup, SampleType, SickType, TestType, EquipNo, IfDispense,
  // DispenseBatch. Detached, in memory only.
  DataSet ItemWorkTable{"ItemWorkTable"};
  // The instruments that may take each item of the run, in the order item,
  // DispOrder (NULL first), DispenseOrder; fields as the candidate query
  // returns them. Detached after loading.
  DataSet CandidateWorkTable{"CandidateWorkTable"};
  // Instruments chosen in this run by the rule and single-candidate modes
  // (texts, unsorted, duplicates allowed).
  std::vector<std::string> DispatchedEquipList;
  // Timing lines of the runs; only the result window empties it.
  std::vector<std::string> DispenseTraceList;
  // The time of the current dispense, "yyyy-mm-dd hh:nn:ss.zzz".
  std::string CurrentDispenseTime;
  // The run's item query (contains the barcode list and the batch).
  std::string ItemQueryText;
  // The run's dispense batch: "yyyymmddhhmmss" + a number from 100 to 998.
  std::string DispenseBatch;
  // Where the elapsed times of the trace are measured from.
  DateTime TraceMark;
  // Set by InsertDispenseResult when a sample number could not be stored
  // (four failed attempts, or a receive-date window that is no date-time):
  // the run stops at the next check. Cleared at the start of every run.
  bool RunStopped = false;
};

// Creates the work state: both tables with their first fields, both lists
// empty. A second call replaces it by a fresh one.
void CreateDispenseWorkState();
// Frees the work state; nothing when there is none.
void FreeDispenseWorkState();
bool DispenseWorkStateExists();
// The work state. Throws std::logic_error when it has not been created.
TDispenseWorkState& DispenseWorkState();

// ---------------------------------------------------------------------------
// The dispense run

// Dispenses the specimen `quotedSerialList` (one barcode as an SQL string
// literal, as the export makes it) and returns one of the statuses above.
// Statuses 1 to 5 change nothing in the database and leave the work tables
// as the previous run left them. -1 also when the argument is not a list of
// string literals, when the library is not started or the work state is
// missing, and when anything fails unexpectedly (with a run-log line). At the
// end of every run its trace lines go to the dispense trace log (see above).
std::int32_t DispenseSamples(const std::string& quotedSerialList);

// Empties both work tables, whatever filter is set, and switches their
// filters off with empty texts (with the two run-log lines around it).
void ClearDispenseTemp();

// Makes a new dispense batch, builds ItemQueryText for `barcodes` and
// appends its rows to ItemWorkTable. Returns false when the query failed
// (logged; nothing appended).
bool LoadDispenseItems(const std::string& barcodes);

// Replaces CandidateWorkTable (rows and fields) by the candidates of the
// items of ItemQueryText. Returns false when the query failed (the table is
// then closed and counts as empty).
bool LoadDispenseCandidates();

// Recomputes NRequestForm.DispenseFlag of `barcodes` from all their ordered
// items: 1 all dispensed, 2 some, 0 none. A barcode without items keeps its
// flag. A failure is logged and ignored.
void UpdateDispenseFlags(const std::string& barcodes);

// When ParaShowEquipSampleNo is "1", opens the set-instrument-sample-number
// window over the results of `barcodes`; otherwise does nothing.
void ShowSetEquipSampleNo(const std::string& barcodes);

// The names of the dispense types under which any item of `barcode` is
// configured, joined by "、"; "没有" when there is none (also when the query
// fails).
std::string DispenseNamesText(const std::string& barcode);

// Called at the end of a run with the run's barcode list and force off.
// Whoever provides the laboratory write sets it; unset, the run skips it.
using WriteDispenseToLabHook = std::function<void(const std::string& barcodes, bool force)>;
void SetWriteDispenseToLabHook(WriteDispenseToLabHook hook);

// The windows a run opens, made by whoever provides their logic and shown
// through CurrentDialogs().ShowModalWindow. Unset, the run writes a run-log
// line instead and goes on as after Cancel (nothing placed or changed).
inline constexpr const char* kHandDispenseCaption = "手工分发项目";
inline constexpr const char* kSetEquipSampleNoCaption = "设置仪器样本号";
// The manual dispense window; `adjustMode` false in a run, `barcodeText` the
// run's barcode list.
using HandDispenseWindowFactory = std::function<std::unique_ptr<ModalWindowLogic>(
    bool adjustMode, const std::string& barcodeText)>;
void SetHandDispenseWindowFactory(HandDispenseWindowFactory factory);
// The set-instrument-sample-number window over the rows of `listSql`, with
// the item list `itemList` (empty in a run).
using SetEquipSampleNoWindowFactory = std::function<std::unique_ptr<ModalWindowLogic>(
    const std::string& itemList, const std::string& listSql)>;
void SetSetEquipSampleNoWindowFactory(SetEquipSampleNoWindowFactory factory);

// The list statement of the set-instrument-sample-number window for `barcodes`.
std::string SetEquipSampleNoListSql(const std::string& barcodes);

// ---------------------------------------------------------------------------
// Selection modes, in the order of a run. Each returns false when a
// numbering failure stopped the run (TDispenseWorkState::RunStopped), true
// otherwise. Every dispensed item adds one trace line.

// Sets IfDispense to 1 on every ItemWorkTable row with an EquipNo (filter
// switched off first).
void MarkDispensedItems();
// Mode 1: the item rules of DispenseItem that match the specimen, in
// DispenseOrder; every matching rule is applied.
bool DispenseByItemRules();
// Mode 2: an item with exactly one candidate goes to it.
bool DispenseSingleCandidate();
// Mode 3: an item goes to its first candidate already chosen in this run.
bool DispenseFollow();
// Mode 4: an item goes to its first ranked candidate (with a DispOrder).
bool DispenseByItemOrder();
// Mode 5: an item goes to its first candidate.
bool DispenseByEquipOrder();
// Mode 6: asks staff to place what is left and opens the manual dispense
// window in run mode for `barcodes` on Yes. Leaves ItemWorkTable filtered to
// its undispensed rows.
bool PromptManualDispense(const std::string& barcodes);

// ---------------------------------------------------------------------------
// Instrument sample numbers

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

// ---------------------------------------------------------------------------
// Trace

// Appends `label` to DispenseTraceList after the local time "hh:nn:ss.zzz"
// (or `timeFormat`); with `elapsed`, followed by the time since the trace
// mark as "hh:nn:ss.zzz". The mark then moves to now.
void AddDispenseTrace(const std::string& label, bool elapsed,
                      const char* timeFormat = "hh:nn:ss.zzz");

}  // namespace lis

#pragma once
// The dispense run of a signed-in specimen: it loads the specimen's items and
// their candidate targets into the work state (engine/WorkState.h), places
// them with the selection modes (engine/DispenseModes.h), numbers them
// (engine/SampleNumbering.h), and hands the result to the laboratory write.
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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Dialogs.h"
#include "startup/SettingsState.h"

namespace lis {

// Statuses of DispenseSamples

inline constexpr std::int32_t kDispenseDone = 0;       // the run went through all its steps
inline constexpr std::int32_t kDispenseNoRequest = 1;  // no NRequestForm row (or its query failed)
inline constexpr std::int32_t kDispenseReceived = 2;   // ReceiveFlag 1
inline constexpr std::int32_t kDispenseComplete = 3;   // DispenseFlag 1
inline constexpr std::int32_t kDispenseNotSigned = 4;  // SignFlag not 1
inline constexpr std::int32_t kDispenseRefused = 5;    // SignFlag 2
inline constexpr std::int32_t kDispenseNothing = -1;   // nothing dispensable, or the run stopped

// Settings read by the run

// Nurse.ini (IniFileName), section kIniSectionLocalConfig.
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

// The run and its steps

// Dispenses the specimen `quotedSerialList` (one barcode as an SQL string
// literal, as the export makes it) and returns one of the statuses above.
// Statuses 1 to 5 change nothing in the database and leave the work tables
// as the previous run left them. -1 also when the argument is not a list of
// string literals, when the library is not started or the work state is
// missing, and when anything fails unexpectedly (with a run-log line). At the
// end of every run its trace lines go to the dispense trace log (see above).
std::int32_t DispenseSamples(const std::string& quotedSerialList);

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
// Returns the hook it replaces.
using WriteDispenseToLabHook = std::function<void(const std::string& barcodes, bool force)>;
WriteDispenseToLabHook SetWriteDispenseToLabHook(WriteDispenseToLabHook hook);

// The windows a run opens go through the window route of platform/Dialogs.h:
// the manual dispense window (WindowKind::HandDispense, adjustMode false,
// barcodes the run's barcode list) and the set-instrument-sample-number window
// (WindowKind::SetEquipSampleNo over the rows of listSql, itemList empty).
// When no factory is installed for one, the run writes a run-log line instead
// and goes on as after Cancel (nothing placed or changed).
inline constexpr const char* kHandDispenseCaption = "手工分发项目";
inline constexpr const char* kSetEquipSampleNoCaption = "设置仪器样本号";

// The list statement of the set-instrument-sample-number window for `barcodes`.
std::string SetEquipSampleNoListSql(const std::string& barcodes);

}  // namespace lis

#pragma once
// A dry run: the dispense of one specimen exactly as SampleDispense does it
// (the same start-up steps, the same run, the same statements, at a given
// time), explained item by item, and then undone.
//
// Everything the run writes goes into one database transaction on the
// library's connection that is rolled back at the end, so the database is
// left as it was, counters (TempOrder, the day-run counters) included. The
// working folder is left as it was too: no folder is made, no old log file
// deleted, no log line written (see SetReadOnlyStart). Nobody waits inside
// the transaction: no message box is shown and no window opens; the
// explanation says what would have been asked, and each question is answered
// as a reception line without a screen answers it, except that the question
// to place leftover items by hand is answered No. The laboratory write at the
// end of a run is not made (it would save into the laboratory's tables and
// write its own log); the explanation lists the groups it would write.
//
// A dry run starts and stops a library of its own in the calling process: it
// must not run while that process has the library started.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace lis {

// A request made up for the dry run: inserted (inside the transaction) under
// `serialNo` as a signed-in request with the given items. Texts name rows by
// their number or their name: items by ItemNo, CName, EName or ShortName of
// TestItem; sick type by SickTypeNo or CName of SickType; test type by
// TestTypeNo or TestTypeDesc of TestType; sample type by SampleTypeNo or CName
// of SampleType; sampling group by SamplingGroupNo or SamplingGroupName of
// SamplingGroup. Empty texts leave the column NULL.
struct DryRunInlineRequest {
  std::vector<std::string> items;
  std::string sickType;
  std::string testType;
  std::string sampleType;
  std::string samplingGroup;
  std::optional<DateTime> signInTime;  // InceptTime; NULL when absent
};

struct DryRunRequest {
  std::string serialNo;  // the barcode (plain text, not a literal)
  // Set: the request is made up; `serialNo` must then not exist yet.
  std::optional<DryRunInlineRequest> inlineRequest;
  // The clock of the run (DateTime::Now() and the server's time); absent: now.
  // Afterwards the real clock is back, unless the caller had set one (a
  // test), which then stays set (to `at` when it was given).
  std::optional<DateTime> at;
  // Texts to look up for the caller, by number or name as above: items, and
  // targets (an EquipNo, the CName or ShortName of an instrument, or "手工-"
  // followed by a section's CName for its manual bench).
  std::vector<std::string> itemsToResolve;
  std::vector<std::string> targetsToResolve;
};

// A target that could have taken an item and why it did not.
struct DryRunOther {
  std::string equipNo;
  std::string target;  // its name
  std::string reason;
};

// One ordered item of the run and what became of it.
struct DryRunItem {
  std::string itemNo;
  std::string itemName;
  std::string equipNo;  // empty: not placed
  std::string target;   // the target's name
  std::string mode;     // the mode and rule that chose the target
  std::string sampleNo;
  std::string numbering;  // how the sample number was made or found
  // Targets the item went to as well (two item rules that both matched).
  std::vector<std::string> alsoPlaced;
  std::vector<DryRunOther> others;
};

struct DryRunResult {
  // False: the dry run could not start or failed; `error` says why and
  // nothing else is filled.
  bool ran = false;
  std::string error;
  // Index into DryRunInlineRequest::items of the item `error` is about; -1 none.
  int badItem = -1;
  std::string at;            // the run's clock, "yyyy-mm-dd hh:nn:ss"
  std::string node;          // the node name
  std::string dispenseType;  // DispenseTypeNo and its name
  std::int32_t status = 0;   // what SampleDispense would return
  std::string statusMeaning;
  std::vector<DryRunItem> items;  // in the order of the item work table
  // The numbers of itemsToResolve and targetsToResolve, in their order; empty
  // where a text names nothing.
  std::vector<std::string> resolvedItems;
  std::vector<std::string> resolvedTargets;
  // What would have been asked or shown, what the run would have opened or
  // written outside the database; in the order it happened.
  std::vector<std::string> notes;
};

// Runs `request` as a dry run on the working folder and node the environment
// names (LISDISPENSE_APP_PATH, LISDISPENSE_NODE_NAME, as the library reads
// them). Never throws.
DryRunResult DryRunDispense(const DryRunRequest& request);

// The meaning of a status of SampleDispense.
std::string DispenseStatusMeaning(std::int32_t status);

}  // namespace lis

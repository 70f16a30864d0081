#pragma once
// The work state of the dispensing engine: the item and candidate tables and
// the lists that a dispense run and the dispensing windows share, created at
// library load by CreateDispenseWorkState and freed at unload by
// FreeDispenseWorkState; a run and the windows use it in turn, never at the
// same time. Also the run's trace lines.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/dataset/DataSet.h"

namespace lis {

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

// Empties both work tables, whatever filter is set, and switches their
// filters off with empty texts (with the two run-log lines around it).
void ClearDispenseTemp();

// Trace lines

// Appends `label` to DispenseTraceList after the local time "hh:nn:ss.zzz"
// (or `timeFormat`); with `elapsed`, followed by the time since the trace
// mark as "hh:nn:ss.zzz". The mark then moves to now.
void AddDispenseTrace(std::string_view label, bool elapsed,
                      const char* timeFormat = "hh:nn:ss.zzz");
// As AddDispenseTrace with the label made of `parts` in order, written into
// the line without a label of its own.
void AddDispenseTrace(std::initializer_list<std::string_view> parts, bool elapsed);

}  // namespace lis

#pragma once
// Helpers shared by the topic files of the dispensing engine; not part of its
// public interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DispenseRun.h"
#include "platform/dataset/DataSet.h"
#include "platform/db/Transaction.h"

namespace lis::dispense_internal {

// Appends `text` to the run log, forced.
void RunLogLine(const std::string& text);

// The node's dispense type as it goes into SQL and filters ("-1" when the
// library is not started).
std::string TypeNo();

// The workstation's local time "yyyy-mm-dd hh:nn:ss.zzz".
std::string LocalNowText();

// The time-window condition of configuration row `config` against the item
// row `a`, with `now` standing in for a missing incept time.
std::string TimeWindowCondition(std::string_view config, const std::string& now);
// The four name filters (sick type, test type, sampling group, sample type)
// of configuration row `config` against the item row `a`, joined by "and".
std::string NameFilterConditions(std::string_view config);

// A transaction on the shared connection that joins the one the connection
// holds already: Begin begins one only when there is a connection without a
// transaction; when beginning fails, the work goes on without one (after the
// run-log line `beginFailed` + the reason). Rolls back unless committed.
class JoiningTransaction {
 public:
  JoiningTransaction(const char* beginFailed, const char* commitFailed)
      : beginFailed_(beginFailed), commitFailed_(commitFailed) {}

  void Begin();
  // Commits what this one began (nothing when it joined or runs without one)
  // and is done afterwards. False, after the run-log line `commitFailed` + the
  // reason, when the commit failed, which undid its work.
  bool Commit();

 private:
  const char* beginFailed_;
  const char* commitFailed_;
  std::optional<db::Transaction> transaction_;  // empty: joined, or none
};

// The run-log line, before the window's caption, of a window that no factory makes.
inline constexpr const char* kWindowMissing = "窗口不可用，按取消处理：";

// The dispense target list (instruments and manual benches) as a sub-query.
extern const char* const kTargetListSql;

// Commits the transaction that the current dispense run holds over its
// automatic part (placement, numbering, result rows, flag update), when the
// run began one; afterwards the run goes on without one. Called before
// anything that waits for a person (a message box, a window), so that no
// transaction is held while it waits. False (after a run-log line) when the
// commit failed, which undid what the run had written: the run must stop.
// Outside a run, or when the run joined a transaction of its caller, does
// nothing and returns true.
bool CommitRunTransaction();

// A field of the current row as text; empty when the field is missing or null.
std::string FieldText(const DataSet& dataSet, std::string_view field);

// A whole number written in `text` (blanks around allowed).
bool ParseWhole(std::string_view text, std::int64_t& out);

// True when `text` is one or more SQL string literals separated by commas
// (blanks allowed around each), and nothing else.
bool IsStringLiteralList(std::string_view text);

}  // namespace lis::dispense_internal

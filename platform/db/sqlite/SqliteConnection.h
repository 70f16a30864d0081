#pragma once
// The embedded backend of Connection: an SQLite database file that runs the
// T-SQL the library sends with SQL Server's meaning (platform/db/tsql).
//
// Several processes may share one file: the connection uses WAL journaling,
// waits up to the busy time-out for a lock, and begins every write
// transaction with BEGIN IMMEDIATE so that two writers never deadlock on a
// lock upgrade.
//
// Parses, translations and prepared statements are kept per connection and
// belong to one schema: when another process changes the schema, SQLite
// notices it as a kept statement runs again, before any of it has run, and
// the connection then drops what it kept and translates the statement anew.
//
// The backend adds, per connection, the SQL functions the translated
// statements call (tsql_*), the functions dbo.GetBarCodeItemList and
// dbo.F_GetBarCodeState and the procedure P_GetMaxFormNo. None of them is
// needed to read or write the file with the plain sqlite3 tool.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Connection.h"

struct sqlite3;

namespace lis::db {

struct SqliteOptions {
  // Create the database file when it does not exist (the demo tools do);
  // otherwise opening a missing file is an error. Opening never creates tables.
  bool create = false;
  // How long a statement waits for another process's lock before it fails
  // with a lock time-out (1222).
  int busyTimeoutMs = 10'000;
  // Page cache of the connection. SQLite's own default (2 MiB) makes the
  // number searches over a large history read the same pages again and again.
  int cacheSizeKiB = 64 * 1024;
};

// Where the time of Execute went, for the benchmarks: `engineNs` is spent
// inside SQLite (prepare and step), the rest of `totalNs` in the T-SQL layer.
// `parses` counts the batches parsed (a text whose shape had no parse that
// fits it), `translations` the statements translated (none kept fits the
// text's literals) and `prepares` the SQLite statements prepared (a
// translation not prepared before).
struct SqliteStats {
  std::int64_t totalNs = 0;
  std::int64_t engineNs = 0;
  std::int64_t batches = 0;
  std::int64_t parses = 0;
  std::int64_t translations = 0;
  std::int64_t prepares = 0;
};

// A connection to the database file at `path` (":memory:" for a private
// in-memory database); call Open() before use.
std::unique_ptr<Connection> MakeSqliteConnection(std::string path);
std::unique_ptr<Connection> MakeSqliteConnection(std::string path, SqliteOptions options);

// The time statistics of a connection made by MakeSqliteConnection; nullptr
// for any other connection. ResetSqliteStats sets them to zero. The counts
// are always kept; the times only from the first call of either function
// for the connection on, so that a connection nobody measures does not read
// the clock around every statement.
const SqliteStats* SqliteStatsOf(const Connection& connection);
void ResetSqliteStats(Connection& connection);

// Called for every SQLite statement the connection runs for a batch, just
// before it steps: the batch's number (the statements of one Execute share
// it), its T-SQL text, the SQLite text it became and the values bound to ?1,
// ?2, ... (literals of the batch included; the statement of a procedure the
// backend runs, with its arguments, too). For the benchmarks, which replay
// a workload as prepared statements.
using SqliteTrace = std::function<void(std::int64_t number, std::string_view batch,
                                       const std::string& sql, const std::vector<Variant>& values)>;
// Sets (or, with an empty function, removes) the trace of a connection made
// by MakeSqliteConnection; does nothing for any other connection.
void SetSqliteTrace(Connection& connection, SqliteTrace trace);

// The SQLite handle of an open connection made by MakeSqliteConnection
// (nullptr otherwise), for benchmarks that compare the layer with SQLite on
// the same connection. Whatever runs on it must leave no statement or
// transaction open behind the connection's back.
sqlite3* SqliteHandleOf(Connection& connection);

}  // namespace lis::db

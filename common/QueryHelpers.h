#pragma once
// Running queries and commands on the library's one shared connection, with
// one logging discipline: the text of every statement goes to the run log,
// and every database failure becomes one coded run-log line and a false
// result instead of an error that travels up.
//
//   "0001"  a command failed             (ExecSql)
//   "0002"  opening a dataset failed     (OpenDataSet)
//   "0004"  opening a query failed       (OpenQuery), or a transaction failed (ExecSqlBatch)
//   "4200"  a transaction was committed  (ExecSqlBatch)

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "platform/dataset/DataSet.h"
#include "platform/db/Connection.h"

namespace lis {

inline constexpr const char* kLogCodeCommand = "0001";
inline constexpr const char* kLogCodeDataSet = "0002";
inline constexpr const char* kLogCodeQuery = "0004";
inline constexpr const char* kLogCodeCommitted = "4200";
inline constexpr const char* kTransactionCommitted = "事务成功";
inline constexpr const char* kTransactionFailed = "事务错误:";

// The connection the helpers run on (the data module's DbConnection). The data
// module installs it once it is open and removes it (nullptr) before closing
// it; the helpers never open or close it themselves.
void SetSharedConnection(db::Connection* connection);
// Throws db::DbError ("no database connection") when none is installed.
db::Connection& SharedConnection();
bool HasSharedConnection();

// Closes `dataSet` if open, gives it the shared connection when it has none,
// sets `sql` as its command text, logs `sql` and opens it. On failure writes
// "0002" with `sql` + ":" + the message; the dataset stays closed. Whatever
// the outcome, when `keepConnection` is false the dataset is detached (its
// rows stay readable and searchable). Returns whether it opened.
bool OpenDataSet(DataSet& dataSet, const std::string& sql, bool keepConnection);

// The rows of a query, opened as OpenDataSet opens it into a dataset named
// `name` (the same run-log lines, the same failure line, the same result) and
// read as that dataset's fields would read them, without making a field for
// every column or a record for every row: for a caller that reads a few
// values of one row of a wide table, or of a few rows. Fields are found by
// their column names; the row read is the first unless one is given.
class QueryRow {
 public:
  explicit QueryRow(std::string name) : name_(std::move(name)) {}

  // As OpenDataSet(a dataset named `name`, sql, false); the row is then the
  // first of the result. Returns whether it opened.
  bool Open(const std::string& sql);
  // As OpenQuery(a dataset named `name`, sql): the failure line "0004" and
  // the statement logged after the query.
  bool OpenAsQuery(const std::string& sql);
  bool IsEmpty() const { return result_.rows.empty(); }
  std::size_t RowCount() const { return result_.rows.size(); }
  // Whether the result has the field (as FindField).
  bool Has(std::string_view field) const { return result_.ColumnIndex(field) >= 0; }
  // As FieldByName(field).Value() of the dataset: null when there is no row;
  // DataSetError, worded as the dataset's, when there is no such field (every
  // field is missing after a failed Open).
  Variant Value(std::string_view field, std::size_t row = 0) const;
  // The field's value as text: empty when it is null, when there is no row or
  // no such field (as the engine reads a dataset field's text).
  std::string Text(std::string_view field, std::size_t row = 0) const;

 private:
  // The result of `sql` on `connection`, kept; DataSetError when it returns
  // no result set.
  void Fetch(db::Connection& connection, const std::string& sql);
  // The value of the result's `column` in `row` (null when there is no row).
  Variant ValueAt(std::size_t column, std::size_t row) const;

  std::string name_;
  db::ResultSet result_;
};

// As OpenDataSet for a query that stays attached; the failure line "0004"
// comes first and the statement after it (the statement is logged after the
// open in both cases).
bool OpenQuery(DataSet& query, const std::string& sql);

// Executes `sql` as a command without parameters; returned rows are dropped.
// On success logs `sql`; on failure writes "0001" with `sql` + ":" + the
// message (and not the statement on a line of its own). Returns whether it ran.
bool ExecSql(const std::string& sql);
// As ExecSql; on failure `failure` receives the database's message (else it
// is emptied), for callers that show staff why.
bool ExecSql(const std::string& sql, std::string& failure);

// Runs `statements` in order in one transaction. An empty list does nothing
// and returns true. Each statement is logged before it runs. On success
// commits and writes "4200" "事务成功". On the first failure (or a failing
// commit) rolls back, writes "0004" "事务错误:" + the statement + the message
// (no statement when the commit failed), runs nothing more and returns false.
bool ExecSqlBatch(const std::vector<std::string>& statements);

// The database server's date and time ("select getdate() as SysDate", not
// logged). Failures are not caught: db::DbError reaches the caller. While a
// clock is set (DateTime::SetClock: a dry run at a given time, a test) it is
// that clock's time, as getdate() of the embedded engine is.
DateTime GetServerTime();

// Gives `dataSet` persistent data fields after the columns of `tableExpression`
// (a table name, or a parenthesised SELECT with an alias), read with
// "select top 1 * from " + the expression (not logged; a failure reaches the
// caller). The column "SICKTYPE" is left out; the time columns COLLECTTIME,
// OPERTIME, TESTTIME, CHECKTIME, INCEPTTIME and ONLINETIME get the edit mask
// "!90:00;1;_" and, when they hold date-times, the display format "hh:nn".
void CreateDataSetFields(DataSet& dataSet, const std::string& tableExpression);

}  // namespace lis

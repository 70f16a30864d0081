/*
 * Runs SQL on one borrowed connection pointer and turns each std::exception met by the functions
 * returning success into a coded run-log line and false. Dataset functions prepare and open the
 * caller's dataset, QueryRow keeps the raw result set instead, and the command functions execute
 * directly. The connection must be installed first; otherwise SharedConnection throws, which those
 * functions log like a database failure. GetServerTime and CreateDataSetFields let errors through.
 */
#include "common/QueryHelpers.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "common/Logs.h"
#include "platform/Text.h"
#include "platform/db/Transaction.h"

namespace lis {
namespace {

// Stays process-wide: the query helpers are plain functions called from every
// layer above; the data module installs its connection here while it is open.
db::Connection* g_connection = nullptr;

// Closes the dataset and makes sure it has a connection to open on.
void Prepare(DataSet& dataSet) {
  if (dataSet.Active()) dataSet.Close();
  // A dataset that already has a connection keeps it, so its statement may run on another one than
  // the shared one.
  if (!dataSet.Connection()) dataSet.SetConnection(&SharedConnection());
}

// A statement of blanks only, which a dataset refuses to open.
bool IsBlank(const std::string& sql) {
  return std::all_of(sql.begin(), sql.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

void SetSharedConnection(db::Connection* connection) { g_connection = connection; }

db::Connection& SharedConnection() {
  // OpenDataSet, OpenQuery, QueryRow and the command functions call this inside their try blocks,
  // so a missing connection becomes their failure line.
  if (!g_connection) throw db::DbError("no database connection", "08003");
  return *g_connection;
}

bool HasSharedConnection() { return g_connection != nullptr; }

bool OpenDataSet(DataSet& dataSet, const std::string& sql, bool keepConnection) {
  bool opened = false;
  try {
    Prepare(dataSet);
    dataSet.SetCommandText(sql);
    // Logged after Prepare and before Open: a failing query leaves its statement and then the
    // "0002" line, a missing connection only the latter.
    AppendRunLog(sql);
    dataSet.Open();
    opened = true;
  } catch (const std::exception& e) {
    WriteRunLog(kRunLogCategory, kLogCodeDataSet, sql + ":" + e.what());
  }
  // Outside the try, so a failed open detaches too.
  if (!keepConnection) dataSet.Detach();
  return opened;
}

bool QueryRow::Open(const std::string& sql) {
  // Cleared first, so a failed open leaves no rows of an earlier query to be read.
  result_ = {};
  // A real dataset is used here so that the refusal and its log line are the dataset's own.
  if (IsBlank(sql)) {
    DataSet refused(name_);
    return OpenDataSet(refused, sql, false);
  }
  // The steps of OpenDataSet on a new dataset: the connection first, then the
  // statement logged, then the query, which must return a result set.
  try {
    db::Connection& connection = SharedConnection();
    AppendRunLog(sql);
    Fetch(connection, sql);
    return true;
  } catch (const std::exception& e) {
    WriteRunLog(kRunLogCategory, kLogCodeDataSet, sql + ":" + e.what());
    return false;
  }
}

bool QueryRow::OpenAsQuery(const std::string& sql) {
  result_ = {};
  if (IsBlank(sql)) {
    DataSet refused(name_);
    return OpenQuery(refused, sql);
  }
  // The steps of OpenQuery on a new dataset: the connection, the query, which
  // must return a result set, then the statement logged.
  bool opened = false;
  try {
    Fetch(SharedConnection(), sql);
    opened = true;
  } catch (const std::exception& e) {
    WriteRunLog(kRunLogCategory, kLogCodeQuery, sql + ":" + e.what());
  }
  // Reached on both outcomes; after a failure the statement follows the "0004" line.
  AppendRunLog(sql);
  return opened;
}

void QueryRow::Fetch(db::Connection& connection, const std::string& sql) {
  db::ResultSet result = connection.Query(sql);
  // Columns, not rows, are tested: a select that finds nothing still has columns and passes, with
  // RowCount() 0. The throw comes before result_ is set, so it stays empty.
  if (result.columns.empty()) throw DataSetError(NoResultSetMessage(name_, sql));
  result_ = std::move(result);
}

// A missing field throws, but a row past the end gives null; Text returns an empty string for
// both.
Variant QueryRow::Value(std::string_view field, std::size_t row) const {
  const int column = result_.ColumnIndex(field);
  if (column < 0) throw DataSetError(FieldNotFoundMessage(name_, field));
  return ValueAt(static_cast<std::size_t>(column), row);
}

std::string QueryRow::Text(std::string_view field, std::size_t row) const {
  const int column = result_.ColumnIndex(field);
  if (column < 0) return {};
  const Variant v = ValueAt(static_cast<std::size_t>(column), row);
  return v.IsNull() ? std::string() : v.AsText();
}

Variant QueryRow::ValueAt(std::size_t column, std::size_t row) const {
  if (row >= result_.rows.size()) return Variant();
  const std::vector<Variant>& values = result_.rows[row];
  // The raw value is converted by its column's type, and a row shorter than the column list reads
  // as null.
  return column < values.size() ? LoadedFieldValue(values[column], result_.columns[column].type)
                                : Variant();
}

bool OpenQuery(DataSet& query, const std::string& sql) {
  bool opened = false;
  try {
    Prepare(query);
    query.SetCommandText(sql);
    query.Open();
    opened = true;
  } catch (const std::exception& e) {
    WriteRunLog(kRunLogCategory, kLogCodeQuery, sql + ":" + e.what());
  }
  AppendRunLog(sql);
  return opened;
}

bool ExecSql(const std::string& sql) {
  std::string failure;
  return ExecSql(sql, failure);
}

bool ExecSql(const std::string& sql, std::string& failure) {
  failure.clear();
  try {
    SharedConnection().Execute(sql);
  } catch (const std::exception& e) {
    failure = e.what();
    WriteRunLog(kRunLogCategory, kLogCodeCommand, sql + ":" + failure);
    return false;
  }
  // Reached only on success; a failed command is logged once, inside its "0001" line.
  AppendRunLog(sql);
  return true;
}

bool ExecSqlBatch(const std::vector<std::string>& statements) {
  if (statements.empty()) return true;
  // Points at the statement being run, for the failure line; null before the loop and during the
  // commit.
  const std::string* failing = nullptr;
  try {
    db::Connection& conn = SharedConnection();
    // Declared inside the try so that its destructor runs before the handler does.
    db::Transaction transaction(conn);
    for (const std::string& sql : statements) {
      failing = &sql;
      AppendRunLog(sql);
      conn.Execute(sql);
    }
    failing = nullptr;
    transaction.Commit();
  } catch (const std::exception& e) {
    // The guard has rolled back by now; the line below says why.
    WriteRunLog(kRunLogCategory, kLogCodeQuery,
                std::string(kTransactionFailed) + (failing ? *failing : std::string()) + e.what());
    return false;
  }
  WriteRunLog(kRunLogCategory, kLogCodeCommitted, kTransactionCommitted);
  return true;
}

DateTime GetServerTime() {
  // With a clock set, no connection is needed.
  if (DateTime::ClockSet()) return DateTime::Now();
  const db::ResultSet r = SharedConnection().Query("select getdate() as SysDate");
  if (r.rows.empty() || r.rows.front().empty())
    throw db::DbError("select getdate() returned no row");
  return r.rows.front().front().AsDateTime();
}

void CreateDataSetFields(DataSet& dataSet, const std::string& tableExpression) {
  // Upper case, because column names are upper-cased before the comparison.
  static constexpr const char* kTimeColumns[] = {"COLLECTTIME", "OPERTIME",   "TESTTIME",
                                                 "CHECKTIME",   "INCEPTTIME", "ONLINETIME"};
  // Only the column descriptions are used, so a table without rows works as well.
  const db::ResultSet r = SharedConnection().Query("select top 1 * from " + tableExpression);
  for (const db::ColumnInfo& column : r.columns) {
    const std::string upper = text::AsciiUpper(column.name);
    if (upper == "SICKTYPE") continue;
    FieldDef def = FieldDefFromColumn(column);
    if (std::find(std::begin(kTimeColumns), std::end(kTimeColumns), upper) !=
        std::end(kTimeColumns)) {
      def.editMask = "!90:00;1;_";
      // A listed column of another type, such as text, gets the edit mask alone.
      if (def.type == db::FieldType::DateTime) def.displayFormat = "hh:nn";
    }
    dataSet.AddField(std::move(def));
  }
}

}  // namespace lis

#pragma once
// One database connection, whatever the engine behind it. The library sends
// SQL Server's T-SQL through it; the embedded SQLite backend runs that T-SQL
// with SQL Server's meaning, the ODBC backend hands it to the server as is.
//
// Errors are thrown as DbError carrying the engine's own message text, which
// callers write to the run log unchanged.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

namespace lis::db {

// Column types as datasets and windows need to know them.
enum class FieldType { Unknown, Boolean, Integer, LargeInt, Float, Currency, Text, DateTime, Blob };

struct ColumnInfo {
  std::string name;
  FieldType type = FieldType::Unknown;
  int size = 0;          // declared length of a text column, 0 when unknown
  bool nullable = true;  // false when the column is declared NOT NULL
  std::string table;     // base table of the column when the engine knows it
};

struct ResultSet {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Variant>> rows;

  // Index of a column by name, compared without regard to letter case; -1 when absent.
  int ColumnIndex(std::string_view name) const;
};

// What one command produced: every result set in the order the engine
// returned them, and the rows changed by its data-changing statements.
struct ExecResult {
  std::int64_t rowsAffected = 0;
  std::vector<ResultSet> resultSets;
};

class DbError : public std::runtime_error {
 public:
  // `sqlState` is the five-character ODBC state ("08S01", "23000", "42S02"...)
  // or empty; `nativeCode` the engine's error number (SQL Server's number, or
  // the one the SQLite backend gives in its place), 0 when unknown.
  DbError(std::string message, std::string sqlState = {}, int nativeCode = 0)
      : std::runtime_error(std::move(message)),
        sqlState_(std::move(sqlState)),
        nativeCode_(nativeCode) {}
  const std::string& sqlState() const { return sqlState_; }
  int nativeCode() const { return nativeCode_; }
  // True for a lost or refused connection (SQLSTATE class 08).
  bool IsConnectionError() const { return sqlState_.rfind("08", 0) == 0; }

 private:
  std::string sqlState_;
  int nativeCode_;
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Opens the connection; throws DbError when it cannot be opened.
  virtual void Open() = 0;
  // Closes it; an open transaction is rolled back. Closing a closed
  // connection does nothing. Never throws.
  virtual void Close() noexcept = 0;
  virtual bool IsOpen() const = 0;

  // Runs one command: a T-SQL batch of one or more statements. Returns every
  // result set and the rows affected. Throws DbError on the first failure that
  // ends the batch (a batch that tests @@ERROR may go on past a failing
  // statement, as on the server).
  virtual ExecResult Execute(std::string_view sql) = 0;

  // Explicit transaction of the caller. Begin while one is open, or commit or
  // roll back without one, throws DbError.
  virtual void BeginTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // The first result set of a command (an empty one when it returned none).
  ResultSet Query(std::string_view sql);
};

}  // namespace lis::db

#pragma once
// One database connection, whatever the engine behind it. The library sends
// SQL Server's T-SQL through it; the embedded SQLite backend runs that T-SQL
// with SQL Server's meaning, the ODBC backend hands it to the server as is.
//
// Errors are thrown as DbError carrying the engine's own message text, which
// callers write to the run log unchanged.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// The column descriptions of a result. Every result of one prepared
// statement shares one list, so that a result costs no copy of its columns:
// copying the list copies a reference, and changing it (push_back, reserve,
// clear, assigning) first makes the list the result's own. Reading works as
// on a std::vector.
class ColumnList {
 public:
  using value_type = ColumnInfo;
  using size_type = std::size_t;
  using const_iterator = std::vector<ColumnInfo>::const_iterator;
  using iterator = const_iterator;

  ColumnList() = default;
  ColumnList(std::initializer_list<ColumnInfo> columns);
  ColumnList(std::vector<ColumnInfo> columns);
  // A list that shares `columns` with every other list made from them.
  explicit ColumnList(std::shared_ptr<const std::vector<ColumnInfo>> columns)
      : list_(std::move(columns)), own_(false) {}

  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return Get().begin(); }
  const_iterator end() const { return Get().end(); }
  const ColumnInfo& operator[](std::size_t i) const { return (*list_)[i]; }
  const ColumnInfo& at(std::size_t i) const { return Get().at(i); }
  const ColumnInfo& front() const { return list_->front(); }
  const ColumnInfo& back() const { return list_->back(); }
  const std::vector<ColumnInfo>& Get() const;
  operator const std::vector<ColumnInfo>&() const { return Get(); }

  void push_back(ColumnInfo column) { Own().push_back(std::move(column)); }
  template <typename... A>
  ColumnInfo& emplace_back(A&&... args) {
    return Own().emplace_back(std::forward<A>(args)...);
  }
  void reserve(std::size_t n) { Own().reserve(n); }
  void clear() {
    list_.reset();
    own_ = true;
  }

  // True when both lists are the same object (not only equal).
  bool Shares(const ColumnList& other) const { return list_ && list_ == other.list_; }

 private:
  std::vector<ColumnInfo>& Own();
  std::shared_ptr<const std::vector<ColumnInfo>> list_;
  // The vector was made by a ColumnList, so that a list that holds the only
  // reference may change it in place; a list given from outside is copied.
  bool own_ = true;
};

struct ResultSet {
  ColumnList columns;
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

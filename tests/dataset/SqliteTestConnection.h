#pragma once
// A minimal db::Connection over an in-memory SQLite database, for the
// dataset tests only: it runs SQL as SQLite reads it (no T-SQL layer), types
// columns by their declared types and records every statement it executes.

#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/db/Connection.h"

namespace lis::testing {

class SqliteTestConnection : public db::Connection {
 public:
  SqliteTestConnection();
  ~SqliteTestConnection() override;

  void Open() override;
  void Close() noexcept override;
  bool IsOpen() const override { return db_ != nullptr; }
  db::ExecResult Execute(std::string_view sql) override;
  void BeginTransaction() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return inTransaction_; }

  // Every statement given to Execute, in order.
  std::vector<std::string> executed;
  // When set, Execute fails with this message without running anything.
  std::string failNext;

 private:
  sqlite3* db_ = nullptr;
  bool inTransaction_ = false;
};

}  // namespace lis::testing

#pragma once
// A fresh laboratory database for one test (schema and demo data in a
// temporary SQLite file, opened through the embedded backend and installed as
// the shared connection), the laboratory write log in the same folder, and a
// connection decorator that fails on purpose.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "tests/support/TempFolder.h"

namespace lis::testing {

// Forwards to another connection, counting the statements (Execute calls).
// It can fail the n-th statement with a database error, or be "lost" from
// the n-th statement on: then every statement fails with a connection error,
// the database has dropped the open transaction, and a roll-back fails too,
// until Restore().
class FaultyConnection : public db::Connection {
 public:
  explicit FaultyConnection(db::Connection& inner) : inner_(&inner) {}

  void Open() override { inner_->Open(); }
  void Close() noexcept override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  db::ExecResult Execute(std::string_view sql) override;
  void BeginTransaction() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return !lost_ && inner_->InTransaction(); }

  // Fails the statement with this number (from 1; 0 fails none).
  void FailStatement(int n) { failAt_ = n; }
  // Loses the connection at the statement with this number.
  void LoseAt(int n) { loseAt_ = n; }
  void FailCommit(bool on) { failCommit_ = on; }
  void Restore();
  int Statements() const { return count_; }
  void ResetCount() { count_ = 0; }
  std::vector<std::string> executed;

 private:
  db::Connection* inner_;
  int count_ = 0;
  int failAt_ = 0;
  int loseAt_ = 0;
  bool lost_ = false;
  bool failCommit_ = false;
};

class LabFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `sql` on the database.
  void Exec(const std::string& sql);
  // Rows of a query, each row its columns joined by "|", null as "NULL".
  std::vector<std::string> Rows(const std::string& sql);
  std::string One(const std::string& sql);
  // The laboratory write log without time stamps, one entry per line.
  std::string LisLog() const;
  void ClearLisLog() const;
  // The run log, read the same way.
  std::string RunLog() const;

  db::Connection& Db() { return *db_; }

  std::optional<TempFolder> folder_;
  std::string dir_;  // folder_ as text ending in '/'
  std::string dbPath_;
  std::unique_ptr<db::Connection> db_;
};

}  // namespace lis::testing

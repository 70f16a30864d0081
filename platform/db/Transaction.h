#pragma once
// A transaction on one connection that is rolled back unless it was committed.
//
//   db::Transaction transaction(connection);  // begins
//   ... statements ...
//   transaction.Commit();                     // or leave the scope: rolled back
//
// The connection must outlive the guard. The destructor never throws: a
// rollback that fails there is dropped, because the only way it fails is a
// connection that is gone, and its transaction is gone with it.

#include <utility>

#include "platform/db/Connection.h"

namespace lis::db {

class Transaction {
 public:
  // Begins a transaction on `connection`. Throws what BeginTransaction throws
  // (DbError, also when the connection already holds one); there is then no
  // guard and nothing to undo.
  explicit Transaction(Connection& connection) : connection_(&connection) {
    connection.BeginTransaction();
  }

  // Takes charge of the transaction that `connection` holds already, begun by
  // someone else: Commit and Rollback end that one, and so does destruction.
  static Transaction Adopt(Connection& connection) { return Transaction(&connection); }

  Transaction(Transaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Rolls back unless committed or rolled back already (see RollbackQuietly).
  ~Transaction() noexcept { RollbackQuietly(); }

  // Commits. Throws what Commit throws (DbError); the guard then stays pending,
  // so that a Rollback or the destructor undoes what the connection still holds.
  // Does nothing once the guard is done.
  void Commit() {
    if (connection_ == nullptr) return;
    connection_->Commit();
    connection_ = nullptr;
  }

  // Rolls back when the connection still holds a transaction (one lost with
  // its connection has nothing to undo). Throws what Rollback throws; the
  // guard is done either way. Does nothing once the guard is done.
  void Rollback() {
    Connection* connection = std::exchange(connection_, nullptr);
    if (connection != nullptr && connection->InTransaction()) connection->Rollback();
  }

  // Rollback, with any failure dropped.
  void RollbackQuietly() noexcept {
    try {
      Rollback();
    } catch (...) {
      // The connection is gone; so is its transaction.
    }
  }

  // True until the guard committed or rolled back.
  bool Pending() const { return connection_ != nullptr; }

 private:
  explicit Transaction(Connection* adopted) : connection_(adopted) {}

  Connection* connection_;
};

}  // namespace lis::db

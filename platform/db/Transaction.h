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
//
// Written for db::Connection (Transaction below); any connection type with
// BeginTransaction, Commit, Rollback and InTransaction of the same meaning
// can use BasicTransaction, as the demo's own SQLite handle does.

#include <utility>

#include "platform/db/Connection.h"

namespace lis::db {

template <typename C>
class BasicTransaction {
 public:
  // Begins a transaction on `connection`. Throws what BeginTransaction throws
  // (for Connection: DbError, also when it holds one already); there is then no
  // guard and nothing to undo.
  explicit BasicTransaction(C& connection) : connection_(&connection) {
    connection.BeginTransaction();
  }

  // Takes charge of the transaction that `connection` holds already, begun by
  // someone else: Commit and Rollback end that one, and so does destruction.
  static BasicTransaction Adopt(C& connection) { return BasicTransaction(&connection); }

  BasicTransaction(BasicTransaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  BasicTransaction& operator=(BasicTransaction&&) = delete;
  BasicTransaction(const BasicTransaction&) = delete;
  BasicTransaction& operator=(const BasicTransaction&) = delete;

  // Rolls back unless committed or rolled back already (see RollbackQuietly).
  ~BasicTransaction() noexcept { RollbackQuietly(); }

  // Commits. Throws what Commit throws; the guard then stays pending,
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
    C* connection = std::exchange(connection_, nullptr);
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
  explicit BasicTransaction(C* adopted) : connection_(adopted) {}

  C* connection_;
};

using Transaction = BasicTransaction<Connection>;

}  // namespace lis::db

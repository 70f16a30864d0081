// The transaction guard: what it asks of its connection on each way out of a
// scope, shown as the connection's journal.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "platform/db/Transaction.h"

namespace lis::db {
namespace {

// The guard may be destroyed while another exception unwinds the stack; a second one leaving its
// destructor there would end the program.
static_assert(std::is_nothrow_destructible_v<Transaction>);

// Journals the transaction calls; each can be made to fail, and the
// connection can lose its transaction (as a dropped link does).
class JournalConnection : public Connection {
 public:
  void Open() override {}
  void Close() noexcept override {}
  bool IsOpen() const override { return true; }
  ExecResult Execute(std::string_view sql) override {
    journal += std::string(sql) + ";";
    return {};
  }
  void BeginTransaction() override {
    // Each call is journaled before it can fail, so a refused call still shows in the journal.
    journal += "BEGIN;";
    if (failBegin) throw DbError("begin refused");
    if (inTransaction) throw DbError("already in a transaction");
    inTransaction = true;
  }
  void Commit() override {
    journal += "COMMIT;";
    // Throws before the flag is cleared: after a refused commit the connection still holds its
    // transaction, and the guard has something to roll back.
    if (failCommit) throw DbError("commit refused");
    inTransaction = false;
  }
  void Rollback() override {
    journal += "ROLLBACK;";
    // The flag stays set here too, which is why the cases with a failed rollback expect a
    // transaction left open.
    if (failRollback) throw DbError("link lost");
    inTransaction = false;
  }
  bool InTransaction() const override { return inTransaction; }

  std::string journal;
  bool inTransaction = false;
  bool failBegin = false, failCommit = false, failRollback = false;
};

// Each case builds its guard inside a function, so the destructor has run by the time the journal
// is read.
TEST(TransactionGuard, EndsTheTransactionOnEveryWayOut) {
  struct Case {
    const char* name;
    std::function<void(JournalConnection&)> run;
    const char* journal;  // what the connection was asked, in order
    bool inTransaction;   // whether the connection holds one afterwards
  };
  // legend: what happens in the scope, the journal, a transaction left open
  const Case cases[] = {
      {"committed",
       [](JournalConnection& c) {
         Transaction t(c);
         c.Execute("a");
         t.Commit();
         t.Commit();  // done: nothing more
       },
       "BEGIN;a;COMMIT;", false},
      {"left without commit",
       [](JournalConnection& c) {
         Transaction t(c);
         c.Execute("a");
       },
       "BEGIN;a;ROLLBACK;", false},
      {"left by an exception",
       [](JournalConnection& c) {
         try {
           Transaction t(c);
           throw DbError("statement failed");
         } catch (const DbError&) {
         }
       },
       "BEGIN;ROLLBACK;", false},
      {"failed commit, then left",
       [](JournalConnection& c) {
         c.failCommit = true;
         Transaction t(c);
         EXPECT_THROW(t.Commit(), DbError);
         EXPECT_TRUE(t.Pending());
       },
       "BEGIN;COMMIT;ROLLBACK;", false},
      {"explicit rollback, then left",
       [](JournalConnection& c) {
         Transaction t(c);
         t.Rollback();
         EXPECT_FALSE(t.Pending());
       },
       "BEGIN;ROLLBACK;", false},
      {"failed rollback on the way out is dropped",
       [](JournalConnection& c) {
         c.failRollback = true;
         // The inner braces put the guard's destructor inside the checked statement; without them
         // a throwing rollback would come after the check.
         EXPECT_NO_THROW({ Transaction t(c); });
       },
       "BEGIN;ROLLBACK;", true},
      {"failed explicit rollback propagates",
       [](JournalConnection& c) {
         c.failRollback = true;
         Transaction t(c);
         // The journal of this case holds one ROLLBACK: after a failed explicit rollback the guard
         // does not try again on its way out, although the connection still reports a transaction.
         EXPECT_THROW(t.Rollback(), DbError);
       },
       "BEGIN;ROLLBACK;", true},
      {"transaction lost with the link: nothing to undo",
       [](JournalConnection& c) {
         Transaction t(c);
         c.inTransaction = false;
       },
       "BEGIN;", false},
      {"failed begin: no guard, nothing undone",
       [](JournalConnection& c) {
         c.failBegin = true;
         // The constructor throws, so there is no object whose destructor could ask for a
         // ROLLBACK.
         EXPECT_THROW(Transaction t(c), DbError);
       },
       "BEGIN;", false},
      {"adopted transaction of the caller is rolled back",
       [](JournalConnection& c) {
         // Set by hand, since Adopt takes over a running transaction; a BEGIN of its own would
         // show in the journal.
         c.inTransaction = true;
         Transaction t = Transaction::Adopt(c);
       },
       "ROLLBACK;", false},
      {"moved guard ends the transaction once",
       [](JournalConnection& c) {
         Transaction first(c);
         // Locals are destroyed in reverse order, so "second" rolls back and "first", destroyed
         // after it, must stay silent.
         Transaction second(std::move(first));
         EXPECT_FALSE(first.Pending());  // NOLINT(bugprone-use-after-move): moved-from is done
         EXPECT_TRUE(second.Pending());
       },
       "BEGIN;ROLLBACK;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, because the failure flags and the journal would otherwise
    // carry over.
    JournalConnection connection;
    c.run(connection);
    EXPECT_EQ(connection.journal, c.journal);
    EXPECT_EQ(connection.inTransaction, c.inTransaction);
  }
}

}  // namespace
}  // namespace lis::db

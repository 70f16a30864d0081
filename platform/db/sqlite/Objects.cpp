/*
 * Keeps the form number counters and answers the two barcode functions with prepared statements on
 * the caller's own connection. The constructor registers ItemListFn and StateFn with the object as
 * their user data, so a SQL call reaches ItemList or BarCodeState while the calling statement is
 * still running. Statements are prepared on first use, kept in member slots and finalized by the
 * destructor, which means each use must leave its statement reset for the next. SQLite failures
 * become DbError through Failure, and the callbacks encode them again for SQLite.
 */
#include "platform/db/sqlite/Objects.h"

#include <sqlite3.h>

#include <optional>

#include "platform/db/sqlite/Functions.h"
#include "platform/db/tsql/Errors.h"

namespace lis::db::sqlite {
namespace {

// The SampleState numbers F_GetBarCodeState returns.
constexpr int kStateNotSigned = 1;
constexpr int kStateSigned = 2;
constexpr int kStatePartlyDispensed = 3;
constexpr int kStateDispensed = 4;
constexpr int kStateCancelled = 5;
constexpr int kStateReceived = 6;
constexpr int kStateReported = 7;
constexpr int kStateRefused = 8;
// Lies outside the state numbers 1 to 8, so StateFn can tell it apart and return SQL NULL.
constexpr int kNoState = -1;

constexpr std::size_t kItemListMax = 1000;  // characters: varchar(1000)

// The functions' names, in T-SQL (dbo.<name>) and as SQLite functions.
constexpr const char* kItemListName = "GetBarCodeItemList";
constexpr const char* kStateName = "F_GetBarCodeState";

// Resets a statement when the scope ends, whatever happens in it.
struct Reset {
  // Borrowed, not owned: the statement stays in its slot for the next call. Resetting ends its
  // read, which would otherwise stay open, and the bindings are cleared separately because
  // sqlite3_reset keeps them.
  sqlite3_stmt* st;
  ~Reset() {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
};

// SQL Server ignores trailing blanks when it compares texts and SQLite by default does not, so a
// barcode passed as "A1  " is trimmed to find the row "A1".
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void ItemListFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* self = static_cast<DatabaseObjects*>(sqlite3_user_data(ctx));
  // A NULL barcode gives an empty text, not NULL. SQLITE_STATIC is enough because a literal
  // outlives the statement.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
    return sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
  try {
    const auto* s = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // A NULL kind becomes "", which is not "0", so the items are listed by number.
    const auto* k = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const std::string list = self->ItemList(s ? s : "", k ? k : "");
    sqlite3_result_text(ctx, list.data(), static_cast<int>(list.size()), SQLITE_TRANSIENT);
  } catch (const DbError& e) {
    const std::string text = EncodeError(e.nativeCode(), e.what());
    sqlite3_result_error(ctx, text.c_str(), static_cast<int>(text.size()));
  } catch (const std::exception& e) {
    // Sent without the error mark, so DecodeError returns false for it; there is no SQL Server
    // number to carry.
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

void StateFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* self = static_cast<DatabaseObjects*>(sqlite3_user_data(ctx));
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  try {
    const auto* s = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int state = self->BarCodeState(s ? s : "");
    if (state == kNoState) return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, state);
  } catch (const DbError& e) {
    const std::string text = EncodeError(e.nativeCode(), e.what());
    sqlite3_result_error(ctx, text.c_str(), static_cast<int>(text.size()));
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// Reads the connection's latest error, so call it before another call on the same connection
// replaces that error.
DbError Failure(sqlite3* db) {
  const int ext = sqlite3_extended_errcode(db);
  // The low byte of an extended code is the primary code, so variants such as SQLITE_BUSY_SNAPSHOT
  // (517, low byte 5) count as SQLITE_BUSY too.
  if ((ext & 0xff) == SQLITE_BUSY || (ext & 0xff) == SQLITE_LOCKED)
    return tsql::MakeError(tsql::err::kLockTimeout, "Lock request time out period exceeded.");
  const std::string msg = sqlite3_errmsg(db);
  // In "no such table: Foo" the colon is at index 13, and adding 2 skips it and the blank, leaving
  // "Foo".
  if (msg.rfind("no such table", 0) == 0)
    return tsql::MakeError(tsql::err::kInvalidObject,
                           "Invalid object name '" + msg.substr(msg.find(':') + 2) + "'.");
  return tsql::MakeError(tsql::err::kEngine, "SQLite error: " + msg);
}

}  // namespace

DatabaseObjects::DatabaseObjects(sqlite3* db, tsql::FunctionTable& functions) : db_(db) {
  const tsql::SqlFunction items{kItemListName, 2,
                                tsql::SqlType::Of(tsql::Kind::Text, static_cast<int>(kItemListMax)),
                                kItemListName};
  const tsql::SqlFunction state{kStateName, 1, tsql::SqlType::Of(tsql::Kind::Int), kStateName};
  // `this` is stored in the connection as a raw pointer. The functions are not marked
  // deterministic because their results depend on table contents, which can change between calls.
  sqlite3_create_function_v2(db, items.sql.c_str(), static_cast<int>(items.arity), SQLITE_UTF8,
                             this, ItemListFn, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, state.sql.c_str(), static_cast<int>(state.arity), SQLITE_UTF8,
                             this, StateFn, nullptr, nullptr, nullptr);
  functions.Register(items);
  functions.Register(state);
}

DatabaseObjects::~DatabaseObjects() {
  // Slots that were never used are null, which sqlite3_finalize ignores.
  for (sqlite3_stmt* st : {counter_, advance_, read_, first_, items_, form_, reported_})
    sqlite3_finalize(st);
}

// `slot` refers to the member itself, so the first call fills it and later calls return the same
// statement.
sqlite3_stmt* DatabaseObjects::Prepare(sqlite3_stmt*& slot, const char* sql) {
  if (!slot &&
      sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
    // The error is captured before the cleanup, and the slot goes back to null so that the next
    // call prepares again instead of returning a broken statement.
    DbError e = Failure(db_);
    sqlite3_finalize(slot);
    slot = nullptr;
    throw e;
  }
  return slot;
}

// The conflict clause needs a unique index on CounterNo. A missing row is inserted with 1, and a
// row holding 41 is set to 42, which RETURNING hands back from the same statement.
const char* const DatabaseObjects::kNextFormNoSql =
    "INSERT INTO FormNoCounter (CounterNo, CounterValue) VALUES (?1, 1) "
    "ON CONFLICT (CounterNo) DO UPDATE SET CounterValue = CounterValue + 1 "
    "RETURNING CounterValue";

const char* const DatabaseObjects::kAdvanceFormNoSql =
    "UPDATE FormNoCounter SET CounterValue = CounterValue + 1 WHERE CounterNo = ?1";
const char* const DatabaseObjects::kReadFormNoSql =
    "SELECT CounterValue FROM FormNoCounter WHERE CounterNo = ?1";
const char* const DatabaseObjects::kFirstFormNoSql =
    "INSERT INTO FormNoCounter (CounterNo, CounterValue) VALUES (?1, 1)";

namespace {

// Runs a statement of one counter to its end; the value of its first row's
// first column, or nothing when it gave no row.
std::optional<std::int64_t> RunCounterStatement(sqlite3* db, sqlite3_stmt* st,
                                                std::int64_t counterNo) {
  // Parameters can't be bound while a statement is still running, so it is reset first.
  sqlite3_reset(st);
  sqlite3_bind_int64(st, 1, counterNo);
  std::optional<std::int64_t> value;
  int rc = sqlite3_step(st);
  // The value is taken before stepping on, since the next step invalidates the row. Running on to
  // SQLITE_DONE lets the statement finish, and with it its automatic commit outside a transaction.
  if (rc == SQLITE_ROW) value = sqlite3_column_int64(st, 0);
  while (rc == SQLITE_ROW) rc = sqlite3_step(st);
  // Resetting after a failed step keeps that step's error on the connection, so Failure can still
  // read it.
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) throw Failure(db);
  return value;
}

}  // namespace

std::int64_t DatabaseObjects::NextFormNo(std::int64_t counterNo,
                                         const std::function<void(const char*)>& ran) {
  auto run = [&](sqlite3_stmt*& slot, const char* sql) {
    if (ran) ran(sql);
    return RunCounterStatement(db_, Prepare(slot, sql), counterNo);
  };
  // Nonzero means that no explicit transaction is open.
  if (sqlite3_get_autocommit(db_)) {
    const std::optional<std::int64_t> value = run(counter_, kNextFormNoSql);
    if (!value) throw Failure(db_);
    return *value;
  }
  run(advance_, kAdvanceFormNoSql);
  // Must be read straight after the UPDATE, because another change on the connection would
  // overwrite the count. Zero means that the counter has no row yet, so one is inserted with the
  // value 1.
  if (sqlite3_changes(db_) == 0) {
    run(first_, kFirstFormNoSql);
    return 1;
  }
  // Reads after the update, so the value includes this call's own step.
  const std::optional<std::int64_t> value = run(read_, kReadFormNoSql);
  if (!value) throw Failure(db_);
  return *value;
}

std::string DatabaseObjects::ItemList(const std::string& serial, const std::string& kind) {
  // Raises the depth that InCall reports and lowers it on exit, including by exception. It is
  // declared before the Reset, so the statement is reset while InCall is still true.
  const Call call(depth_);
  // The LEFT JOIN keeps items that have no TestItem row; their name comes back as NULL and the
  // number is written instead.
  sqlite3_stmt* st = Prepare(items_,
                             "SELECT i.ParItemNo, t.CName FROM NRequestItem i "
                             "LEFT JOIN TestItem t ON t.ItemNo = i.ParItemNo "
                             "WHERE i.SerialNo = ?1 ORDER BY i.ParItemNo");
  Reset reset{st};
  const std::string key = TrimRight(serial);
  sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const bool names = kind == "0";
  std::string out;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (!out.empty()) out += ',';
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    if (names && name)
      out += name;
    else
      out += std::to_string(sqlite3_column_int64(st, 0));
  }
  if (rc != SQLITE_DONE) throw Failure(db_);
  // Cut at kItemListMax characters (UTF-8).
  std::size_t chars = 0;
  // Stops at the first byte of character 1001, so no multi-byte character is split, though the
  // last item in the list may be.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) {
      if (chars == kItemListMax) {
        out.resize(i);
        break;
      }
      ++chars;
    }
  }
  return out;
}

int DatabaseObjects::BarCodeState(const std::string& serial) {
  const Call call(depth_);
  const std::string key = TrimRight(serial);
  sqlite3_stmt* form = Prepare(
      form_, "SELECT ReceiveFlag, SignFlag, DispenseFlag FROM NRequestForm WHERE SerialNo = ?1");
  Reset resetForm{form};
  sqlite3_bind_text(form, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(form);
  // Decided before ReportForm is looked at, so a barcode that has a report but no request row
  // still gives kNoState.
  if (rc == SQLITE_DONE) return kNoState;
  if (rc != SQLITE_ROW) throw Failure(db_);
  // NULL flags become -1, which equals none of the values tested below, so a NULL flag selects no
  // state.
  auto flag = [&](int col) -> std::int64_t {
    return sqlite3_column_type(form, col) == SQLITE_NULL ? -1 : sqlite3_column_int64(form, col);
  };
  const std::int64_t receive = flag(0), sign = flag(1), dispense = flag(2);
  sqlite3_stmt* rep = Prepare(reported_, "SELECT 1 FROM ReportForm WHERE SerialNo = ?1 LIMIT 1");
  Reset resetRep{rep};
  sqlite3_bind_text(rep, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  rc = sqlite3_step(rep);
  if (rc == SQLITE_ROW) return kStateReported;
  if (rc != SQLITE_DONE) throw Failure(db_);
  // The order decides when several flags are set: sign = 1 with dispense = 2 gives 3, because the
  // dispense tests precede the one for signed. A refusal (sign = 2) in turn wins over dispense =
  // 1.
  if (receive == 1) return kStateReceived;
  if (sign == 2) return kStateRefused;
  if (dispense == 1) return kStateDispensed;
  if (dispense == 2) return kStatePartlyDispensed;
  if (dispense == 3) return kStateCancelled;
  if (sign == 1) return kStateSigned;
  return kStateNotSigned;
}

}  // namespace lis::db::sqlite

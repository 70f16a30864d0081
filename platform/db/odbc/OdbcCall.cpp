/*
 * Turns raw ODBC return codes into outcomes and exceptions, and owns the handles those calls work
 * on. A return code enters through Inspect, which collects the handle's diagnostic records as
 * UTF-8. ErrorFrom then picks the record that becomes the exception, and Check joins the two for
 * callers that want a throw on failure. Inspect has to follow its ODBC call directly, because the
 * next call on the same handle discards the records.
 */
#include "platform/db/odbc/OdbcCall.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/db/odbc/Utf16.h"

namespace lis::db::odbc {

namespace {

// Enough for any driver; a driver that keeps adding records is cut off here.
constexpr SQLSMALLINT kMaxDiagnosticRecords = 64;
constexpr SQLSMALLINT kInitialMessageChars = 512;
constexpr SQLSMALLINT kStateChars = 5;

// Copies nothing, so the view is good only while the buffer behind it lives. The cast relies on
// SQLWCHAR being as wide as char16_t.
std::u16string_view View(const SQLWCHAR* text, std::size_t length) {
  return {reinterpret_cast<const char16_t*>(text), length};
}

std::vector<OdbcDiagnostic> ReadDiagnostics(const Handle& handle) {
  std::vector<OdbcDiagnostic> records;
  if (!handle) return records;
  for (SQLSMALLINT i = 1; i <= kMaxDiagnosticRecords; ++i) {
    SQLWCHAR state[kStateChars + 1] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> message(static_cast<std::size_t>(kInitialMessageChars));
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(handle.type(), handle.get(), i, state, &native, message.data(),
                                  static_cast<SQLSMALLINT>(message.size()), &length);
    // The reported length leaves out the terminating null, so 511 characters fit the 512-unit
    // buffer and 512 already count as cut. A length of 700 leads to a second call with 701 units.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
      // The text was cut: ask again with room for all of it.
      message.resize(static_cast<std::size_t>(length) + 1);
      rc = SQLGetDiagRecW(handle.type(), handle.get(), i, state, &native, message.data(),
                          static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;  // SQL_NO_DATA: no more records
    // Keeps the view inside the buffer whatever length the driver reports: a negative one counts
    // as 0, and one too large stops before the terminator.
    const std::size_t textLength =
        std::min(static_cast<std::size_t>(length < 0 ? 0 : length), message.size() - 1);
    records.push_back({Utf16ToUtf8(View(state, kStateChars)), static_cast<int>(native),
                       Utf16ToUtf8(View(message.data(), textLength))});
  }
  return records;
}

// "01004" and "00000" count as warnings, "23000" as an error.
bool IsWarning(const OdbcDiagnostic& record) {
  return record.sqlState.rfind(kClassWarning, 0) == 0 || record.sqlState.rfind("00", 0) == 0;
}

}  // namespace

Handle Handle::AllocateEnvironment() {
  SQLHANDLE h = SQL_NULL_HANDLE;
  const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h);
  if (!SQL_SUCCEEDED(rc) || h == SQL_NULL_HANDLE)
    throw OwnError("The ODBC driver manager could not allocate an environment", kStateGeneral);
  return Handle(SQL_HANDLE_ENV, h);
}

Handle Handle::Allocate(SQLSMALLINT type, const Handle& parent) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  // A failed allocation yields no new handle to question, so the diagnostics are read from the
  // parent.
  const Outcome outcome = Inspect(SQLAllocHandle(type, parent.get(), &h), parent);
  if (!SQL_SUCCEEDED(outcome.rc) || h == SQL_NULL_HANDLE)
    throw ErrorFrom(outcome, type == SQL_HANDLE_STMT ? "allocating a statement handle"
                                                     : "allocating a connection handle");
  return Handle(type, h);
}

Handle::Handle(Handle&& other) noexcept
    : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}

Handle& Handle::operator=(Handle&& other) noexcept {
  // Without this test, moving a handle onto itself would free it and leave it null.
  if (this != &other) {
    Reset();
    type_ = other.type_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void Handle::Reset() noexcept {
  if (handle_ != SQL_NULL_HANDLE) {
    // Freeing fails only for a handle still in use (a connection not yet
    // disconnected); there is nothing better to do with it then.
    SQLFreeHandle(type_, handle_);
    handle_ = SQL_NULL_HANDLE;
  }
}

bool Outcome::HasErrorRecords() const {
  for (const OdbcDiagnostic& record : records)
    if (!IsWarning(record)) return true;
  return false;
}

Outcome Inspect(SQLRETURN rc, const Handle& handle) {
  Outcome outcome;
  outcome.rc = rc;
  // An invalid handle cannot be asked for records, so its outcome has none and ErrorFrom supplies
  // a text of its own.
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA && rc != SQL_INVALID_HANDLE)
    outcome.records = ReadDiagnostics(handle);
  return outcome;
}

// With records 01000 and then 23000, the message, state and native code come from the 23000 one,
// though it is second.
OdbcError ErrorFrom(const Outcome& outcome, std::string_view action) {
  const OdbcDiagnostic* chosen = nullptr;
  for (const OdbcDiagnostic& record : outcome.records) {
    if (!IsWarning(record)) {
      chosen = &record;
      break;
    }
  }
  if (!chosen && !outcome.records.empty()) chosen = &outcome.records.front();
  OdbcError error =
      chosen ? OdbcError(chosen->text, chosen->sqlState, chosen->nativeCode, outcome.records)
      : outcome.rc == SQL_INVALID_HANDLE
          ? OdbcError("The ODBC driver rejected a handle as invalid", kStateGeneral, 0)
          : OdbcError("The ODBC driver reported a failure without a message (return code " +
                          std::to_string(outcome.rc) + ")",
                      kStateGeneral, 0);
  error.AddContext("while " + std::string(action));
  return error;
}

Outcome Check(SQLRETURN rc, const Handle& handle, std::string_view action) {
  Outcome outcome = Inspect(rc, handle);
  if (!outcome.Succeeded()) throw ErrorFrom(outcome, action);
  return outcome;
}

void SetOptionalAttribute(const Handle& handle, SQLINTEGER attribute, SQLULEN value,
                          std::string_view action) {
  // The attribute's number travels in the pointer argument itself; it is not an address to read
  // from.
  auto* pointer = reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(value));
  const SQLRETURN rc = handle.type() == SQL_HANDLE_STMT
                           ? SQLSetStmtAttrW(handle.get(), attribute, pointer, SQL_IS_UINTEGER)
                           : SQLSetConnectAttrW(handle.get(), attribute, pointer, SQL_IS_UINTEGER);
  const Outcome outcome = Inspect(rc, handle);
  if (outcome.Succeeded()) return;
  // One matching record is enough to accept the refusal, whatever other records came with it.
  for (const OdbcDiagnostic& record : outcome.records)
    if (record.sqlState == "HYC00" || record.sqlState == "HY092") return;
  throw ErrorFrom(outcome, action);
}

OdbcError OwnError(std::string message, const char* sqlState) {
  return OdbcError(std::move(message), sqlState, 0);
}

}  // namespace lis::db::odbc

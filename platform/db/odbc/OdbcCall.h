#pragma once
// Inside the ODBC backend: handles that free themselves, and the one gate
// every ODBC call goes through. Not for use outside platform/db/odbc.

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/odbc/OdbcApi.h"
#include "platform/db/odbc/OdbcConnection.h"

namespace lis::db::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the wide ODBC API must be UTF-16");

// SQLSTATEs the backend itself raises or looks for.
inline constexpr const char* kStateGeneral = "HY000";
inline constexpr const char* kStateNotOpen = "08003";
inline constexpr const char* kStateTransaction = "25000";
inline constexpr const char* kStateBadText = "22021";
inline constexpr const char* kStateBadDate = "22007";
inline constexpr std::string_view kClassWarning = "01";
inline constexpr std::string_view kClassConnection = "08";

// An ODBC handle, freed when it goes out of scope. Move-only.
class Handle {
 public:
  Handle() = default;
  // An environment handle. Throws OdbcError when none can be had.
  static Handle AllocateEnvironment();
  // A connection or statement handle under `parent`. Throws OdbcError with
  // the parent's diagnostics on failure.
  static Handle Allocate(SQLSMALLINT type, const Handle& parent);

  Handle(Handle&& other) noexcept;
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }

  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
  void Reset() noexcept;

 private:
  Handle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// What one ODBC call returned: its return code and every diagnostic record
// it left on the handle.
struct Outcome {
  SQLRETURN rc = SQL_SUCCESS;
  std::vector<OdbcDiagnostic> records;

  // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_NO_DATA.
  bool Succeeded() const { return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA; }
  bool NoData() const { return rc == SQL_NO_DATA; }
  // True when a record is an error rather than information: a driver may
  // return SQL_SUCCESS_WITH_INFO for a batch whose failing statement did not
  // end it.
  bool HasErrorRecords() const;
};

// The gate: reads all diagnostic records of `handle` whenever `rc` carries
// any (SQL_ERROR, SQL_SUCCESS_WITH_INFO, or a return code that is no success).
Outcome Inspect(SQLRETURN rc, const Handle& handle);

// The error of a failed outcome: message, SQLSTATE and native code of its
// first error record (the first record when all are warnings), every record
// kept, and the context "while <action>".
OdbcError ErrorFrom(const Outcome& outcome, std::string_view action);

// Inspect, then throws ErrorFrom(...) when the call did not succeed.
// Returns the outcome otherwise (informational records included).
Outcome Check(SQLRETURN rc, const Handle& handle, std::string_view action);

// Sets a numeric connection or statement attribute that not every driver
// supports: a driver that answers "optional feature not implemented" (HYC00)
// or "invalid attribute" (HY092) leaves its own behaviour in place; any other
// failure throws.
void SetOptionalAttribute(const Handle& handle, SQLINTEGER attribute, SQLULEN value,
                          std::string_view action);

// An OdbcError of the backend's own (no driver record).
OdbcError OwnError(std::string message, const char* sqlState);

}  // namespace lis::db::odbc

#include "platform/db/odbc/OdbcConnection.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "platform/db/odbc/OdbcCall.h"
#include "platform/db/odbc/OdbcResults.h"
#include "platform/db/odbc/Utf16.h"

namespace lis::db {

using odbc::Check;
using odbc::ErrorFrom;
using odbc::Handle;
using odbc::Inspect;
using odbc::Outcome;
using odbc::OwnError;

namespace {

// A statement is named in an error's context up to this many bytes.
constexpr std::size_t kMaxStatementInContext = 300;
// A driver that keeps failing SQLMoreResults without reaching the end of the
// batch is given up on after this many failures in a row.
constexpr int kMaxConsecutiveFailures = 64;

std::string Abbreviated(std::string_view sql) {
  if (sql.size() <= kMaxStatementInContext) return std::string(sql);
  std::size_t cut = kMaxStatementInContext;
  while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80)
    --cut;  // keep UTF-8 whole
  return std::string(sql.substr(0, cut)) + "...";
}

std::u16string ToUtf16OrThrow(std::string_view text, std::string_view what) {
  std::size_t bad = 0;
  std::optional<std::u16string> wide = odbc::Utf8ToUtf16(text, &bad);
  if (!wide)
    throw OwnError(
        "The " + std::string(what) + " is not valid UTF-8 (byte " + std::to_string(bad) + ")",
        odbc::kStateBadText);
  return std::move(*wide);
}

// After a failure the walk goes on with SQLMoreResults unless the failure
// says the statement can give nothing more: a lost connection, a cancel or
// time-out, a function-sequence or cursor-state error, or no record at all.
bool EndsWalk(const Outcome& outcome) {
  if (outcome.rc != SQL_ERROR || outcome.records.empty()) return true;
  for (const OdbcDiagnostic& record : outcome.records) {
    const std::string& s = record.sqlState;
    if (s.rfind(odbc::kClassConnection, 0) == 0 || s == "HY008" || s == "HYT00" || s == "HYT01" ||
        s == "HY010" || s == "24000")
      return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- OdbcError

OdbcError::OdbcError(std::string message, std::string sqlState, int nativeCode,
                     std::vector<OdbcDiagnostic> records)
    : DbError(std::move(message), std::move(sqlState), nativeCode), records_(std::move(records)) {}

std::string OdbcError::Describe() const {
  std::string out = what();
  out += " [SQLSTATE " + (sqlState().empty() ? std::string("none") : sqlState());
  if (nativeCode() != 0) out += ", native " + std::to_string(nativeCode());
  out += "]";
  for (const OdbcDiagnostic& record : records_) {
    if (record.text == what() && record.sqlState == sqlState()) continue;
    out += "; also [" + record.sqlState + "] " + record.text;
  }
  for (const std::string& c : context_) out += "; " + c;
  return out;
}

bool IsConstraintViolation(const DbError& error) { return error.sqlState().rfind("23", 0) == 0; }

bool IsTimeout(const DbError& error) {
  return error.sqlState() == "HYT00" || error.sqlState() == "HYT01";
}

// ----------------------------------------------------------- OdbcConnection

struct OdbcConnection::Impl {
  std::string connectionString;
  OdbcTimeouts timeouts;
  Handle environment;
  Handle connection;
  bool open = false;
  bool inTransaction = false;

  void RequireOpen(std::string_view action) const {
    if (!open) {
      OdbcError error = OwnError("The database connection is not open", odbc::kStateNotOpen);
      error.AddContext("while " + std::string(action));
      throw error;
    }
  }

  void SetAutocommit(bool on, std::string_view action) {
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    Check(SQLSetConnectAttrW(connection.get(), SQL_ATTR_AUTOCOMMIT,
                             reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(value)),
                             SQL_IS_UINTEGER),
          connection, action);
  }

  // Ends the transaction with `completion` (SQL_COMMIT or SQL_ROLLBACK). On
  // failure throws and the transaction stays open. Afterwards autocommit is
  // switched back on; a connection that cannot do that is closed, so that no
  // later statement runs inside a transaction nobody will end.
  void EndTransaction(SQLSMALLINT completion, std::string_view action) {
    RequireOpen(action);
    if (!inTransaction)
      throw OwnError("No transaction is open on the database connection", odbc::kStateTransaction);
    Check(SQLEndTran(SQL_HANDLE_DBC, connection.get(), completion), connection, action);
    inTransaction = false;
    try {
      SetAutocommit(true, "returning to autocommit");
    } catch (const OdbcError&) {
      CloseQuietly();
    }
  }

  void CloseQuietly() noexcept {
    if (open) {
      try {
        // An open transaction is rolled back here: disconnecting with one
        // open fails, and switching autocommit on would commit it.
        if (inTransaction)
          Inspect(SQLEndTran(SQL_HANDLE_DBC, connection.get(), SQL_ROLLBACK), connection);
        Inspect(SQLDisconnect(connection.get()), connection);
      } catch (...) {
        // Reading a diagnostic failed (out of memory): the handles go anyway.
      }
    }
    connection.Reset();
    environment.Reset();
    open = false;
    inTransaction = false;
  }
};

OdbcConnection::OdbcConnection(std::string connectionString, OdbcTimeouts timeouts)
    : impl_(std::make_unique<Impl>()) {
  impl_->connectionString = std::move(connectionString);
  impl_->timeouts = timeouts;
}

OdbcConnection::~OdbcConnection() { Close(); }

void OdbcConnection::Open() {
  Impl& d = *impl_;
  if (d.open) return;
  const std::string shown = "while connecting with " + HideOdbcPassword(d.connectionString);
  try {
    const std::u16string text = ToUtf16OrThrow(d.connectionString, "connection string");
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max()))
      throw OwnError("The connection string is too long for ODBC", odbc::kStateGeneral);

    Handle environment = Handle::AllocateEnvironment();
    Check(SQLSetEnvAttr(environment.get(), SQL_ATTR_ODBC_VERSION,
                        reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OV_ODBC3)), 0),
          environment, "choosing ODBC 3");
    Handle connection = Handle::Allocate(SQL_HANDLE_DBC, environment);
    if (d.timeouts.connectSeconds > 0) {
      const auto seconds = static_cast<SQLULEN>(d.timeouts.connectSeconds);
      odbc::SetOptionalAttribute(connection, SQL_ATTR_LOGIN_TIMEOUT, seconds,
                                 "setting the login time-out");
      odbc::SetOptionalAttribute(connection, SQL_ATTR_CONNECTION_TIMEOUT, seconds,
                                 "setting the connection time-out");
    }
    Check(SQLDriverConnectW(connection.get(), nullptr,
                            const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text.data())),
                            static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                            SQL_DRIVER_NOPROMPT),
          connection, "calling SQLDriverConnect");
    d.environment = std::move(environment);
    d.connection = std::move(connection);
    d.open = true;
    d.inTransaction = false;
  } catch (OdbcError& error) {
    error.AddContext(shown);
    throw;
  }
}

void OdbcConnection::Close() noexcept { impl_->CloseQuietly(); }

bool OdbcConnection::IsOpen() const { return impl_->open; }

ExecResult OdbcConnection::Execute(std::string_view sql) {
  Impl& d = *impl_;
  const auto context = [&sql] { return "while executing: " + Abbreviated(sql); };
  try {
    d.RequireOpen("executing a statement");
    const std::u16string text = ToUtf16OrThrow(sql, "statement text");
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max()))
      throw OwnError("The statement is too long for ODBC", odbc::kStateGeneral);
    Handle statement = Handle::Allocate(SQL_HANDLE_STMT, d.connection);
    if (d.timeouts.querySeconds > 0)
      odbc::SetOptionalAttribute(statement, SQL_ATTR_QUERY_TIMEOUT,
                                 static_cast<SQLULEN>(d.timeouts.querySeconds),
                                 "setting the query time-out");

    ExecResult result;
    std::optional<OdbcError> firstError;
    const auto record = [&firstError](OdbcError error) {
      if (!firstError) firstError = std::move(error);
    };

    // Walk every result to the end of the batch. Stopping early would make
    // the driver cancel the batch, and a batch that handles its own errors
    // would never reach its ROLLBACK.
    Outcome outcome = Inspect(
        SQLExecDirectW(statement.get(),
                       const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text.data())),
                       static_cast<SQLINTEGER>(text.size())),
        statement);
    int consecutiveFailures = 0;
    for (;;) {
      if (!outcome.Succeeded()) {
        record(ErrorFrom(outcome, "running the batch"));
        if (EndsWalk(outcome) || ++consecutiveFailures >= kMaxConsecutiveFailures) break;
      } else {
        consecutiveFailures = 0;
        if (outcome.HasErrorRecords()) record(ErrorFrom(outcome, "running the batch"));
        // SQL_NO_DATA from SQLExecDirect: a statement that changed no row.
        if (!outcome.NoData()) {
          try {
            odbc::ReadCurrentResult(statement, result);
          } catch (OdbcError& error) {
            record(std::move(error));
          }
        }
      }
      outcome = Inspect(SQLMoreResults(statement.get()), statement);
      if (outcome.NoData()) break;
    }
    if (firstError) throw std::move(*firstError);
    return result;
  } catch (OdbcError& error) {
    error.AddContext(context());
    throw;
  }
}

void OdbcConnection::BeginTransaction() {
  Impl& d = *impl_;
  d.RequireOpen("beginning a transaction");
  if (d.inTransaction)
    throw OwnError("A transaction is already open on the database connection",
                   odbc::kStateTransaction);
  d.SetAutocommit(false, "beginning a transaction");
  d.inTransaction = true;
}

void OdbcConnection::Commit() { impl_->EndTransaction(SQL_COMMIT, "committing the transaction"); }

void OdbcConnection::Rollback() {
  impl_->EndTransaction(SQL_ROLLBACK, "rolling back the transaction");
}

bool OdbcConnection::InTransaction() const { return impl_->inTransaction; }

std::string OdbcConnection::ConnectionStringForLog() const {
  return HideOdbcPassword(impl_->connectionString);
}

std::unique_ptr<Connection> MakeOdbcConnection(std::string connectionString,
                                               OdbcTimeouts timeouts) {
  return std::make_unique<OdbcConnection>(std::move(connectionString), timeouts);
}

std::unique_ptr<Connection> MakeOdbcConnection(const OdbcSettings& settings) {
  return std::make_unique<OdbcConnection>(BuildOdbcConnectionString(settings), settings.timeouts);
}

}  // namespace lis::db

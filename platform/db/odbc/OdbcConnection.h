#pragma once
// The ODBC backend of Connection: SQL Server in production, through FreeTDS
// on Linux or any SQL Server ODBC driver on Windows. Statements go to the
// server unchanged, through the wide-character API; texts are UTF-8 on our
// side and UTF-16 on the driver's.
//
// FreeTDS and the SQL Server drivers take the wide API themselves. A driver
// that has only the narrow API gets the texts converted by unixODBC into the
// character set of the process's LC_CTYPE locale; under the "C" locale that
// is ASCII and every other character is lost, so such a driver needs a UTF-8
// locale; characters beyond U+FFFF never reach it (unixODBC converts through
// UCS-2).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/odbc/OdbcSettings.h"

namespace lis::db {

// One diagnostic record of the driver or the driver manager.
struct OdbcDiagnostic {
  std::string sqlState;  // five characters
  int nativeCode = 0;    // the server's error number, 0 when none
  std::string text;      // the driver's text, as it gave it
};

// A DbError raised by the ODBC backend. what() is the driver's text of the
// first error record, unchanged (callers write it to the run log as it is);
// sqlState() and nativeCode() are that record's. The other records and the
// context the error rose through ("while executing: ...", innermost first)
// are kept beside it and never mixed into what().
class OdbcError : public DbError {
 public:
  OdbcError(std::string message, std::string sqlState, int nativeCode,
            std::vector<OdbcDiagnostic> records = {});

  const std::vector<OdbcDiagnostic>& records() const { return records_; }
  const std::vector<std::string>& context() const { return context_; }
  void AddContext(std::string context) { context_.push_back(std::move(context)); }

  // For engineers: the message, the SQLSTATE and native code, the further
  // records and the context, on one line. Never holds a password.
  std::string Describe() const;

 private:
  std::vector<OdbcDiagnostic> records_;
  std::vector<std::string> context_;
};

// Classes of failure by SQLSTATE (never by native codes, which differ
// between servers and drivers).
bool IsConstraintViolation(const DbError& error);  // class 23
bool IsTimeout(const DbError& error);              // HYT00, HYT01

class OdbcConnection final : public Connection {
 public:
  // Keeps the connection string; nothing is opened yet.
  explicit OdbcConnection(std::string connectionString, OdbcTimeouts timeouts = {});
  ~OdbcConnection() override;  // closes, as Close does
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // Connects with SQLDriverConnect, without prompting, within
  // timeouts.connectSeconds. Opening an open connection does nothing. On
  // failure throws OdbcError with the driver's text and SQLSTATE (08001 for
  // an unreachable server, 28000 for a refused login); its context names the
  // connection string with the password hidden.
  void Open() override;
  // Rolls back an open transaction, disconnects and frees the handles,
  // ignoring every failure on the way. Never throws.
  void Close() noexcept override;
  bool IsOpen() const override;

  // Runs `sql` as one batch (SQLExecDirectW) and walks every result it
  // produced with SQLMoreResults: each result with columns becomes a
  // ResultSet (empty ones included), the row counts of the others are summed
  // into rowsAffected. Informational messages (PRINT, "changed database
  // context", SQLSTATE class 01) are not errors. An error in any statement is
  // thrown only after the walk has reached the end of the batch, so a batch
  // that handles its own errors (IF @@ERROR <> 0 ROLLBACK ...) runs to its
  // end on the server; the first error is the one thrown, with the context
  // "while executing: <statement>". (When the very first result of a batch
  // is an error, SQLExecDirect fails and unixODBC itself answers that no
  // results follow: the rest of the batch runs on the server unread, unless
  // it is still running when the statement is freed and the driver cancels
  // it.) A statement longer than
  // timeouts.querySeconds is cancelled and reported as HYT00. Throws
  // DbError 08003 when the connection is not open, 22021 when `sql` is not
  // valid UTF-8 (nothing is sent then).
  //
  // Column values: tinyint..bigint as Int; bit as Bool; real, float, decimal,
  // numeric, money as Float, except decimal and numeric with scale 0 and
  // precision up to 18 (identity-style keys), which are Int; char, varchar,
  // nchar, nvarchar, text, ntext, uniqueidentifier, xml as Text of any
  // length; date, datetime, smalldatetime, datetime2 and time as DateTime
  // (milliseconds rounded; time as a time of day on day 0); binary, varbinary,
  // image, rowversion as Text holding the bytes (FieldType::Blob);
  // datetimeoffset and sql_variant as Text; NULL as a null Variant.
  ExecResult Execute(std::string_view sql) override;

  // Manual-commit mode between BeginTransaction and Commit or Rollback;
  // autocommit otherwise. Begin while one is open, or Commit/Rollback
  // without one, throws DbError 25000; so does any of them on a closed
  // connection (08003). A failed Commit or Rollback leaves the transaction
  // open, so that the caller can still roll it back (or Close does). A
  // connection that cannot return to autocommit after a successful Commit or
  // Rollback is closed (later calls report 08003), so that no statement runs
  // inside a transaction nobody will end.
  void BeginTransaction() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override;

  // The connection string with the password hidden, for logs.
  std::string ConnectionStringForLog() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A closed ODBC connection over `connectionString`; call Open.
std::unique_ptr<Connection> MakeOdbcConnection(std::string connectionString,
                                               OdbcTimeouts timeouts = {});
// The same from settings (BuildOdbcConnectionString, with their time-outs);
// throws what BuildOdbcConnectionString throws.
std::unique_ptr<Connection> MakeOdbcConnection(const OdbcSettings& settings);

}  // namespace lis::db

#pragma once
// Connection settings of the ODBC backend (SQL Server in production, through
// FreeTDS on Linux or any SQL Server ODBC driver on Windows): the connection
// string built from them, read back, and shown in logs without the password.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lis::db {

// Time limits of one connection. A reception desk must get an error, not a
// frozen window, when the server is down or the network is gone:
// - connecting (and, on drivers that use it so, every request that is not a
//   statement, such as commit) gives up after 15 seconds, the time ADO and the
//   SQL Server drivers use by default;
// - one Execute gives up after 60 seconds: twice the command time-out that
//   ADO uses by default, generous for the library's largest queries (the
//   dispense-result window over a long period) and still bounded. The driver
//   cancels the statement and Execute throws DbError with SQLSTATE HYT00.
// 0 means no limit of our own (the driver's default applies).
struct OdbcTimeouts {
  static constexpr int kDefaultConnectSeconds = 15;
  static constexpr int kDefaultQuerySeconds = 60;
  int connectSeconds = kDefaultConnectSeconds;
  int querySeconds = kDefaultQuerySeconds;
};

inline constexpr std::string_view kDefaultOdbcDriver = "FreeTDS";

struct OdbcSettings {
  // A data source name. When set, the connection string names it and neither
  // `driver` nor `server` is used: the data source supplies them.
  std::string dsn;
  std::string driver{kDefaultOdbcDriver};
  // SQL Server's forms: "host", "host,port", "host\instance" (and
  // "host\instance,port", where the port decides). Blanks around are ignored.
  std::string server;
  std::string database;  // blanks around are ignored
  std::string login;     // used as it is
  std::string password;  // used as it is, blanks and all
  // Further attributes in order, for example {"TDS_Version", "7.4"}.
  std::vector<std::pair<std::string, std::string>> options;
  OdbcTimeouts timeouts;
};

// Builds the ODBC connection string of `settings`:
//   Driver={FreeTDS};Server=host;Port=1433;Database=lis;UID=sa;PWD=secret;<options>
// or, with a data source, DSN=name;Database=...;UID=...;PWD=...;<options>.
// Empty server, database and DSN are left out; UID and PWD are left out when
// both login and password are empty (the data source's or the driver's own
// then apply). For the FreeTDS driver "host,port" becomes Server=host;Port=port
// (an instance name given with a port is dropped: the port decides); other
// drivers receive the server text as it is, since they read SQL Server's forms
// themselves. Every value is quoted as ODBC requires (QuoteOdbcValue), so a
// password holding ';', '\'', '}', '=' or blanks at either end reaches the
// server unchanged. Throws DbError (SQLSTATE HY024) when the server names a
// port that is not a number from 1 to 65535, or an option name is empty or
// holds ';', '=', '{', '}' or blanks at either end.
std::string BuildOdbcConnectionString(const OdbcSettings& settings);

// The same string with the password's value emptied ("PWD=;"), for the run log.
std::string BuildOdbcConnectionStringForLog(const OdbcSettings& settings);

// Any connection string with the values of PWD and Password emptied, the rest
// left exactly as it was. When the string cannot be read (an unclosed brace),
// everything from the attribute that cannot be read onward is replaced by
// kUnreadableConnectionStringRest, so no part of a password can show.
std::string HideOdbcPassword(std::string_view connectionString);
inline constexpr std::string_view kUnreadableConnectionStringRest =
    "<rest not readable, not shown>";

// One value as an ODBC connection string holds it: as it is, or in braces
// with every '}' doubled when it holds ';', '{', '}', '=' or starts or ends
// with a blank.
std::string QuoteOdbcValue(std::string_view value);

struct OdbcAttribute {
  std::string key;    // without blanks around
  std::string value;  // braces removed and "}}" read as '}'
  friend bool operator==(const OdbcAttribute&, const OdbcAttribute&) = default;
};

// Reads a connection string into its attributes, in order (empty attributes
// between ";;" skipped). Returns nothing when it is malformed: an attribute
// without '=', an unclosed brace, or a closing brace followed by anything but
// ';' or the end.
std::optional<std::vector<OdbcAttribute>> ParseOdbcConnectionString(std::string_view text);

}  // namespace lis::db

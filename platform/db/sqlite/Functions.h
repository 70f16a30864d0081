#pragma once
// The SQL functions that translated statements call (tsql_*): SQL Server's
// conversions, CONVERT styles, datepart, CHARINDEX, RIGHT/LEFT/SUBSTRING,
// ISNUMERIC, division, getdate. They raise SQL Server's errors through
// EncodeError, which the connection turns back into DbError.

#include <string>

struct sqlite3;

namespace lis::db::sqlite {

// Registers the tsql_* functions on `db`; returns false when SQLite refused.
bool RegisterTsqlFunctions(sqlite3* db);

// The error text a function hands to SQLite so that the connection can
// recover SQL Server's number; DecodeError reverses it (false for any other text).
std::string EncodeError(int number, const std::string& message);
bool DecodeError(const std::string& text, int& number, std::string& message);

}  // namespace lis::db::sqlite

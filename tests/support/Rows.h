#pragma once
// Rows of a query as texts, so that one assertion compares them all: a row's
// columns joined by "|", a null column printed as kNullText.

#include <string>
#include <vector>

#include "platform/db/Connection.h"

namespace lis::testing {

inline constexpr const char* kNullText = "NULL";

// Each row of `rows` as one text.
std::vector<std::string> RowTexts(const db::ResultSet& rows);

// The rows of `sql` on `connection`.
std::vector<std::string> QueryRows(db::Connection& connection, const std::string& sql);

// The rows of `sql` read straight from the SQLite database file `file`,
// opened read-only beside whatever connection the test holds. A file or
// statement that fails fails the test and gives no rows.
std::vector<std::string> SqliteFileRows(const std::string& file, const std::string& sql);

// Runs `sql` (any number of statements) straight on the SQLite database file
// `file`, beside whatever connection the test holds. A file or statement that
// fails fails the test, with the statement and the reason.
void SqliteFileExec(const std::string& file, const std::string& sql);

// The first row of `rows`, or "<none>".
std::string FirstRow(const std::vector<std::string>& rows);

}  // namespace lis::testing

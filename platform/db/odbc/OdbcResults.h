#pragma once
// Inside the ODBC backend: turns the statement's current result into a
// ResultSet or a row count.

#include <cstdint>
#include <string_view>

#include "platform/db/Connection.h"
#include "platform/db/odbc/OdbcCall.h"

namespace lis::db::odbc {

// Reads the current result of `statement`: when it has columns, describes them
// and fetches every row into `out.resultSets` (an empty result set included);
// otherwise adds its row count, when the driver knows one, to
// `out.rowsAffected`. Throws OdbcError when a call fails or the driver gives a
// value the library cannot hold (a date outside 1..9999); `out` then holds
// nothing of this result.
void ReadCurrentResult(const Handle& statement, ExecResult& out);

// "hh:mm[:ss[.fffffff]]" as SQL Server writes a time: the time of day on
// day 0, milliseconds rounded. Nothing when the text is not such a time.
std::optional<DateTime> ParseTimeOfDay(std::string_view text);

}  // namespace lis::db::odbc

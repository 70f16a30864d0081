#pragma once
// The statements with which a dataset writes posted edits back to its
// update table. Values are T-SQL literals that both engines read the same
// way: texts in single quotes with inner quotes doubled, date-times as
// 'yyyy-mm-dd hh:nn:ss.zzz', numbers plain, Booleans as 1 and 0, NULL.
// Table and column names must be plain identifiers (letters, digits, "_",
// "@", "#", "$" and non-ASCII characters, not starting with a digit; a table
// may carry dotted prefixes such as "dbo."), so that no name can change what
// a statement does.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Variant.h"

namespace lis::dataset_internal {

using ColumnValues = std::vector<std::pair<std::string, Variant>>;

// The literal of a value. Throws DataSetError for a number that is not
// finite.
std::string SqlLiteral(const Variant& value);

// True for a plain identifier; with `dotted`, for dot-separated ones.
bool IsPlainIdentifier(std::string_view name, bool dotted);

// "UPDATE t SET a=1, b='x' WHERE k1=5 AND k2 IS NULL". `keys` hold the
// values that find the row. Throws DataSetError for a name that is not
// plain or for an empty SET or key list.
std::string BuildUpdate(std::string_view table, const ColumnValues& set, const ColumnValues& keys);

// "INSERT INTO t (a, b) VALUES (1, 'x')", or "INSERT INTO t DEFAULT VALUES"
// when there is no value.
std::string BuildInsert(std::string_view table, const ColumnValues& values);

// "DELETE FROM t WHERE k1=5".
std::string BuildDelete(std::string_view table, const ColumnValues& keys);

}  // namespace lis::dataset_internal

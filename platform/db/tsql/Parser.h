#pragma once
// A recursive-descent parser for the T-SQL that this system sends: queries
// (with joins, derived tables, UNION, TOP, CASE, sub-queries), INSERT, UPDATE
// and DELETE (also with FROM and joins), and the control flow of batches
// (BEGIN ... END, transactions, IF, GOTO and labels, DECLARE, SET, EXEC).
//
// ParseBatch throws DbError: number 102 for a syntax error, naming the text
// near it, or kUnsupported naming a T-SQL construct outside that set. A batch
// that fails to parse runs no statement, as on the server.

#include <string_view>

#include "platform/db/tsql/Ast.h"

namespace lis::db::tsql {

Batch ParseBatch(std::string_view sql);

}  // namespace lis::db::tsql

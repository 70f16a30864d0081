#pragma once
// A recursive-descent parser for the T-SQL that this system sends: queries
// (with joins, derived tables, UNION, TOP, CASE, sub-queries), INSERT, UPDATE
// and DELETE (also with FROM and joins), and the control flow of batches
// (BEGIN ... END, transactions, IF, GOTO and labels, DECLARE, SET, EXEC).
//
// ParseBatch throws DbError: number 102 for a syntax error, naming the text
// near it, or kUnsupported naming a T-SQL construct outside that set. A batch
// that fails to parse runs no statement, as on the server.
//
// Literals stand in the result by their slot only (Ast.h); the values the
// parse itself reads are listed in Batch::fixedSlots.

#include <string_view>
#include <vector>

#include "platform/db/tsql/Ast.h"
#include "platform/db/tsql/Lexer.h"

namespace lis::db::tsql {

Batch ParseBatch(std::string_view sql);
// The same from the tokens of Tokenize, which must end with the End token.
Batch ParseTokens(const std::vector<Token>& tokens);

}  // namespace lis::db::tsql

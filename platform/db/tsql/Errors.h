#pragma once
// The errors of the T-SQL layer, with the numbers and texts SQL Server gives
// for the same faults, so that logs and callers see what they would see on
// the server.

#include <string>

#include "platform/db/Connection.h"

namespace lis::db::tsql {

// SQL Server's error numbers for the faults the layer reproduces.
namespace err {
constexpr int kSyntax = 102;         // Incorrect syntax near ...
constexpr int kUnclosedQuote = 105;  // Unclosed quotation mark ...
constexpr int kLabelMissing = 133;   // GOTO to an undeclared label
constexpr int kLabelTwice = 132;     // label declared twice
constexpr int kUndeclaredVar = 137;  // Must declare the scalar variable
constexpr int kVarTwice = 134;       // variable declared twice
constexpr int kInvalidColumn = 207;
constexpr int kInvalidObject = 208;
constexpr int kAmbiguousColumn = 209;
constexpr int kDateConversion = 241;
constexpr int kConversion = 245;
constexpr int kConversionOverflow = 248;
constexpr int kMultiPartNotBound = 4104;
constexpr int kNotNull = 515;
constexpr int kRightLength = 536;
constexpr int kConstraint = 547;
constexpr int kSubqueryMany = 512;
constexpr int kUniqueKey = 2627;
constexpr int kCommitNoBegin = 3902;
constexpr int kRollbackNoBegin = 3903;
constexpr int kRollbackName = 6401;
constexpr int kArithOverflow = 8115;
constexpr int kNumericConversion = 8114;
constexpr int kDivideByZero = 8134;
constexpr int kTruncation = 8152;
constexpr int kDuplicateColumn = 8156;
constexpr int kProcMissing = 2812;
constexpr int kProcArgs = 201;
constexpr int kLockTimeout = 1222;
// Our own number for a construct the SQLite backend does not run: it is
// refused before anything runs rather than run with another meaning.
constexpr int kUnsupported = 50000;
constexpr int kEngine = 50001;  // any other engine failure
}  // namespace err

// The SQLSTATE that belongs to an error number (as an ODBC driver reports it).
std::string SqlStateFor(int number);

// A DbError carrying SQL Server's number and its SQLSTATE.
DbError MakeError(int number, std::string message);

// The error for a construct outside what the layer translates; `what` names it.
DbError Unsupported(const std::string& what);

// True for errors after which SQL Server ends the whole batch (conversion
// errors, unknown objects and columns); the others end only their statement.
bool AbortsBatch(int number);

}  // namespace lis::db::tsql

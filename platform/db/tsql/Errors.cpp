/*
 * Builds the T-SQL layer's errors and sorts them by number. MakeError attaches the SQLSTATE that
 * SqlStateFor finds, so code that throws gives just a number and a message; Unsupported takes the
 * same path. AbortsBatch keeps a separate list, so a new number has to be weighed in both
 * switches, each of which quietly accepts numbers it does not list.
 */
#include "platform/db/tsql/Errors.h"

namespace lis::db::tsql {

std::string SqlStateFor(int number) {
  switch (number) {
    case err::kNotNull:
    case err::kConstraint:
    case err::kUniqueKey:
      return "23000";
    case err::kDateConversion:
      return "22007";
    case err::kConversion:
    case err::kNumericConversion:
      return "22018";
    case err::kConversionOverflow:
    case err::kArithOverflow:
      return "22003";
    case err::kDivideByZero:
      return "22012";
    case err::kTruncation:
      return "22001";
    case err::kInvalidObject:
      return "42S02";
    case err::kInvalidColumn:
      return "42S22";
    case err::kCommitNoBegin:
    case err::kRollbackNoBegin:
    case err::kRollbackName:
      return "25000";
    case err::kLockTimeout:
      return "HYT00";
    case err::kEngine:
      return "HY000";
    // Syntax errors, unsupported constructs and numbers thrown as bare literals, such as 8117,
    // take this general state.
    default:
      return "42000";
  }
}

DbError MakeError(int number, std::string message) {
  return DbError(std::move(message), SqlStateFor(number), number);
}

DbError Unsupported(const std::string& what) {
  return MakeError(err::kUnsupported,
                   "T-SQL construct not supported by the SQLite backend: " + what);
}

bool AbortsBatch(int number) {
  switch (number) {
    case err::kSyntax:
    case err::kUnclosedQuote:
    case err::kInvalidColumn:
    case err::kInvalidObject:
    case err::kAmbiguousColumn:
    case err::kMultiPartNotBound:
    case err::kDateConversion:
    case err::kConversion:
    case err::kConversionOverflow:
    case err::kNumericConversion:
    case err::kUndeclaredVar:
    case err::kProcMissing:
    case err::kUnsupported:
    case err::kEngine:
      return true;
    // Divide by zero (8134) and arithmetic overflow (8115) land here, although conversion overflow
    // (248) ends the batch.
    default:
      return false;
  }
}

}  // namespace lis::db::tsql

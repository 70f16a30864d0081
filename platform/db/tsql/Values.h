#pragma once
// SQL Server's types and value conversions as the T-SQL layer reproduces
// them: type precedence, text to number and date-time conversion, the
// CONVERT styles, datepart, ISNUMERIC. Used at translation time (constant
// literals) and by the SQL functions the backend registers (run time), so
// both give the same answer.
//
// Date-times travel as canonical text "yyyy-mm-dd hh:nn:ss.zzz". Every
// conversion failure throws DbError with SQL Server's number and text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/tsql/Ast.h"

namespace lis::db::tsql {

// Static kinds of values, in SQL Server's order of precedence (higher wins
// when two kinds meet).
enum class Kind {
  Null = 0,  // the NULL literal: takes the other side's type
  Unknown,
  Text,
  Bit,
  TinyInt,
  SmallInt,
  Int,
  BigInt,
  Money,
  Decimal,
  Float,
  DateTime,
};

struct SqlType {
  Kind kind = Kind::Unknown;
  int size = 0;          // declared length of a text, -1 for max, 0 unknown
  bool nocase = false;   // a column declared COLLATE NOCASE
  bool nullable = true;  // false for a NOT NULL column read as is

  static SqlType Of(Kind k, int size = 0) {
    SqlType t;
    t.kind = k;
    t.size = size;
    return t;
  }
};

bool IsNumeric(Kind k);
bool IsInteger(Kind k);
// The kind that wins when values of both kinds meet.
Kind Dominant(Kind a, Kind b);
// SQL Server's name of a kind, for messages ("int", "varchar", "datetime").
std::string KindName(Kind k);

// The kind of a declared column type as the database keeps it ("varchar(50)",
// "int", "datetime", "bit", "float", "decimal(19,0)"); Unknown for anything
// else.
SqlType TypeFromDeclared(std::string_view declared);
// The kind of a CAST/CONVERT/DECLARE type; throws for a type the layer does not
// support.
SqlType TypeFromName(const TypeName& t, bool isCastTarget);

struct DateParts {
  int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, msec = 0;
};

// Parses the date-time texts SQL Server converts: "yyyy-mm-dd", "yyyymmdd",
// "yyyy/mm/dd", "yyyy.mm.dd", each optionally followed by (blank or T)
// "hh:mi[:ss[.mmm]]" with optional AM/PM; a time alone ("14:20") falls on
// 1900-01-01, and the empty text is 1900-01-01 00:00:00.000. Returns nothing
// for any other text.
std::optional<DateParts> ParseDateText(std::string_view text);
// True when the text is a valid date-time in the canonical form
// "yyyy-mm-dd hh:nn:ss.zzz" (years 1753 to 9999).
bool IsCanonical(std::string_view text);
// Splits a canonical text; false when IsCanonical says it is not one.
bool SplitCanonical(std::string_view text, DateParts& out);
std::string Canonical(const DateParts& p);
// Text to canonical date-time text; throws 241 when it does not convert.
std::string TextToDateTime(std::string_view text);
// A stored date-time value (canonical text, or any convertible text) split.
DateParts DateTimeValue(std::string_view text);

// CONVERT(varchar, datetime, style); throws kUnsupported for a style the
// layer does not know.
std::string FormatDateTime(const DateParts& p, int style);
// datepart(part, value); throws kUnsupported for an unknown part.
std::int64_t DatePart(std::string_view part, const DateParts& p);
// True for a date-part word datepart knows.
bool IsDatePartName(std::string_view part);

// ISNUMERIC: 1 for anything convertible to int, money, decimal or float.
bool IsNumericText(std::string_view text);

// Text to an integer kind (TinyInt..BigInt, Bit); throws 245 or 248.
std::int64_t TextToInteger(std::string_view text, Kind target);
// Text to float; throws 8114.
double TextToFloat(std::string_view text);
// Text to decimal or money: an integral value comes back in `whole`, any
// other in `real`; returns true for integral. Throws 8114.
bool TextToDecimal(std::string_view text, std::int64_t& whole, double& real, Kind target);
// A float converted to an integer kind (truncated); throws 8115 on overflow.
std::int64_t FloatToInteger(double v, Kind target);
// Range check of an integer for its kind; throws 8115.
std::int64_t CheckIntegerRange(std::int64_t v, Kind target);

// Number to varchar as SQL Server writes it: integers in decimal, floats
// with at most six significant digits ("1.23457e+006").
std::string FloatToSqlText(double v);
std::string DecimalToSqlText(double v);

}  // namespace lis::db::tsql

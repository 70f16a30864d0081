/*
 * Turns the result a statement currently stands on into a ResultSet, or adds its row count to the
 * affected rows. ReadCurrentResult counts the columns, has Describe choose a FieldType and a
 * Reader for each of them once, then fetches row by row and lets ReadCell branch on that Reader.
 * Long values pass through ReadChunks, wide text through Utf16ToUtf8 and times through
 * ParseTimeOfDay. The statement must have been executed beforehand, and moving on to a further
 * result is left to the caller. The functions share no state beyond the handle, whose cursor and
 * column position advance with each read.
 */
#include "platform/db/odbc/OdbcResults.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/db/odbc/Utf16.h"

namespace lis::db::odbc {

namespace {

// SQL Server's own type codes that the ODBC headers do not name.
constexpr SQLSMALLINT kSqlServerTime2 = -154;
constexpr SQLSMALLINT kSqlServerDateTimeOffset = -155;

// Texts and binaries are read in chunks of this many UTF-16 units / bytes.
constexpr std::size_t kTextChunkUnits = 4096;
constexpr std::size_t kBinaryChunkBytes = 8192;
// Names, labels and table names fit in this many UTF-16 units; longer ones
// are read again with the room the driver asks for.
constexpr SQLSMALLINT kNameUnits = 256;
// SQL Server declares texts up to 8000 bytes; a larger size is one of the
// (max), text or ntext types, whose length counts as unknown.
constexpr SQLULEN kMaxDeclaredTextLength = 8000;
// Decimals up to 18 digits with no scale hold any integer of that many
// digits; they are read as integers. Up to 9 digits fit a 32-bit integer.
constexpr SQLULEN kMaxIntegerDecimalDigits = 18;
constexpr SQLULEN kMaxSmallIntegerDecimalDigits = 9;
constexpr double kNanosecondsPerMillisecond = 1e6;

// How a cell is fetched, kept apart from the FieldType callers see, because the two do not map one
// to one: Integer and LargeInt share Int, Float and Currency share Double, while DateTime splits
// into Timestamp and TimeOfDay.
enum class Reader { Int, Bool, Double, Text, Binary, Timestamp, TimeOfDay };

struct Column {
  ColumnInfo info;
  Reader reader = Reader::Text;
};

using text::EqualsNoCase;

// A character attribute of a column; nothing when the driver does not give it.
std::optional<std::string> CharAttribute(const Handle& statement, SQLUSMALLINT column,
                                         SQLUSMALLINT field) {
  std::vector<SQLWCHAR> buffer(static_cast<std::size_t>(kNameUnits));
  // The first try uses 256 units. If the driver reports 600 bytes, that is 300 units, which do not
  // fit, so the buffer grows to 301 (one for the terminator) and the second try reads the whole
  // text. A text that still does not fit gives nothing.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SQLSMALLINT bytes = 0;
    const Outcome outcome =
        Inspect(SQLColAttributeW(statement.get(), column, field, buffer.data(),
                                 static_cast<SQLSMALLINT>(buffer.size() * sizeof(SQLWCHAR)), &bytes,
                                 nullptr),
                statement);
    // Inspect is used here instead of Check because a missing attribute is no error: the callers
    // fall back to an empty text or to another attribute.
    if (!SQL_SUCCEEDED(outcome.rc)) return std::nullopt;
    const std::size_t units = static_cast<std::size_t>(bytes < 0 ? 0 : bytes) / sizeof(SQLWCHAR);
    // Strictly less: a text of exactly buffer.size() units leaves no room for the terminator, so
    // it was cut and has to be read again.
    if (units < buffer.size())
      return Utf16ToUtf8({reinterpret_cast<const char16_t*>(buffer.data()), units});
    buffer.resize(units + 1);
  }
  return std::nullopt;
}

Column Describe(const Handle& statement, SQLUSMALLINT index) {
  SQLWCHAR name[kNameUnits] = {};
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT dataType = 0;
  SQLULEN size = 0;
  SQLSMALLINT scale = 0;
  SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
  Check(SQLDescribeColW(statement.get(), index, name, kNameUnits, &nameLength, &dataType, &size,
                        &scale, &nullable),
        statement, "describing a result column");

  Column column;
  ColumnInfo& info = column.info;
  info.name = CharAttribute(statement, index, SQL_DESC_LABEL).value_or("");
  // The label comes first and the described name is only the fallback. nameLength is the full
  // length even when the name was cut, so it is capped at the 255 units the array can hold beside
  // the terminator.
  if (info.name.empty() && nameLength > 0)
    info.name = Utf16ToUtf8({reinterpret_cast<const char16_t*>(name),
                             std::min<std::size_t>(static_cast<std::size_t>(nameLength),
                                                   static_cast<std::size_t>(kNameUnits - 1))});
  // Unknown nullability counts as nullable; only a definite "no nulls" from the driver clears the
  // flag.
  info.nullable = nullable != SQL_NO_NULLS;
  // The base table is given by some drivers only; either answer is fine.
  info.table = CharAttribute(statement, index, SQL_DESC_BASE_TABLE_NAME).value_or("");
  if (info.table.empty())
    info.table = CharAttribute(statement, index, SQL_DESC_TABLE_NAME).value_or("");

  switch (dataType) {
    case SQL_BIT:
      info.type = FieldType::Boolean, column.reader = Reader::Bool;
      break;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
      info.type = FieldType::Integer, column.reader = Reader::Int;
      break;
    case SQL_BIGINT:
      info.type = FieldType::LargeInt, column.reader = Reader::Int;
      break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      info.type = FieldType::Float, column.reader = Reader::Double;
      break;
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
      const std::string typeName = CharAttribute(statement, index, SQL_DESC_TYPE_NAME).value_or("");
      // Money columns arrive under the decimal type codes, so only the type name tells them apart.
      // This test has to come before the scale test, or they would end up as plain Float.
      if (EqualsNoCase(typeName, "money") || EqualsNoCase(typeName, "smallmoney")) {
        info.type = FieldType::Currency, column.reader = Reader::Double;
      } else if (scale == 0 && size > 0 && size <= kMaxIntegerDecimalDigits) {
        // Nine digits reach at most 999,999,999, below the 32-bit limit of 2,147,483,647, so
        // decimal(9,0) is Integer and decimal(10,0) is LargeInt. Eighteen digits still fit the
        // 64-bit value that ReadCell fetches. decimal(12,2) or decimal(20,0) goes to the Float
        // branch.
        info.type =
            size <= kMaxSmallIntegerDecimalDigits ? FieldType::Integer : FieldType::LargeInt;
        column.reader = Reader::Int;
      } else {
        info.type = FieldType::Float, column.reader = Reader::Double;
      }
      break;
    }
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      info.type = FieldType::Text, column.reader = Reader::Text;
      // For an unknown or larger length info.size keeps its default, so a column never shows a
      // huge number as its declared length.
      if (size > 0 && size <= kMaxDeclaredTextLength) info.size = static_cast<int>(size);
      break;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      info.type = FieldType::Blob, column.reader = Reader::Binary;
      break;
    // Both the ODBC 3 codes and the older ODBC 2 ones are accepted, here and for times below.
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      info.type = FieldType::DateTime, column.reader = Reader::Timestamp;
      break;
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case kSqlServerTime2:
      info.type = FieldType::DateTime, column.reader = Reader::TimeOfDay;
      break;
    case kSqlServerDateTimeOffset:  // an offset the library's DateTime cannot carry
    default:                        // uniqueidentifier, xml, sql_variant, ...
      info.type = FieldType::Text, column.reader = Reader::Text;
      break;
  }
  return column;
}

// Reads a text or binary value chunk by chunk. Returns false for NULL.
template <typename Unit>
bool ReadChunks(const Handle& statement, SQLUSMALLINT index, SQLSMALLINT cType,
                std::size_t chunkUnits, std::basic_string<Unit>& out) {
  // Texts end in a terminator that the driver counts out of the buffer.
  const std::size_t terminator = cType == SQL_C_WCHAR ? 1 : 0;
  std::vector<Unit> buffer(chunkUnits + terminator);
  const auto bufferBytes = static_cast<SQLLEN>(buffer.size() * sizeof(Unit));
  // Each SQLGetData call on the same column continues where the last one stopped, and the
  // indicator tells the bytes that were left before the call. A text of 5000 units first reports
  // 10000 bytes, more than the 8192 of a chunk, so 4096 units are appended; the next call reports
  // 1808 bytes, the last 904 units. An empty value reports 0 and returns true with nothing
  // appended, which keeps it distinct from NULL.
  for (;;) {
    SQLLEN indicator = 0;
    const Outcome outcome =
        Check(SQLGetData(statement.get(), index, cType, buffer.data(), bufferBytes, &indicator),
              statement, "reading a column value");
    if (outcome.NoData()) return true;  // the previous chunk was the last
    if (indicator == SQL_NULL_DATA) return false;
    const bool truncated =
        indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(chunkUnits * sizeof(Unit));
    const std::size_t units =
        truncated ? chunkUnits : static_cast<std::size_t>(indicator) / sizeof(Unit);
    out.append(buffer.data(), units);
    if (!truncated || outcome.rc == SQL_SUCCESS) return true;
  }
}

std::string ColumnLabel(const Column& column, SQLUSMALLINT index) {
  return column.info.name.empty() ? "column " + std::to_string(index)
                                  : "column \"" + column.info.name + "\"";
}

Variant ReadCell(const Handle& statement, SQLUSMALLINT index, const Column& column) {
  SQLLEN indicator = 0;
  switch (column.reader) {
    case Reader::Int: {
      SQLBIGINT value = 0;
      Check(SQLGetData(statement.get(), index, SQL_C_SBIGINT, &value, sizeof value, &indicator),
            statement, "reading an integer column");
      // On NULL the driver sets only the indicator and leaves the value alone, so without this
      // test a NULL would come out as 0. The other fixed-size readers follow the same rule.
      if (indicator == SQL_NULL_DATA) return {};
      return Variant(static_cast<long long>(value));
    }
    case Reader::Bool: {
      unsigned char value = 0;
      Check(SQLGetData(statement.get(), index, SQL_C_BIT, &value, sizeof value, &indicator),
            statement, "reading a bit column");
      if (indicator == SQL_NULL_DATA) return {};
      return Variant(value != 0);
    }
    case Reader::Double: {
      double value = 0;
      Check(SQLGetData(statement.get(), index, SQL_C_DOUBLE, &value, sizeof value, &indicator),
            statement, "reading a number column");
      if (indicator == SQL_NULL_DATA) return {};
      return Variant(value);
    }
    case Reader::Text: {
      std::u16string text;
      if (!ReadChunks<char16_t>(statement, index, SQL_C_WCHAR, kTextChunkUnits, text)) return {};
      return Variant(Utf16ToUtf8(text));
    }
    case Reader::Binary: {
      std::string bytes;
      if (!ReadChunks<char>(statement, index, SQL_C_BINARY, kBinaryChunkBytes, bytes)) return {};
      return Variant(std::move(bytes));
    }
    case Reader::Timestamp: {
      SQL_TIMESTAMP_STRUCT ts = {};
      Check(SQLGetData(statement.get(), index, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator),
            statement, "reading a date column");
      if (indicator == SQL_NULL_DATA) return {};
      const std::optional<DateTime> date =
          DateTime::FromParts(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second);
      // FromParts refuses dates outside the library's range. The error names the column and the
      // raw parts, since no DateTime exists that could be formatted.
      if (!date) {
        const std::string shown =
            std::to_string(ts.year) + "-" + std::to_string(ts.month) + "-" + std::to_string(ts.day);
        throw OwnError("The " + ColumnLabel(column, index) + " holds the date " + shown +
                           ", which the library cannot represent",
                       kStateBadDate);
      }
      // The fraction counts billionths of a second: 997,000,000 gives 997 ms. Rounding can reach a
      // full 1000 ms, as 999,600,000 does, so the result is added to the date and carries into the
      // next second.
      const auto ms =
          static_cast<std::int64_t>(std::llround(ts.fraction / kNanosecondsPerMillisecond));
      return Variant(date->AddMilliseconds(ms));
    }
    case Reader::TimeOfDay: {
      // Times are fetched as text because ODBC's own time structure has no field for fractions of
      // a second, which would be lost.
      std::u16string text;
      if (!ReadChunks<char16_t>(statement, index, SQL_C_WCHAR, kTextChunkUnits, text)) return {};
      const std::string utf8 = Utf16ToUtf8(text);
      const std::optional<DateTime> time = ParseTimeOfDay(utf8);
      if (!time)
        throw OwnError("The " + ColumnLabel(column, index) + " holds \"" + utf8 +
                           "\", which is no time of day",
                       kStateBadDate);
      return Variant(*time);
    }
  }
  return {};
}

}  // namespace

std::optional<DateTime> ParseTimeOfDay(std::string_view text) {
  std::size_t pos = 0;
  // Reads up to maxDigits digits at pos and moves pos past them; false when there was none. A
  // surplus digit stays unread and fails the next test: in "123:00" the hour takes 12 and the 3 is
  // not the expected ':'.
  const auto number = [&](std::size_t maxDigits, int& out) {
    const std::size_t start = pos;
    out = 0;
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
      out = out * 10 + (text[pos++] - '0');
    return pos > start;
  };
  while (pos < text.size() && text[pos] == ' ') ++pos;
  int hour = 0, minute = 0, second = 0;
  // The order matters: the bounds test must precede text[pos++], and that same expression steps
  // over the colon so that the minutes start at the right place.
  if (!number(2, hour) || pos >= text.size() || text[pos++] != ':' || !number(2, minute))
    return std::nullopt;
  double fraction = 0;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!number(2, second)) return std::nullopt;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      double scale = 0.1;
      const std::size_t start = pos;
      // Any number of fraction digits is accepted, each worth a tenth of the one before; rounding
      // to milliseconds waits until the whole fraction is summed.
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        fraction += (text[pos++] - '0') * scale;
        scale /= 10;
      }
      if (pos == start) return std::nullopt;
    }
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // Text left over after the time makes it invalid, and so does an hour of 24.
  if (pos != text.size() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // "01:02:03.5" gives 3723 seconds, so 3,723,000 + 500 = 3,723,500 ms after the start of day 0.
  const std::int64_t ms =
      ((hour * 60LL + minute) * 60LL + second) * 1000LL + std::llround(fraction * 1000);
  return DateTime().AddMilliseconds(ms);
}

void ReadCurrentResult(const Handle& statement, ExecResult& out) {
  SQLSMALLINT columnCount = 0;
  Check(SQLNumResultCols(statement.get(), &columnCount), statement, "counting result columns");
  if (columnCount <= 0) {
    SQLLEN rows = 0;
    Check(SQLRowCount(statement.get(), &rows), statement, "reading a row count");
    if (rows > 0) out.rowsAffected += rows;  // -1: the driver knows no count
    return;
  }

  std::vector<Column> columns;
  columns.reserve(static_cast<std::size_t>(columnCount));
  for (SQLSMALLINT i = 1; i <= columnCount; ++i)
    columns.push_back(Describe(statement, static_cast<SQLUSMALLINT>(i)));

  // Rows collect in this local result and reach `out` only after the last fetch, so an exception
  // halfway through drops them and leaves `out` as it was.
  ResultSet result;
  for (;;) {
    const Outcome fetched = Check(SQLFetch(statement.get()), statement, "fetching a row");
    if (fetched.NoData()) break;
    std::vector<Variant> row;
    row.reserve(columns.size());
    // Columns are read in order: drivers need not allow any other.
    for (std::size_t i = 0; i < columns.size(); ++i)
      row.push_back(ReadCell(statement, static_cast<SQLUSMALLINT>(i + 1), columns[i]));
    result.rows.push_back(std::move(row));
  }
  result.columns.reserve(columns.size());
  // The column infos are moved out only now because ReadCell needs their names for its error
  // messages while rows are still being read.
  for (Column& column : columns) result.columns.push_back(std::move(column.info));
  out.resultSets.push_back(std::move(result));
}

}  // namespace lis::db::odbc

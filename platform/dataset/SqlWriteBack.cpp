/*
 * Turns column/value pairs into the text of INSERT, UPDATE and DELETE statements; nothing here
 * runs them. Each builder passes names through CheckedName and values through SqlLiteral, so
 * whatever a caller supplies is either checked or written as a literal before it joins the text.
 * Updates and deletes both end in WhereClause, which insists on at least one key. A refused name,
 * value or empty list throws DataSetError, so no partial statement is returned.
 */
#include "platform/dataset/SqlWriteBack.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/Text.h"
#include "platform/dataset/DataSet.h"

namespace lis::dataset_internal {
namespace {

constexpr const char* kSqlDateTimeFormat = "yyyy-mm-dd hh:nn:ss.zzz";

// Shortest text that reads back as the same double; an exponent is written
// "E-7", without "+" or leading zeros.
std::string FloatLiteral(double value) {
  if (!std::isfinite(value))
    throw DataSetError("cannot write a number that is not finite to the database");
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return FloatToText(value);
  const std::string text(buf, end);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string exponent = text.substr(e + 1);
  std::string sign;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    if (exponent[0] == '-') sign = "-";
    exponent.erase(0, 1);
  }
  // Drops leading zeros but keeps the last digit, since the min covers an exponent of zeros only.
  // For 1e-07 the sign is set aside, "07" becomes "7", and the result is "1E-7".
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return text.substr(0, e) + "E" + sign + exponent;
}

// Hands back its own argument so that it can sit inside a concatenation. The builders pass a
// temporary for the table, which lives only to the end of that expression, so the returned
// reference must not be kept.
const std::string& CheckedName(const std::string& name, bool dotted) {
  if (!IsPlainIdentifier(name, dotted))
    throw DataSetError("cannot write back to '" + name + "': not a plain table or column name");
  return name;
}

std::string WhereClause(const ColumnValues& keys) {
  // Without this check the statement would have no condition and would touch every row of the
  // table.
  if (keys.empty()) throw DataSetError("cannot write back a row without key fields");
  std::string out = " WHERE ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += " AND ";
    out += CheckedName(keys[i].first, false);
    // In SQL a comparison with "= NULL" is not true even for a null column, so the row would not
    // be found.
    if (keys[i].second.IsNull()) {
      out += " IS NULL";
    } else {
      out += '=';
      out += SqlLiteral(keys[i].second);
    }
  }
  return out;
}

}  // namespace

std::string SqlLiteral(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::Null:
      return "NULL";
    case Variant::Type::Bool:
      return value.GetBool() ? "1" : "0";
    case Variant::Type::Int:
      return std::to_string(value.GetInt());
    case Variant::Type::Float:
      return FloatLiteral(value.GetFloat());
    case Variant::Type::Text:
      return text::QuoteSql(value.GetText());
    case Variant::Type::DateTime:
      return text::QuoteSql(value.GetDateTime().Format(kSqlDateTimeFormat));
  }
  return "NULL";
}

bool IsPlainIdentifier(std::string_view name, bool dotted) {
  bool atStart = true;
  for (char c : name) {
    const auto uc = static_cast<unsigned char>(c);
    if (dotted && c == '.') {
      // A dot where a part should begin means an empty part: "dbo..T" and ".T" fail here. After a
      // valid dot the next character must again satisfy the stricter start rule, so "dbo.1T" fails
      // too.
      if (atStart) return false;
      atStart = true;
      continue;
    }
    const bool letter = std::isalpha(uc) || c == '_' || c == '@' || c == '#' || uc >= 0x80;
    const bool ok = atStart ? letter : (letter || std::isdigit(uc) || c == '$');
    if (!ok) return false;
    atStart = false;
  }
  // Still being at a start means that the name was empty or ended in a dot, such as "dbo.".
  return !atStart;
}

std::string BuildUpdate(std::string_view table, const ColumnValues& set, const ColumnValues& keys) {
  if (set.empty()) throw DataSetError("an update needs at least one changed column");
  std::string out = "UPDATE " + CheckedName(std::string(table), true) + " SET ";
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i > 0) out += ", ";
    out += CheckedName(set[i].first, false) + "=" + SqlLiteral(set[i].second);
  }
  return out + WhereClause(keys);
}

std::string BuildInsert(std::string_view table, const ColumnValues& values) {
  std::string out = "INSERT INTO " + CheckedName(std::string(table), true);
  if (values.empty()) return out + " DEFAULT VALUES";
  std::string names, literals;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      names += ", ";
      literals += ", ";
    }
    names += CheckedName(values[i].first, false);
    literals += SqlLiteral(values[i].second);
  }
  return out + " (" + names + ") VALUES (" + literals + ")";
}

std::string BuildDelete(std::string_view table, const ColumnValues& keys) {
  return "DELETE FROM " + CheckedName(std::string(table), true) + WhereClause(keys);
}

}  // namespace lis::dataset_internal

#pragma once
// Statement builders of the data-object library: a list of column (or
// placeholder) names with ready SQL values, the insert, update and delete
// statements made from such lists, the expansion of SQL templates, and the
// two value functions that turn raw values into SQL values.
//
// The builders only make text: they open no connection, execute nothing and
// write no log line. A value is an SQL fragment placed in a statement as it
// stands (a number, a quoted literal, a date literal, the word null); the list
// never quotes or converts it: whoever adds an entry decides its form.
//
// "Blanks" are the characters with codes up to 32; names and values are
// written without their surrounding blanks.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

namespace lis {

// The word a missing value is stored and written as.
inline constexpr const char* kSqlNullWord = "null";

struct TSql_Param {
  std::string Name;   // as first given (not trimmed)
  std::string Value;  // never empty once stored through TSqlParam::SetValue
};
using TSql_Params = std::vector<TSql_Param>;

// An ordered name/value list. A name occurs at most once; names are compared
// without regard to ASCII letter case over their whole text (blanks
// included). Entries keep the position of their first addition.
class TSqlParam {
 public:
  // Appends (name, NullIfEmpty(value)), or replaces the value of the entry
  // whose name equals `name`; that entry keeps its name and position.
  void SetValue(const std::string& name, const std::string& value);
  void Clear() { entries_.clear(); }
  // Position (from 0) of the entry named `name`, ignoring case; -1 when none.
  int IndexOfName(std::string_view name) const;

  const TSql_Params& Params() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

 private:
  TSql_Params entries_;
};

// "null" when `value` is empty, otherwise `value` unchanged.
std::string NullIfEmpty(const std::string& value);

// `value` as an SQL text literal: its text (the empty text for a null) in
// single quotes with every single quote inside doubled, or "NULL" when that
// text is empty or blanks only. Blanks inside the quotes stay.
std::string VarToSqlValue(const Variant& value);

// "insert into T(N1,N2) values(V1,V2)", each value through NullIfEmpty; the
// empty text when no list is given. An empty list gives empty parentheses,
// which the database refuses.
std::string BuildInsertSql(std::string_view table, const TSqlParam* values);

// "update T set N1=V1,N2=V2 where (C1=W1) and (C2=W2)"; an empty condition list
// gives no where clause (every row would change: callers never pass one).
// The empty text when no value list or no condition list is given: an update
// that nobody bounded is never built.
std::string BuildUpdateSql(std::string_view table, const TSqlParam* values,
                           const TSqlParam* conditions);

// "delete from T where (C1=W1) and (C2=W2)"; the empty text when no list is
// given. An empty list leaves an empty where clause, which the database refuses.
std::string BuildDeleteSql(std::string_view table, const TSqlParam* conditions);

// The template with every letter A to Z turned into lower case and each
// "$name$" token (matched in lower case) replaced by its entry's trimmed
// value, which keeps its own case. Entries are applied in list order; text a
// replacement inserted is never searched again, and a token without an entry
// stays. With no list the template is returned as it is. Values are inserted
// verbatim: a caller placing a text between the template's quotes doubles
// its quotes first.
std::string ExpandSqlMacros(std::string_view sqlTemplate, const TSqlParam* values);

// Text helpers that the data-object files share.
namespace sqllib {
// `text` without the blanks (codes up to 32) around it.
std::string Trim(std::string_view text);
}  // namespace sqllib

}  // namespace lis

/*
 * Turns ordered name/value lists into insert, update and delete statements and fills SQL
 * templates, by plain text concatenation in list order. Raw values are made into SQL fragments
 * first, then stored through SetValue, and only then handed to a builder. Storing keeps names and
 * values untrimmed; each builder trims them as it writes. The functions share no state beyond the
 * list passed in, which the builders only read.
 */
#include "dataobj/SqlBuilder.h"

#include "common/TextUtils.h"
#include "platform/Text.h"

namespace lis {

namespace sqllib {

std::string Trim(std::string_view text) {
  // The cast matters where char is signed: bytes above 127, as in UTF-8 Chinese text, would be
  // negative there and be cut off as blanks.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  // For "  ab " b is 2 and e is 4, giving "ab"; for blanks only b meets e and the result is empty.
  return std::string(text.substr(b, e - b));
}

}  // namespace sqllib

using sqllib::Trim;

void TSqlParam::SetValue(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  if (i < 0)
    entries_.push_back({name, NullIfEmpty(value)});
  else
    entries_[static_cast<std::size_t>(i)].Value = NullIfEmpty(value);
}

int TSqlParam::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (text::EqualsNoCase(entries_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

std::string NullIfEmpty(const std::string& value) { return value.empty() ? kSqlNullWord : value; }

std::string VarToSqlValue(const Variant& value) {
  return QuoteOrNull(value.IsNull() ? std::string() : value.AsText(), false);
}

namespace {

// The condition text: "(N=V)" terms joined by " and ", "(N is null)" for an
// entry without a value.
std::string ConditionText(const TSqlParam& conditions) {
  std::string out;
  for (const auto& p : conditions.Params()) {
    if (!out.empty()) out += " and ";
    if (!p.Value.empty())
      out += "(" + Trim(p.Name) + "=" + Trim(p.Value) + ")";
    else
      out += "(" + Trim(p.Name) + " is " + NullIfEmpty(p.Value) + ")";
  }
  return out;
}

}  // namespace

std::string BuildInsertSql(std::string_view table, const TSqlParam* values) {
  if (!values) return {};
  std::string names, list;
  for (const auto& p : values->Params()) {
    if (!names.empty()) {
      names += ",";
      list += ",";
    }
    names += Trim(p.Name);
    // Trimming comes before NullIfEmpty, so a value of blanks only, which SetValue stores as it
    // is, is also written as null.
    list += NullIfEmpty(Trim(p.Value));
  }
  return "insert into " + std::string(table) + "(" + names + ") values(" + list + ")";
}

std::string BuildUpdateSql(std::string_view table, const TSqlParam* values,
                           const TSqlParam* conditions) {
  if (!values || !conditions) return {};
  std::string set;
  for (const auto& p : values->Params()) {
    if (!set.empty()) set += ",";
    set += Trim(p.Name) + "=" + NullIfEmpty(Trim(p.Value));
  }
  std::string sql = "update " + std::string(table) + " set " + set;
  const std::string where = ConditionText(*conditions);
  if (!where.empty()) sql += " where " + where;
  return sql;
}

std::string BuildDeleteSql(std::string_view table, const TSqlParam* conditions) {
  if (!conditions) return {};
  return "delete from " + std::string(table) + " where " + ConditionText(*conditions);
}

std::string ExpandSqlMacros(std::string_view sqlTemplate, const TSqlParam* values) {
  if (!values) return std::string(sqlTemplate);
  // The working text as pieces; inserted values are marked so that no later
  // token is looked for inside them.
  struct Piece {
    std::string text;
    bool inserted;
  };
  std::vector<Piece> pieces{{text::AsciiLower(sqlTemplate), false}};
  for (const auto& p : values->Params()) {
    const std::string token = "$" + text::AsciiLower(Trim(p.Name)) + "$";
    // NullIfEmpty is not applied here: a blanks-only value replaces its token with nothing, while
    // a value set as empty was already stored as the word null.
    const std::string value = Trim(p.Value);
    std::vector<Piece> next;
    for (auto& piece : pieces) {
      if (piece.inserted) {
        next.push_back(std::move(piece));
        continue;
      }
      std::size_t from = 0;
      // With a = "$b$" and b = "1", the template "x $a$" becomes "x ", the inserted "$b$" and an
      // empty tail; the pass for b skips the inserted piece, so the result is "x $b$".
      for (std::size_t at; (at = piece.text.find(token, from)) != std::string::npos;
           from = at + token.size()) {
        next.push_back({piece.text.substr(from, at - from), false});
        next.push_back({value, true});
      }
      // Keeps the rest after the last match, or the whole piece when the token does not occur.
      next.push_back({piece.text.substr(from), false});
    }
    pieces = std::move(next);
  }
  std::string out;
  for (const auto& piece : pieces) out += piece.text;
  return out;
}

}  // namespace lis

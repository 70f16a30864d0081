// SQL Server's conversions: the implicit ones when values of two types
// meet, CAST and CONVERT, and the conversion of a value stored into a
// column or variable.

#include <cstdio>
#include <limits>
#include <optional>

#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Translation.h"

namespace lis::db::tsql::translation {
namespace {

const char* KindArg(Kind k) {
  switch (k) {
    case Kind::Bit:
      return "'bit'";
    case Kind::TinyInt:
      return "'tinyint'";
    case Kind::SmallInt:
      return "'smallint'";
    case Kind::Int:
      return "'int'";
    case Kind::BigInt:
      return "'bigint'";
    case Kind::Money:
      return "'money'";
    case Kind::Decimal:
      return "'decimal'";
    case Kind::Float:
      return "'float'";
    case Kind::DateTime:
      return "'datetime'";
    case Kind::Text:
      return "'text'";
    default:
      return "'unknown'";
  }
}

// What CONVERT(varchar, datetime, style) writes in a style: its longest text,
// and whether that text holds no blank (then no cut of it ends in one).
struct StyleText {
  int style;
  int longest;
  bool blankFree;
};
constexpr StyleText kStyleTexts[] = {
    {8, 8, true},     {108, 8, true},  {112, 8, true},  {101, 10, true},  {102, 10, true},
    {103, 10, true},  {104, 10, true}, {105, 10, true}, {110, 10, true},  {111, 10, true},
    {23, 10, true},   {114, 12, true}, {0, 19, false},  {100, 19, false}, {20, 19, false},
    {120, 19, false}, {21, 23, false}, {25, 23, false}, {121, 23, false}, {126, 23, true},
};

const StyleText* FindStyleText(int style) {
  for (const StyleText& s : kStyleTexts)
    if (s.style == style) return &s;
  return nullptr;
}

// An unknown style gets a length no cut reaches, and may hold blanks.
int LongestDateTimeText(int style) {
  const StyleText* s = FindStyleText(style);
  return s ? s->longest : std::numeric_limits<int>::max();
}

bool BlankFreeStyle(int style) {
  const StyleText* s = FindStyleText(style);
  return s && s->blankFree;
}

}  // namespace

// The implicit conversion SQL Server applies when a value meets a value of
// kind `k` (comparison, arithmetic, CASE, UNION).
Val Translator::Coerce(const Val& v, Kind k) {
  const Kind from = v.type.kind;
  if (from == k || k == Kind::Unknown || k == Kind::Null || from == Kind::Unknown) return v;
  if (from == Kind::Null) {
    Val n = NullVal();
    n.type.kind = k;
    return n;
  }
  if (IsNumeric(from) && IsNumeric(k)) {
    if (k == Kind::Bit)
      return Computed(
          "(CASE WHEN " + v.sql + " IS NULL THEN NULL WHEN " + v.sql + " <> 0 THEN 1 ELSE 0 END)",
          SqlType::Of(Kind::Bit));
    SqlType t = v.type;
    t.kind = k;
    Val out = v;
    out.type = t;
    out.column = false;
    return out;
  }
  if (from == Kind::Text && (IsNumeric(k) || k == Kind::DateTime)) {
    if (k == Kind::DateTime)
      if (std::optional<Val> d = BoundDateTime(v)) return *d;
    if (v.lit == Val::Lit::String) {
      try {
        return FoldText(v.text, k);
      } catch (const DbError&) {
        // Not convertible: the error belongs to run time, when the value is used.
      }
    }
    Val out = Computed("tsql_cvt(" + v.sql + ", " + KindArg(k) + ")", SqlType::Of(k));
    out.type.nullable = v.type.nullable;
    return out;
  }
  if (k == Kind::Text) return ToText(v, 0);
  throw Unsupported("implicit conversion from " + KindName(from) + " to " + KindName(k));
}

// A text literal converted at translation time.
Val Translator::FoldText(const std::string& text, Kind k) {
  if (k == Kind::DateTime) {
    Val out = Constant(text::QuoteSql(TextToDateTime(text)), Kind::DateTime, Val::Lit::String,
                       TextToDateTime(text));
    return out;
  }
  if (IsInteger(k)) {
    const std::int64_t n = TextToInteger(text, k);
    Val out = IntVal(n);
    out.type.kind = k;
    return out;
  }
  if (k == Kind::Float) {
    const double d = TextToFloat(text);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return Constant(s, Kind::Float, Val::Lit::Number, s);
  }
  std::int64_t whole = 0;
  double real = 0;
  if (TextToDecimal(text, whole, real, k)) {
    Val out = Constant(std::to_string(whole), k, Val::Lit::Number, std::to_string(whole));
    return out;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", real);
  return Constant(buf, k, Val::Lit::Number, buf);
}

// Any value as varchar(n) (n 0: no cut); datetimes in `style`.
Val Translator::ToText(const Val& v, int n, int style) {
  const Kind from = v.type.kind;
  Val out;
  if (from == Kind::Null) {
    out = NullVal();
    out.type.kind = Kind::Text;
    return out;
  }
  if (from == Kind::Text || from == Kind::Unknown) {
    if (n <= 0) return v;
    if (v.lit == Val::Lit::String) return StringVal(CharPrefix(v.text, n));
    if (v.type.size > 0 && v.type.size <= n) return v;
    out =
        Computed("substr(" + v.sql + ", 1, " + std::to_string(n) + ")", SqlType::Of(Kind::Text, n));
  } else if (from == Kind::DateTime) {
    std::string sql = "tsql_fmt(" + v.sql + ", " + std::to_string(style) + ")";
    // A cut that cannot shorten the style's text is left out (one call less a row).
    if (n > 0 && n < LongestDateTimeText(style))
      sql = "substr(" + sql + ", 1, " + std::to_string(n) + ")";
    out = Computed(sql, SqlType::Of(Kind::Text, n > 0 ? n : 30));
    out.trimmed = BlankFreeStyle(style);
  } else {
    out = Computed("tsql_totext(" + v.sql + ", " + KindArg(from) + ", " + std::to_string(n) + ")",
                   SqlType::Of(Kind::Text, n > 0 ? n : 30));
  }
  out.type.nullable = v.type.nullable;
  return out;
}

// The conversion of CAST and CONVERT.
Val Translator::CastTo(const Val& v, const SqlType& target, int style) {
  const Kind from = v.type.kind;
  const Kind k = target.kind;
  if (k == Kind::Text) {
    Val out = ToText(v, target.size > 0 ? target.size : 0, style);
    if (target.size > 0) out.type.size = target.size;
    return out;
  }
  if (from == Kind::Null) {
    Val n = NullVal();
    n.type = target;
    return n;
  }
  if (k == Kind::DateTime) {
    if (from == Kind::DateTime) return v;
    if (from == Kind::Text || from == Kind::Unknown) return Coerce(v, Kind::DateTime);
    throw Unsupported("conversion from " + KindName(from) + " to datetime");
  }
  // Numeric targets.
  if (from == Kind::DateTime) throw Unsupported("conversion from datetime to " + KindName(k));
  if (from == Kind::Text || from == Kind::Unknown) {
    Val out = Coerce(v, k);
    if (from == Kind::Unknown)
      out = Computed("tsql_cvt(" + v.sql + ", " + KindArg(k) + ")", SqlType::Of(k));
    return out;
  }
  if (IsInteger(k) && !IsInteger(from)) {
    Val out = Computed("tsql_cvt(" + v.sql + ", " + KindArg(k) + ")", SqlType::Of(k));
    return out;
  }
  if (k == Kind::Float && from != Kind::Float)
    return Computed("CAST(" + v.sql + " AS REAL)", SqlType::Of(Kind::Float));
  if (IsInteger(k) && k != Kind::BigInt && from == Kind::BigInt)
    return Computed("tsql_cvt(" + v.sql + ", " + KindArg(k) + ")", SqlType::Of(k));
  return Coerce(v, k);
}

// A text literal bound as a parameter as a date-time, without the conversion
// function, when it is written as the canonical date-time (it is its own
// value) or as a date yyyy-mm-dd (midnight of that day follows it); the
// translation then serves only texts whose literal there is written the same
// way. nullopt for any other value.
std::optional<Val> Translator::BoundDateTime(const Val& v) {
  if (v.lit != Val::Lit::Bound || v.type.kind != Kind::Text || v.slot >= literals_.size())
    return std::nullopt;
  const std::string_view raw = literals_[v.slot].raw;
  for (const bool dateOnly : {false, true}) {
    if (!CanonicalDateText(raw, dateOnly)) continue;
    Learn(dateOnly ? LiteralFact::What::Date : LiteralFact::What::DateTime, v.slot);
    Val out = Computed(dateOnly ? "(" + v.sql + " || ' 00:00:00.000')" : v.sql,
                       SqlType::Of(Kind::DateTime));
    out.type.nullable = false;
    return out;
  }
  return std::nullopt;
}

// A value stored into a column or variable of type `target`: the implicit
// conversion of assignment, with the truncation check of texts (a
// variable, as on the server, cuts a longer text silently).
Val Translator::Assign(const Val& v, const SqlType& target, const std::string& column,
                       bool variable) {
  const Kind from = v.type.kind, k = target.kind;
  if (k == Kind::Unknown || from == Kind::Null) return v;
  if (k == Kind::Text) {
    Val t = (from == Kind::Text || from == Kind::Unknown) ? v : ToText(v, 0);
    if (target.size > 0 && variable) return ToText(t, target.size);  // cut silently
    if (target.size > 0) {
      if (t.lit == Val::Lit::String) {
        if (CharLength(RTrimBlanks(t.text)) > target.size)
          throw MakeError(err::kTruncation,
                          "String or binary data would be truncated in column '" + column + "'.");
        if (CharLength(t.text) > target.size) return StringVal(CharPrefix(t.text, target.size));
        return t;
      }
      // A literal bound as a parameter that fits is stored as it is: the
      // translation then serves only texts whose literal there fits too.
      if (t.lit == Val::Lit::Bound && t.type.size <= 0 && t.slot < literals_.size() &&
          literals_[t.slot].Length() <= target.size) {
        Learn(LiteralFact::What::AtMost, t.slot, target.size);
        return t;
      }
      if (t.type.size <= 0 || t.type.size > target.size)
        return Computed("tsql_fit(" + t.sql + ", " + std::to_string(target.size) + ", " +
                            text::QuoteSql(column) + ")",
                        target);
    }
    return t;
  }
  if (k == Kind::DateTime) {
    if (from == Kind::DateTime) return v;
    if (from == Kind::Text || from == Kind::Unknown) {
      if (v.lit == Val::Lit::String) return FoldText(v.text, Kind::DateTime);  // throws 241
      if (std::optional<Val> d = BoundDateTime(v)) return *d;
      return Computed("tsql_cvt(" + v.sql + ", 'datetime')", target);
    }
    throw Unsupported("storing " + KindName(from) + " in the datetime column " + column);
  }
  if (IsNumeric(k)) {
    if (from == Kind::DateTime) throw Unsupported("storing datetime in the column " + column);
    if (from == Kind::Text) {
      if (v.lit == Val::Lit::String) return FoldText(v.text, k);  // throws 245
      return Computed("tsql_cvt(" + v.sql + ", " + KindArg(k) + ")", target);
    }
    if (k == Kind::Bit) return Coerce(v, Kind::Bit);
    if (IsInteger(k) && !IsInteger(from) && from != Kind::Unknown)
      return Computed("tsql_cvt(" + v.sql + ", " + KindArg(k) + ")", target);
    if (IsInteger(k) && v.lit == Val::Lit::Bound && IsInteger(from)) {
      // An int literal fits int and bigint, a bigint one bigint; any other
      // target checks the value as written.
      const bool fits = k == Kind::BigInt || (k == Kind::Int && from == Kind::Int);
      if (fits) return v;
      return Assign(Pin(v), target, column, variable);
    }
    if (IsInteger(k) && v.lit == Val::Lit::Number) {
      CheckIntegerRange(std::stoll(v.text), k);
      return v;
    }
    return v;
  }
  return v;
}

}  // namespace lis::db::tsql::translation

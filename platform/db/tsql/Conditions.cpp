// Conditions: AND, OR, NOT, comparisons (texts without regard to case and
// trailing blanks, as the database's collation), IS NULL, BETWEEN, IN,
// LIKE (with [ ] classes as GLOB) and EXISTS.

#include <array>
#include <optional>
#include <utility>

#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Translation.h"

namespace lis::db::tsql::translation {
namespace {

// A LIKE pattern with character classes, as the GLOB pattern that matches
// the same texts: % and _ become * and ?, ASCII letters match in either case
// (as LIKE does), GLOB's own special characters stand in a class of their own,
// and a class keeps its members, with both cases of the letters its ranges
// cover. Empty when the pattern has no class (plain LIKE serves it).
std::optional<std::string> GlobPattern(std::string_view like, std::optional<char> escape) {
  auto isLetter = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  auto literal = [&](std::string& out, std::string_view ch) {
    const unsigned char c = static_cast<unsigned char>(ch[0]);
    if (ch.size() == 1 && isLetter(c)) {
      out += '[';
      out += static_cast<char>(c | 0x20);
      out += static_cast<char>(c & ~0x20);
      out += ']';
    } else if (ch.size() == 1 && (c == '*' || c == '?' || c == '[')) {
      out += '[';
      out += ch;
      out += ']';
    } else {
      out += ch;
    }
  };
  // One character of `text` (a whole UTF-8 sequence) starting at i.
  auto charAt = [](std::string_view text, std::size_t i) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    return text.substr(i, n);
  };
  bool hasClass = false;
  for (std::size_t i = 0; i < like.size(); ++i) {
    if (escape && like[i] == *escape) {
      ++i;
    } else if (like[i] == '[') {
      hasClass = true;
      break;
    }
  }
  if (!hasClass) return std::nullopt;

  std::string out;
  for (std::size_t i = 0; i < like.size();) {
    const std::string_view ch = charAt(like, i);
    if (escape && ch.size() == 1 && ch[0] == *escape && i + 1 < like.size()) {
      const std::string_view next = charAt(like, i + 1);
      literal(out, next);
      i += 1 + next.size();
      continue;
    }
    i += ch.size();
    if (ch == "%") {
      out += '*';
    } else if (ch == "_") {
      out += '?';
    } else if (ch != "[") {
      literal(out, ch);
    } else {
      const std::size_t close = like.find(']', i);
      if (close == std::string_view::npos || close == i)
        throw Unsupported("a LIKE pattern with an unclosed or empty [ ] class");
      std::string_view body = like.substr(i, close - i);
      i = close + 1;
      const bool negated = body.size() > 1 && body[0] == '^';
      if (negated) body.remove_prefix(1);
      std::array<bool, 128> ascii{};
      std::string others;  // members outside ASCII, as written
      for (std::size_t k = 0; k < body.size();) {
        const std::size_t n = charAt(body, k).size();
        const unsigned char lo = static_cast<unsigned char>(body[k]);
        if (k + n + 1 < body.size() && body[k + n] == '-') {
          const unsigned char hi = static_cast<unsigned char>(body[k + n + 1]);
          if (n != 1 || lo >= 0x80 || hi >= 0x80)
            throw Unsupported("a LIKE character range outside ASCII");
          for (unsigned c = lo; c <= hi; ++c) ascii[c] = true;
          k += n + 2;
        } else {
          if (n == 1 && lo < 0x80)
            ascii[lo] = true;
          else
            others += body.substr(k, n);
          k += n;
        }
      }
      for (unsigned c = 0; c < 128; ++c)
        if (ascii[c] && isLetter(static_cast<unsigned char>(c))) ascii[c ^ 0x20] = true;
      // GLOB reads ] first as a member, - last as a member, ^ first as negation.
      // Runs of three or more characters are written as ranges: GLOB tests a
      // range with two comparisons and a list member by member.
      std::string members;
      if (ascii[']']) members += ']';
      auto plainMember = [&](unsigned c) {
        return c < 128 && ascii[c] && c != ']' && c != '-' && c != '^';
      };
      for (unsigned c = 1; c < 128; ++c) {
        if (!plainMember(c)) continue;
        unsigned last = c;
        while (plainMember(last + 1)) ++last;
        if (last - c >= 2) {
          members += static_cast<char>(c);
          members += '-';
          members += static_cast<char>(last);
        } else {
          for (unsigned m = c; m <= last; ++m) members += static_cast<char>(m);
        }
        c = last;
      }
      members += others;
      if (ascii['^']) members += '^';
      if (ascii['-']) members += '-';
      if (members.empty()) {
        // A reversed range such as [z-a]: no character, or with ^ any one.
        if (!negated) throw Unsupported("a LIKE class that no character matches");
        out += '?';
      } else if (!negated && members == "^") {
        out += '^';
      } else {
        out += '[';
        if (negated) out += '^';
        out += members;
        out += ']';
      }
    }
  }
  return out;
}

}  // namespace

// A condition in `scope`; a value where a condition is expected is 4145.
std::string Translator::Cond(const Expr& e, Scope& scope) {
  // Only a conjunct of the WHERE itself may note key parts: whatever this
  // condition holds is translated with the flag off, but the two sides of an AND.
  const bool keyed = std::exchange(keyConjunct_, false);
  switch (e.kind) {
    case ExprKind::Binary:
      if (e.op == "and" || e.op == "or") {
        const bool inner = keyed && e.op == "and";
        keyConjunct_ = inner;
        const std::string left = Cond(*e.args[0], scope);
        keyConjunct_ = inner;
        const std::string right = Cond(*e.args[1], scope);
        keyConjunct_ = false;
        return "(" + left + (e.op == "and" ? " AND " : " OR ") + right + ")";
      }
      if (e.op == "=" || e.op == "<>" || e.op == "<" || e.op == ">" || e.op == "<=" ||
          e.op == ">=") {
        const Val a = Operand(*e.args[0], scope);
        const Val b = Operand(*e.args[1], scope);
        if (keyed && e.op == "=")
          if (std::optional<std::string> upper = NoteKeyPart(a, b)) return *upper;
        return Compare(e.op, a, b);
      }
      break;
    case ExprKind::Unary:
      if (e.op == "not") return "(NOT " + Cond(*e.args[0], scope) + ")";
      break;
    case ExprKind::IsNull:
      return "(" + E(*e.args[0], scope).sql + (e.negated ? " IS NOT NULL)" : " IS NULL)");
    case ExprKind::Between:
      return Between(e, scope);
    case ExprKind::InList:
      return InList(e, scope);
    case ExprKind::InSelect:
      return InSelect(e, scope);
    case ExprKind::Like:
      return Like(e, scope);
    case ExprKind::Exists: {
      Query q = TranslateQuery(*e.query, &scope);
      return std::string(e.negated ? "(NOT EXISTS (" : "(EXISTS (") + q.sql + "))";
    }
    default:
      break;
  }
  throw MakeError(4145,
                  "An expression of non-boolean type specified in a context where a "
                  "condition is expected.");
}

// The kind both sides of a comparison are converted to.
Kind Translator::CompareKind(Kind a, Kind b) {
  if (a == Kind::Null) return b;
  if (b == Kind::Null) return a;
  if (a == Kind::Unknown) return b == Kind::Text ? Kind::Text : (b == Kind::Unknown ? a : b);
  if (b == Kind::Unknown) return a == Kind::Text ? Kind::Text : a;
  return Dominant(a, b);
}

// The text that a comparison uses for a text side: trailing blanks off.
std::string Translator::TrimmedSide(const Val& v) {
  if (v.lit == Val::Lit::String) return text::QuoteSql(RTrimBlanks(v.text));
  if (v.trimmed) return v.sql;
  return "rtrim(" + v.sql + ")";
}

// col = x for a NOCASE column, written so that an index on col serves it.
// As one range: it admits col's values that start with x followed by a
// character below '!', the last term keeps those that differ from x only by
// trailing blanks; SQLite then uses no further column of the index. United
// (`united`): an equality in the column's own collation (x has no trailing
// blanks), which SQLite combines with equalities on the index's further
// columns, or the same range without x itself, which is empty where no value
// with trailing blanks is stored; SQLite looks up both and unites the rows.
// A query gets the united form (a composite key is looked up on all its
// columns); the WHERE of a single-table UPDATE or DELETE keeps the range,
// since SQLite updates the rows of a union in a second pass, which costs more
// than the range gains (the equalities among that WHERE's own conjuncts are
// written by KeyConditions, which bounds the range by the key's other
// columns).
std::string Translator::RangeEquals(const Val& col, const Val& other, bool united) {
  const std::string x = TrimmedSide(other);
  const std::string upper =
      other.lit == Val::Lit::String ? text::QuoteSql(RTrimBlanks(other.text) + "!") : x + " || '!'";
  const std::string blanks =
      " < " + upper + " AND rtrim(" + col.sql + ") = " + x + " COLLATE NOCASE";
  if (!united) return "(" + col.sql + " >= " + x + " AND " + col.sql + blanks + ")";
  return "(" + col.sql + " = " + x + " OR (" + col.sql + " > " + x + " AND " + col.sql + blanks +
         "))";
}

bool Translator::NoCaseColumn(const Val& v) { return v.column && v.type.nocase; }

namespace {

// A text that may be repeated in the statement at little cost per row.
bool CheapText(const Val& v) { return v.cheap && v.type.kind == Kind::Text; }

// A literal of the statement: its trimmed text is worked out once per run.
bool Literal(const Val& v) { return v.lit == Val::Lit::String || v.lit == Val::Lit::Bound; }

}  // namespace

// e = x for a text e that is no NOCASE column, against a literal x: the
// united range of RangeEquals on e in NOCASE, so that a value without
// trailing blanks is decided by comparisons alone and only a value that
// starts with x and a character below '!' is trimmed. Per row this is much
// cheaper than trimming every value.
std::string Translator::NoCaseRangeEquals(const Val& e, const Val& x) {
  Val side = e;
  side.sql = "(" + e.sql + " COLLATE NOCASE)";
  return RangeEquals(side, x, true);
}

// = between texts, without regard to case and trailing blanks.
std::string Translator::TextEquals(const Val& a, const Val& b) {
  if (a.lit == Val::Lit::Null || b.lit == Val::Lit::Null) return "NULL";
  const bool ca = NoCaseColumn(a), cb = NoCaseColumn(b);
  if (ca && cb)
    return "(" + RangeEquals(a, b, false) + " AND " + b.sql + " >= rtrim(" + a.sql + ") AND " +
           b.sql + " < rtrim(" + a.sql + ") || '!')";
  if (ca && (b.lit == Val::Lit::String || b.cheap)) return RangeEquals(a, b, !writeFilter_);
  if (cb && (a.lit == Val::Lit::String || a.cheap)) return RangeEquals(b, a, !writeFilter_);
  if (CheapText(a) && Literal(b)) return NoCaseRangeEquals(a, b);
  if (CheapText(b) && Literal(a)) return NoCaseRangeEquals(b, a);
  return "(" + TrimmedSide(a) + " = " + TrimmedSide(b) + " COLLATE NOCASE)";
}

// Notes a = b, a conjunct of the WHERE of a single-table UPDATE or DELETE,
// when it equates a column with a value: a NOCASE text column with a value
// that TextEquals compares by the column's range, or a column of another kind
// with a value compared as the column's own kind. For a text part, returns
// what stands in its place: the range's upper bound; KeyConditions adds the
// rest of the range.
std::optional<std::string> Translator::NoteKeyPart(const Val& a, const Val& b) {
  const Kind k = CompareKind(a.type.kind, b.type.kind);
  if (k == Kind::Null || a.lit == Val::Lit::Null || b.lit == Val::Lit::Null) return std::nullopt;
  if (k == Kind::Text) {
    auto textPart = [&](const Val& col, const Val& other) -> std::optional<std::string> {
      if (!NoCaseColumn(col) || NoCaseColumn(other) || other.type.kind != Kind::Text ||
          (other.lit != Val::Lit::String && !other.cheap))
        return std::nullopt;
      const std::string x = TrimmedSide(other);
      keyParts_.push_back({col.sql, x, true});
      return "(" + col.sql + " < " +
             (other.lit == Val::Lit::String ? text::QuoteSql(RTrimBlanks(other.text) + "!")
                                            : x + " || '!'") +
             ")";
    };
    if (std::optional<std::string> upper = textPart(a, b)) return upper;
    return textPart(b, a);
  }
  const Val ca = Coerce(a, k), cb = Coerce(b, k);
  if (a.column && !b.column && ca.sql == a.sql)
    keyParts_.push_back({a.sql, cb.sql, false});
  else if (b.column && !a.column && cb.sql == b.sql)
    keyParts_.push_back({b.sql, ca.sql, false});
  return std::nullopt;
}

// The WHERE made of `cond` and the key parts noted while it was translated.
// A text part c = x is the range of RangeEquals: values of c from x up to x
// followed by a character below '!', of which those equal to x without
// trailing blanks. SQLite seeks no further index column after a range, so
// with another part d = y the lower bound is the row value (c, d) >= (x, y),
// and SQLite seeks (c, d) of a composite key and starts at the row itself
// instead of at the first row with c. Every row that satisfies both
// equalities satisfies it: c equal to x in the column's collation with
// d = y, or c greater than x (x with trailing blanks). The row values stand
// first (of two lower bounds on c SQLite seeks by the first), the trimmed
// comparisons last, so that a row of the range is first tested by the
// cheaper conditions.
std::string Translator::KeyConditions(const std::string& cond) const {
  std::string bounds, lower, exact;
  int written = 0;
  for (const KeyPart& t : keyParts_) {
    if (!t.text) continue;
    bool bounded = false;
    for (const KeyPart& o : keyParts_) {
      if (o.column == t.column || written == 4) continue;
      bounds += "(" + t.column + ", " + o.column + ") >= (" + t.value + ", " + o.value + ") AND ";
      ++written;
      bounded = true;
    }
    if (!bounded) lower += " AND " + t.column + " >= " + t.value;
    exact += " AND rtrim(" + t.column + ") = " + t.value + " COLLATE NOCASE";
  }
  return bounds + cond + lower + exact;
}

// a <op> b, both converted to the kind they compare as.
std::string Translator::Compare(const std::string& op, Val a, Val b) {
  const Kind k = CompareKind(a.type.kind, b.type.kind);
  if (k == Kind::Null) return "NULL";
  if (k == Kind::Text) {
    if (a.type.kind != Kind::Text && a.type.kind != Kind::Unknown) a = ToText(a, 0);
    if (b.type.kind != Kind::Text && b.type.kind != Kind::Unknown) b = ToText(b, 0);
    if (op == "=") return TextEquals(a, b);
    return "(" + TrimmedSide(a) + " " + op + " " + TrimmedSide(b) + " COLLATE NOCASE)";
  }
  a = Coerce(a, k);
  b = Coerce(b, k);
  return "(" + a.sql + " " + op + " " + b.sql + ")";
}

std::string Translator::Between(const Expr& e, Scope& scope) {
  Val v = Operand(*e.args[0], scope), lo = Operand(*e.args[1], scope),
      hi = Operand(*e.args[2], scope);
  const Kind k = CompareKind(CompareKind(v.type.kind, lo.type.kind), hi.type.kind);
  std::string sql;
  if (k == Kind::Text) {
    sql = "(" + TrimmedSide(v) + " COLLATE NOCASE BETWEEN " + TrimmedSide(lo) + " AND " +
          TrimmedSide(hi) + ")";
  } else {
    v = Coerce(v, k);
    lo = Coerce(lo, k);
    hi = Coerce(hi, k);
    sql = "(" + v.sql + " BETWEEN " + lo.sql + " AND " + hi.sql + ")";
  }
  return e.negated ? "(NOT " + sql + ")" : sql;
}

std::string Translator::InList(const Expr& e, Scope& scope) {
  Val v = Operand(*e.args[0], scope);
  std::vector<Val> items;
  Kind k = v.type.kind;
  for (std::size_t i = 1; i < e.args.size(); ++i) {
    items.push_back(Operand(*e.args[i], scope));
    k = CompareKind(k, items.back().type.kind);
  }
  std::string sql;
  if (k == Kind::Text) {
    if (v.type.kind != Kind::Text && v.type.kind != Kind::Unknown) v = ToText(v, 0);
    for (Val& it : items)
      if (it.type.kind != Kind::Text && it.type.kind != Kind::Unknown && it.lit != Val::Lit::Null)
        it = ToText(it, 0);
    if (NoCaseColumn(v)) {
      for (const Val& it : items) {
        if (!sql.empty()) sql += " OR ";
        sql += TextEquals(v, it);
      }
      sql = "(" + sql + ")";
    } else {
      std::string list;
      for (const Val& it : items) {
        if (!list.empty()) list += ", ";
        list += it.lit == Val::Lit::Null ? "NULL" : TrimmedSide(it);
      }
      sql = "(" + TrimmedSide(v) + " COLLATE NOCASE IN (" + list + "))";
    }
  } else {
    v = Coerce(v, k);
    std::string list;
    for (Val& it : items) {
      if (!list.empty()) list += ", ";
      list += Coerce(it, k).sql;
    }
    sql = "(" + v.sql + " IN (" + list + "))";
  }
  return e.negated ? "(NOT " + sql + ")" : sql;
}

std::string Translator::InSelect(const Expr& e, Scope& scope) {
  Val v = Operand(*e.args[0], scope);
  Query q = TranslateQuery(*e.query, &scope, "__v");
  if (q.columns.size() != 1)
    throw MakeError(116,
                    "Only one expression can be specified in the select list when the "
                    "subquery is not introduced with EXISTS.");
  const Kind sk = q.columns[0].type.kind;
  const Kind k = CompareKind(v.type.kind, sk);
  std::string sql;
  if (k == Kind::Text) {
    if (v.type.kind != Kind::Text && v.type.kind != Kind::Unknown) v = ToText(v, 0);
    Val inner = Computed("\"__v1\"", q.columns[0].type);
    if (sk != Kind::Text && sk != Kind::Unknown) inner = ToText(inner, 0);
    sql = "(" + TrimmedSide(v) + " COLLATE NOCASE IN (SELECT rtrim(" + inner.sql + ") FROM (" +
          q.sql + ")))";
  } else {
    v = Coerce(v, k);
    if (sk == k || sk == Kind::Unknown || (IsNumeric(sk) && IsNumeric(k))) {
      sql = "(" + v.sql + " IN (" + q.sql + "))";
    } else {
      Val inner = Coerce(Computed("\"__v1\"", q.columns[0].type), k);
      sql = "(" + v.sql + " IN (SELECT " + inner.sql + " FROM (" + q.sql + ")))";
    }
  }
  return e.negated ? "(NOT " + sql + ")" : sql;
}

std::string Translator::Like(const Expr& e, Scope& scope) {
  // A pattern written as a text stays in the statement: SQLite plans an
  // index range for a constant prefix, and would prepare a statement again
  // whenever a bound pattern changed.
  Val v = Operand(*e.args[0], scope);
  Val p = e.args[1]->kind == ExprKind::String ? Fixed(*e.args[1]) : Operand(*e.args[1], scope);
  if (v.type.kind != Kind::Text && v.type.kind != Kind::Unknown) v = ToText(v, 0);
  // So is an escape written as a text: SQLite plans the index range only
  // for an escape it can read in the statement.
  std::optional<Val> escape;
  if (e.args.size() > 2)
    escape = e.args[2]->kind == ExprKind::String ? Fixed(*e.args[2]) : E(*e.args[2], scope);
  std::string sql;
  if (p.lit == Val::Lit::String && p.text.find('[') != std::string::npos) {
    if (escape && (escape->lit != Val::Lit::String || escape->text.size() != 1))
      throw Unsupported("a LIKE pattern with [ ] classes and an escape that is not one character");
    const std::optional<char> esc =
        escape ? std::optional<char>(escape->text[0]) : std::optional<char>();
    if (const std::optional<std::string> glob = GlobPattern(p.text, esc))
      sql = "(" + v.sql + " GLOB " + text::QuoteSql(*glob) + ")";
  }
  if (sql.empty()) {
    if (p.type.kind != Kind::Text && p.type.kind != Kind::Unknown) p = ToText(p, 0);
    sql = "(" + v.sql + " LIKE " + p.sql;
    if (escape) sql += " ESCAPE " + escape->sql;
    sql += ")";
  }
  return e.negated ? "(NOT " + sql + ")" : sql;
}

}  // namespace lis::db::tsql::translation

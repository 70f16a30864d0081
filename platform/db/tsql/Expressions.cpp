// Values: literals, column names, variables, unary and binary operators
// (+ on texts concatenates), CASE, CAST and CONVERT, datepart, sub-queries.

#include <algorithm>
#include <optional>

#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Translation.h"

namespace lis::db::tsql::translation {

// A value expression in `scope`: its SQLite text and its type. A condition
// where a value is expected is a syntax error (102).
Val Translator::E(const Expr& e, Scope& scope) {
  // Operands come back through this method with the same scope, so a nested expression resolves
  // its columns like its parent. The switch has no default: a kind that breaks out of it reaches
  // the syntax error at the end.
  switch (e.kind) {
    case ExprKind::Null:
      return NullVal();
    case ExprKind::String:
      return BoundText(e, true);
    case ExprKind::Integer:
      return IntegerLiteral(e);
    case ExprKind::Decimal:
    case ExprKind::Float:
      return Fixed(e);
    case ExprKind::Column:
      return ColumnRef(e, scope);
    case ExprKind::Star:
      throw MakeError(err::kSyntax, "Incorrect syntax near '*'.");
    case ExprKind::Variable: {
      // The lookup and the parameter both use the lower-case name, so @Id and @ID share one
      // parameter; the error message keeps the spelling as written.
      const std::string name = text::AsciiLower(e.text);
      const SqlType* t = vars_ ? vars_(name) : nullptr;
      if (!t)
        throw MakeError(err::kUndeclaredVar,
                        "Must declare the scalar variable \"@" + e.text + "\".");
      Val v = Computed(Param(name), *t);
      // The declared type cannot rule out NULL, because a variable's value is not known while the
      // text is translated.
      v.type.nullable = true;
      v.cheap = true;
      return v;
    }
    case ExprKind::SysVar: {
      Val v = Computed(Param("@@" + e.text), SqlType::Of(Kind::Int));
      v.cheap = true;
      v.type.nullable = false;
      return v;
    }
    case ExprKind::Unary:
      return Unary(e, scope);
    case ExprKind::Binary:
      if (e.op == "+" || e.op == "-" || e.op == "*" || e.op == "/" || e.op == "%")
        return Arithmetic(e, scope);
      // Comparison and logical operators yield a condition, not a value, and so fall to the error
      // below.
      break;
    case ExprKind::Case:
      return Case(e, scope);
    case ExprKind::Function:
      return Function(e, scope);
    case ExprKind::Cast: {
      Val v = E(*e.args[0], scope);
      const SqlType target = TypeFromName(e.type, true);
      int style = 0;
      if (e.args.size() > 1) {
        const Expr& s = *e.args[1];
        if (s.kind != ExprKind::Integer) throw Unsupported("a CONVERT style that is not a number");
        // Nine digits at most always fit an int, so stoi cannot throw out_of_range on a long
        // number; 12345678901 is read as 123456789.
        style = std::stoi(ValueOf(s).substr(0, 9));
      }
      if (v.type.kind == Kind::DateTime && target.kind == Kind::Text)
        FormatDateTime(DateParts{}, style);  // refuses an unknown style now
      return CastTo(v, target, style);
    }
    case ExprKind::DatePart: {
      if (!IsDatePartName(e.text)) throw Unsupported("the date part " + e.text);
      Val v = Operand(*e.args[0], scope);
      if (v.type.kind != Kind::DateTime && v.type.kind != Kind::Text &&
          v.type.kind != Kind::Unknown && v.type.kind != Kind::Null)
        throw Unsupported("datepart of a " + KindName(v.type.kind));
      // A literal is worked out now and becomes an integer constant. If the text is no date, the
      // exception is swallowed and the ordinary call is emitted, so the error arises only if that
      // expression is evaluated.
      if (v.lit == Val::Lit::String) {
        try {
          return IntVal(DatePart(e.text, DateTimeValue(v.text)));
        } catch (const DbError&) {
          // conversion error at run time
        }
      }
      return Computed(
          "tsql_datepart(" + text::QuoteSql(text::AsciiLower(e.text)) + ", " + v.sql + ")",
          SqlType::Of(Kind::Int));
    }
    case ExprKind::Subquery:
      return ScalarSubquery(e, scope);
    case ExprKind::IsNull:
    case ExprKind::Between:
    case ExprKind::InList:
    case ExprKind::InSelect:
    case ExprKind::Like:
    case ExprKind::Exists:
      break;
  }
  throw MakeError(err::kSyntax, "Incorrect syntax: a condition is used where a value is expected.");
}

// A column named with or without its table or alias, looked up in `scope`
// and then in the outer scopes: 207, 209 or 4104 when it is not one column.
Val Translator::ColumnRef(const Expr& e, Scope& scope) {
  const std::string& name = e.parts.back();
  if (e.parts.size() > 3) throw Unsupported("a four-part name");
  if (e.parts.size() >= 2) {
    // The qualifier is the part just before the column: for dbo.Orders.Id it is Orders. With two
    // parts it must equal the relation's name in the query; with three it may also equal the
    // underlying table's name.
    const std::string& q = e.parts[e.parts.size() - 2];
    for (Scope* s = &scope; s; s = s->parent)
      for (const Rel& r : s->rels)
        if (EqualsNoCase(r.name, q) || (e.parts.size() == 3 && EqualsNoCase(r.table, q))) {
          // The first relation that matches the qualifier settles the lookup. If it lacks the
          // column the result is 207 at once, even when an outer scope has a relation of the same
          // name with that column.
          for (const ColumnDef& c : r.columns)
            if (EqualsNoCase(c.name, name)) return Written(ColumnVal(r, c), name);
          throw MakeError(err::kInvalidColumn, "Invalid column name '" + name + "'.");
        }
    std::string full;
    for (const std::string& p : e.parts) full += (full.empty() ? "" : ".") + p;
    throw MakeError(err::kMultiPartNotBound,
                    "The multi-part identifier \"" + full + "\" could not be bound.");
  }
  // Scopes are searched from the inside out, and the first one holding the name wins. Ambiguity is
  // therefore judged within one scope: an inner Id hides an outer Id without error, while two
  // relations of the same scope that both have Id give 209.
  for (Scope* s = &scope; s; s = s->parent) {
    const Rel* found = nullptr;
    const ColumnDef* col = nullptr;
    for (const Rel& r : s->rels)
      for (const ColumnDef& c : r.columns)
        if (EqualsNoCase(c.name, name)) {
          if (found)
            throw MakeError(err::kAmbiguousColumn, "Ambiguous column name '" + name + "'.");
          found = &r;
          col = &c;
        }
    if (found) return Written(ColumnVal(*found, *col), name);
  }
  throw MakeError(err::kInvalidColumn, "Invalid column name '" + name + "'.");
}

// Column `col` of `r` as a plain column reference.
Val Translator::ColumnVal(const Rel& r, const ColumnDef& col) {
  Val v;
  v.sql = QuoteId(r.name) + "." + QuoteId(col.name);
  v.type = col.type;
  // A relation marked nullable makes even a NOT NULL column nullable here.
  v.type.nullable = col.type.nullable || r.nullable;
  // Aggregate leaves out COLLATE NOCASE for a text that has both this flag and nocase, so the flag
  // belongs on bare references and not on computed text.
  v.column = true;
  v.cheap = true;
  v.table = r.table;
  v.name = col.name;
  return v;
}

// A column named in the select list is returned under the name as written.
Val Translator::Written(Val v, const std::string& name) {
  v.name = name;
  return v;
}

// Unary + and -; minus of a text or date-time is 8117.
Val Translator::Unary(const Expr& e, Scope& scope) {
  if (e.op == "not") throw MakeError(err::kSyntax, "Incorrect syntax near 'not'.");
  const Expr& a = *e.args[0];
  // The sign is passed along with the digits because the range depends on it: 2147483648 alone is
  // above the int maximum, while -2147483648 is a valid int.
  if (e.op == "-" && a.kind == ExprKind::Integer) return NumberLiteral(ValueOf(a), true);
  Val v = E(a, scope);
  // Plus returns the operand untouched, texts included, so it keeps its literal and column marks.
  if (e.op == "+") return v;
  if (v.type.kind == Kind::Text || v.type.kind == Kind::DateTime)
    throw MakeError(
        8117, "Operand data type " + KindName(v.type.kind) + " is invalid for minus operator.");
  Val out = Computed("(-" + v.sql + ")", v.type);
  // The result stays a known number with its sign flipped, 1.5 to -1.5 and back, so that
  // Arithmetic can still recognise a nonzero literal divisor.
  if (v.lit == Val::Lit::Number) {
    out.lit = Val::Lit::Number;
    out.text = v.text.front() == '-' ? v.text.substr(1) : "-" + v.text;
  }
  return out;
}

// + - * / %: concatenation for texts, else the dominant numeric type, with
// datetime + number adding days; division and modulo by a value that may be
// zero go through tsql_div and tsql_mod for error 8134.
Val Translator::Arithmetic(const Expr& e, Scope& scope) {
  // The left operand is translated first, so when both are faulty the left one's error is
  // reported.
  Val a = E(*e.args[0], scope), b = E(*e.args[1], scope);
  const Kind ka = a.type.kind, kb = b.type.kind;
  // At least one side must be a text and neither may be a number or datetime. A text plus a number
  // goes on to the typed path below.
  if (e.op == "+" && (ka == Kind::Text || ka == Kind::Null || ka == Kind::Unknown) &&
      (kb == Kind::Text || kb == Kind::Null || kb == Kind::Unknown) &&
      (ka == Kind::Text || kb == Kind::Text)) {
    // Concatenation; NULL + text is NULL, as SQLite's || gives.
    SqlType t = SqlType::Of(Kind::Text);
    // Lengths add up, 10 and 5 giving 15, unless either is negative, which makes the result -1.
    t.size = (a.type.size < 0 || b.type.size < 0) ? -1 : a.type.size + b.type.size;
    // Joining two literals now keeps the result a literal, so callers that test for one, such as
    // the DatePart case in E, still see it.
    if (a.lit == Val::Lit::String && b.lit == Val::Lit::String) return StringVal(a.text + b.text);
    return Computed("(" + a.sql + " || " + b.sql + ")", t);
  }
  if (ka == Kind::Null && kb == Kind::Null) return NullVal();
  Kind k = Dominant(ka, kb);
  if (ka == Kind::Unknown || kb == Kind::Unknown) {
    if (ka == Kind::Unknown && kb == Kind::Unknown)
      throw Unsupported("'" + e.op + "' between values of unknown type");
    // An operand of unknown type takes the kind of the other side.
    k = ka == Kind::Unknown ? kb : ka;
  }
  // Two texts joined by + have already returned, so two texts get here only with another operator.
  if (k == Kind::Text)
    throw MakeError(8117,
                    "Operand data type varchar is invalid for " + OpName(e.op) + " operator.");
  if (k == Kind::DateTime) {
    // The datetime must be on the left and the number on the right. Subtraction adds the negated
    // number, so d - 7 becomes tsql_dtadd(d, -(7)); without the parentheses an operand starting
    // with a minus would form --, which SQLite reads as a comment.
    if ((ka == Kind::DateTime && IsNumeric(kb)) && (e.op == "+" || e.op == "-"))
      return Computed(
          "tsql_dtadd(" + a.sql + ", " + (e.op == "-" ? "-(" + b.sql + ")" : b.sql) + ")",
          SqlType::Of(Kind::DateTime));
    if (ka == Kind::Text || kb == Kind::Text)
      throw Unsupported("arithmetic between a datetime and a text");
    // Number + datetime and datetime - datetime end here.
    throw Unsupported("'" + e.op + "' on datetime values");
  }
  a = Coerce(a, k);
  b = Coerce(b, k);
  SqlType t = SqlType::Of(k);
  if (k == Kind::Decimal) t.size = std::max(a.type.size, b.type.size);
  if (e.op == "/" || e.op == "%") {
    // A literal divisor qualifies when it has a character other than 0, the point and the minus:
    // 10 and -0.5 do, 0.00 does not. Columns, variables and other computed divisors go through the
    // checking functions, since SQLite's own division by zero gives NULL instead of an error.
    const bool safe =
        b.lit == Val::Lit::Number && b.text.find_first_not_of("0.-") != std::string::npos;
    if (!safe)
      return Computed(
          std::string(e.op == "/" ? "tsql_div(" : "tsql_mod(") + a.sql + ", " + b.sql + ")", t);
  }
  // For integers SQLite's / truncates toward zero as the server's does, so 7 / 2 is 3.
  return Computed("(" + a.sql + " " + e.op + " " + b.sql + ")", t);
}

std::string Translator::OpName(const std::string& op) {
  if (op == "+") return "add";
  if (op == "-") return "subtract";
  if (op == "*") return "multiply";
  if (op == "/") return "divide";
  return "modulo";
}

// Searched and simple CASE: the dominant type of its branches.
Val Translator::Case(const Expr& e, Scope& scope) {
  // The arguments are the optional operand, then condition and result pairs, then the optional
  // ELSE. CASE x WHEN 1 THEN 'a' ELSE 'b' END has four: end is 3, the loop takes the pair at 1 and
  // 2, and index 3 is left for ELSE.
  std::size_t i = 0;
  std::optional<Val> operand;
  if (e.hasOperand) operand = E(*e.args[i++], scope);
  const std::size_t end = e.args.size() - (e.hasElse ? 1 : 0);
  std::vector<std::string> conds;
  std::vector<Val> results;
  for (; i + 1 < end + 1 && i + 1 < e.args.size() && i < end; i += 2) {
    // The simple form is rewritten as a searched one: the operand is translated once, but its SQL
    // is used in the comparison of each WHEN, which gives it the rules of the = operator.
    if (operand)
      conds.push_back(Compare("=", *operand, Operand(*e.args[i], scope)));
    else
      conds.push_back(Cond(*e.args[i], scope));
    results.push_back(E(*e.args[i + 1], scope));
  }
  if (e.hasElse) results.push_back(E(*e.args.back(), scope));
  // The result type: the dominant type of the branches.
  SqlType t = SqlType::Of(Kind::Null);
  // Without ELSE, a row that matches no WHEN yields NULL.
  bool nullable = !e.hasElse;
  for (const Val& r : results) {
    // A NULL branch has no say in the type and just makes the result nullable.
    if (r.type.kind == Kind::Null) {
      nullable = true;
      continue;
    }
    if (t.kind == Kind::Null) {
      t = r.type;
    } else {
      const Kind k = Dominant(t.kind, r.type.kind);
      if (t.kind == Kind::Text && r.type.kind == Kind::Text)
        t.size = (t.size < 0 || r.type.size < 0) ? -1 : std::max(t.size, r.type.size);
      else if (k != t.kind)
        t = SqlType::Of(k, k == Kind::Decimal ? r.type.size : 0);
      t.nocase = t.nocase && r.type.nocase;
    }
    nullable = nullable || r.type.nullable;
  }
  // If every branch is NULL, the result is typed as int.
  if (t.kind == Kind::Null) t.kind = Kind::Int;
  t.nullable = nullable;
  std::string sql = "CASE";
  // The branches can be converted only now, because a later one may have raised the type: with
  // results 1 and 2.5, the 1 has to be converted as well.
  for (std::size_t j = 0; j < conds.size(); ++j)
    sql += " WHEN " + conds[j] + " THEN " + Coerce(results[j], t.kind).sql;
  if (e.hasElse) sql += " ELSE " + Coerce(results.back(), t.kind).sql;
  sql += " END";
  return Computed(sql, t);
}

// A sub-query used as a value: one column (116), at most one row (512).
Val Translator::ScalarSubquery(const Expr& e, Scope& scope) {
  // Passing this scope as the parent lets the sub-query name columns of the outer query. The
  // wrapper below reads its single column as __v1, so the prefix given here and that name must
  // change together.
  Query q = TranslateQuery(*e.query, &scope, "__v");
  if (q.columns.size() != 1)
    throw MakeError(116,
                    "Only one expression can be specified in the select list when the "
                    "subquery is not introduced with EXISTS.");
  SqlType t = q.columns[0].type;
  // A sub-query without rows gives NULL, whatever its column allows, since max over nothing is
  // NULL. With one row max returns that row's value, and LIMIT 2 is enough to tell one row from
  // several.
  t.nullable = true;
  // The server refuses a value sub-query that returns more than one row.
  return Computed(
      "(SELECT CASE WHEN count(*) > 1 THEN tsql_error(512) ELSE max(\"__v1\") END "
      "FROM (SELECT \"__v1\" FROM (" +
          q.sql + ") LIMIT 2))",
      t);
}

}  // namespace lis::db::tsql::translation

// Function calls. SQL Server's built-in functions are a table of name,
// arity, result type and translation; a call of dbo.<name> is translated
// from the backend's FunctionTable (Functions.h).

#include "platform/db/tsql/Functions.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Translation.h"

namespace lis::db::tsql {

void FunctionTable::Register(SqlFunction f) {
  for (SqlFunction& known : functions_)
    if (EqualsNoCase(known.name, f.name)) {
      known = std::move(f);
      return;
    }
  functions_.push_back(std::move(f));
}

const SqlFunction* FunctionTable::Find(std::string_view name) const {
  for (const SqlFunction& f : functions_)
    if (EqualsNoCase(f.name, name)) return &f;
  return nullptr;
}

namespace translation {
namespace {

struct BuiltIn;

// One call of a built-in function being translated.
struct Call {
  Translator& t;
  const Expr& e;
  Scope& scope;
  const BuiltIn& fn;
  std::vector<Val> a;  // the arguments translated, in order (see BuiltIn::readsArgs)

  // Translates every argument into `a`, in order.
  void TranslateArgs() {
    for (const ExprPtr& x : e.args) a.push_back(t.E(*x, scope));
  }
  // Refuses a call with fewer or more arguments than the function takes (174).
  void CheckArity() const;
  // Argument i as a text.
  Val Text(std::size_t i) const { return t.ToText(a[i], 0); }
  // Argument i as a number: a text converts to int.
  Val Integer(std::size_t i) const {
    if (a[i].type.kind == Kind::Text) return t.Coerce(a[i], Kind::Int);
    return a[i];
  }
  // The call's SQL with the function's fixed result type.
  Val Typed(std::string sql) const;
};

// A built-in function. Its result type is fixed, or (no type) derived from
// its arguments by its translation. The caller translates the arguments and
// checks the arity before the translation runs, unless the function reads
// its argument expressions itself (readsArgs).
struct BuiltIn {
  std::string_view name;  // lower case, as the parser gives it
  std::size_t minArgs;
  std::size_t maxArgs;
  std::optional<SqlType> result;
  Val (*translate)(Call& call);
  bool readsArgs = false;
};

constexpr std::optional<SqlType> kFromArgs = std::nullopt;

// coalesce takes any number of arguments from two; its message names 100.
constexpr std::size_t kAnyNumber = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kAnyNumberShown = 100;

void Call::CheckArity() const {
  const std::size_t n = a.size();
  if (n < fn.minArgs || n > fn.maxArgs)
    t.Arity(e, fn.minArgs, fn.maxArgs == kAnyNumber ? kAnyNumberShown : fn.maxArgs);
}

Val Call::Typed(std::string sql) const { return Computed(std::move(sql), *fn.result); }

constexpr SqlType Of(Kind k, bool nullable = true) {
  SqlType t;
  t.kind = k;
  t.nullable = nullable;
  return t;
}

// isnull(a, b): the type of a (of b when a is NULL); b is converted to it
// and cut to a's length. Nullable only when both are.
Val IsNull(Call& c) {
  const std::vector<Val>& a = c.a;
  SqlType t = a[0].type.kind == Kind::Null ? a[1].type : a[0].type;
  Val b = a[0].type.kind == Kind::Null ? a[1] : c.t.Coerce(a[1], t.kind);
  if (t.kind == Kind::Text && t.size > 0 && b.type.kind == Kind::Text &&
      (b.type.size <= 0 || b.type.size > t.size))
    b = c.t.ToText(b, t.size);
  t.nullable = a[0].type.nullable && a[1].type.nullable;
  Val out = Computed("coalesce(" + a[0].sql + ", " + b.sql + ")", t);
  // A column or parameter with a default is still cheap to repeat.
  out.cheap = a[0].cheap && b.cheap;
  return out;
}

// coalesce(a, b, ...): the dominant type of the arguments, each converted to it.
Val Coalesce(Call& c) {
  const std::vector<Val>& a = c.a;
  Kind k = Kind::Null;
  for (const Val& v : a) k = Dominant(k, v.type.kind);
  std::string sql = "coalesce(";
  bool nullable = true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sql += (i ? ", " : "") + c.t.Coerce(a[i], k).sql;
    nullable = nullable && a[i].type.nullable;
  }
  SqlType t = SqlType::Of(k);
  t.nullable = nullable;
  return Computed(sql + ")", t);
}

// nullif(a, b): NULL when a = b (compared as = compares), else a; a's type.
Val NullIf(Call& c) {
  const std::vector<Val>& a = c.a;
  return Computed(
      "(CASE WHEN " + c.t.Compare("=", a[0], a[1]) + " THEN NULL ELSE " + a[0].sql + " END)",
      a[0].type);
}

// len(s): the length without trailing blanks.
Val Len(Call& c) { return c.Typed("length(rtrim(" + c.Text(0).sql + "))"); }

// right(s, n), left(s, n): a text of s's length.
Val RightLeft(Call& c) {
  Val s = c.Text(0);
  return Computed("tsql_" + c.e.text + "(" + s.sql + ", " + c.Integer(1).sql + ")",
                  SqlType::Of(Kind::Text, s.type.size));
}

// substring(s, start, length): a text of s's length. A start from 1 and a
// length written as numbers make SQLite's own substr, without a call into
// the backend per row.
Val Substring(Call& c) {
  const Expr& e = c.e;
  if (e.args.size() == 3 && e.args[1]->kind == ExprKind::Integer &&
      e.args[2]->kind == ExprKind::Integer) {
    auto number = [&](const Expr& x, std::int64_t& out) {
      const std::string text = c.t.ValueOf(x);
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
      return ec == std::errc() && end == text.data() + text.size();
    };
    std::int64_t start = 0, length = 0;
    if (number(*e.args[1], start) && number(*e.args[2], length) && start >= 1) {
      Val s = c.t.ToText(c.t.E(*e.args[0], c.scope), 0);
      return Computed(
          "substr(" + s.sql + ", " + std::to_string(start) + ", " + std::to_string(length) + ")",
          SqlType::Of(Kind::Text, s.type.size));
    }
  }
  c.TranslateArgs();
  c.CheckArity();
  Val s = c.Text(0);
  return Computed(
      "tsql_substring(" + s.sql + ", " + c.Integer(1).sql + ", " + c.Integer(2).sql + ")",
      SqlType::Of(Kind::Text, s.type.size));
}

// upper, lower, ltrim, rtrim (s): SQLite's function of that name; s's length.
Val SameNamed(Call& c) {
  Val s = c.Text(0);
  return Computed(c.e.text + "(" + s.sql + ")", SqlType::Of(Kind::Text, s.type.size));
}

// charindex(needle, haystack[, start]).
Val CharIndex(Call& c) {
  std::string sql = "tsql_charindex(" + c.Text(0).sql + ", " + c.Text(1).sql;
  if (c.a.size() > 2) sql += ", " + c.Integer(2).sql;
  return c.Typed(sql + ")");
}

// abs(x): x's type; a text converts to float.
Val Abs(Call& c) {
  Val v = c.a[0].type.kind == Kind::Text ? c.t.Coerce(c.a[0], Kind::Float) : c.a[0];
  if (v.type.kind == Kind::DateTime) throw Unsupported("abs of a datetime");
  return Computed("abs(" + v.sql + ")", v.type);
}

Val IsNumericFn(Call& c) { return c.Typed("tsql_isnumeric(" + c.a[0].sql + ")"); }

// getdate(), current_timestamp, sysdatetime(): the time of the statement's run.
Val GetDate(Call& c) { return c.Typed("tsql_getdate()"); }

// count(*), count([DISTINCT] x), count_big(...): never NULL. count_big
// translates its arguments first, as a function of the table does.
Val Count(Call& c) {
  if (c.e.text == "count_big") c.TranslateArgs();
  if (c.e.starArg) return c.Typed("count(*)");
  c.t.Arity(c.e, 1, 1);
  Val v = c.t.E(*c.e.args[0], c.scope);
  return c.Typed(std::string("count(") + (c.e.distinct ? "DISTINCT " : "") + v.sql + ")");
}

// max and min: the argument's type (texts ordered without regard to case);
// sum and avg: a number's type, at least int, 8117 for texts, date-times and
// bits; avg of integers is an integer. All are NULL over no rows.
Val Aggregate(Call& c) {
  const std::string& f = c.e.text;
  Val v = c.a[0];
  const std::string d = c.e.distinct ? "DISTINCT " : "";
  if (f == "max" || f == "min") {
    std::string arg = v.sql;
    if (v.type.kind == Kind::Text && !(v.column && v.type.nocase)) arg += " COLLATE NOCASE";
    SqlType t = v.type;
    t.nullable = true;
    return Computed(f + "(" + d + arg + ")", t);
  }
  if (v.type.kind == Kind::Text || v.type.kind == Kind::DateTime)
    throw MakeError(
        8117, "Operand data type " + KindName(v.type.kind) + " is invalid for " + f + " operator.");
  SqlType t = v.type;
  if (t.kind == Kind::Bit)
    throw MakeError(8117, "Operand data type bit is invalid for " + f + " operator.");
  if (t.kind == Kind::TinyInt || t.kind == Kind::SmallInt) t.kind = Kind::Int;
  t.nullable = true;
  if (f == "avg" && IsInteger(v.type.kind))
    return Computed("CAST(avg(" + d + v.sql + ") AS INTEGER)", t);
  return Computed(f + "(" + d + v.sql + ")", t);
}

// The built-in functions. Columns: name; least and most arguments; result
// type (kFromArgs: its translation derives it from the arguments);
// translation; whether the translation reads the argument expressions itself.
// clang-format off
constexpr BuiltIn kBuiltIns[] = {
    // name                args           result                    translation  reads args
    {"isnull",             2, 2,          kFromArgs,                IsNull},
    {"coalesce",           2, kAnyNumber, kFromArgs,                Coalesce},
    {"nullif",             2, 2,          kFromArgs,                NullIf},
    {"len",                1, 1,          Of(Kind::Int),            Len},
    {"right",              2, 2,          kFromArgs,                RightLeft},
    {"left",               2, 2,          kFromArgs,                RightLeft},
    {"substring",          3, 3,          kFromArgs,                Substring,   true},
    {"upper",              1, 1,          kFromArgs,                SameNamed},
    {"lower",              1, 1,          kFromArgs,                SameNamed},
    {"ltrim",              1, 1,          kFromArgs,                SameNamed},
    {"rtrim",              1, 1,          kFromArgs,                SameNamed},
    {"charindex",          2, 3,          Of(Kind::Int),            CharIndex},
    {"abs",                1, 1,          kFromArgs,                Abs},
    {"isnumeric",          1, 1,          Of(Kind::Int),            IsNumericFn},
    {"getdate",            0, 0,          Of(Kind::DateTime),       GetDate},
    {"current_timestamp",  0, 0,          Of(Kind::DateTime),       GetDate},
    {"sysdatetime",        0, 0,          Of(Kind::DateTime),       GetDate},
    {"count",              1, 1,          Of(Kind::Int, false),     Count,       true},
    {"count_big",          1, 1,          Of(Kind::BigInt, false),  Count,       true},
    {"sum",                1, 1,          kFromArgs,                Aggregate},
    {"avg",                1, 1,          kFromArgs,                Aggregate},
    {"max",                1, 1,          kFromArgs,                Aggregate},
    {"min",                1, 1,          kFromArgs,                Aggregate},
};
// clang-format on

const BuiltIn* FindBuiltIn(std::string_view name) {
  for (const BuiltIn& f : kBuiltIns)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace

void Translator::Arity(const Expr& e, std::size_t lo, std::size_t hi) {
  if (e.args.size() < lo || e.args.size() > hi)
    throw MakeError(174, "The " + e.text + " function requires " + std::to_string(lo) +
                             (lo == hi ? "" : " to " + std::to_string(hi)) + " argument(s).");
}

// A built-in function from the table. The arguments of an unknown name are
// translated before it is refused, so that an error inside them comes first.
Val Translator::Function(const Expr& e, Scope& scope) {
  if (!e.schema.empty()) return DatabaseFunction(e, scope);
  const BuiltIn* fn = FindBuiltIn(e.text);
  if (fn && fn->readsArgs) {
    Call call{*this, e, scope, *fn, {}};
    return fn->translate(call);
  }
  std::vector<Val> a;
  for (const ExprPtr& x : e.args) a.push_back(E(*x, scope));
  if (!fn) throw MakeError(195, "'" + e.text + "' is not a recognized built-in function name.");
  Call call{*this, e, scope, *fn, std::move(a)};
  call.CheckArity();
  return fn->translate(call);
}

// dbo.<name>(...): the function the backend registered under that name.
Val Translator::DatabaseFunction(const Expr& e, Scope& scope) {
  if (!EqualsNoCase(e.schema, "dbo")) throw Unsupported("the schema " + e.schema);
  const SqlFunction* fn = schema_.FindFunction(e.text);
  if (!fn)
    throw MakeError(4121,
                    "Cannot find either column \"dbo\" or the user-defined function or "
                    "aggregate \"dbo." +
                        e.text + "\", or the name is ambiguous.");
  Arity(e, fn->arity, fn->arity);
  std::string sql = fn->sql + "(";
  for (std::size_t i = 0; i < e.args.size(); ++i)
    sql += (i ? ", " : "") + ToText(Operand(*e.args[i], scope), 0).sql;
  return Computed(sql + ")", fn->result);
}

}  // namespace translation
}  // namespace lis::db::tsql

// Literals and parameters: which literals are bound and which are written
// into the SQL, and the facts a translation records of their values.

#include <algorithm>

#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Translation.h"

namespace lis::db::tsql::translation {

// The parameter (?n) that binds a variable (name lower case, without @) or a
// system variable ("@@error"); a name used twice is bound once.
std::string Translator::Param(const std::string& name) {
  const bool system = name.rfind("@@", 0) == 0;
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (params_[i].source != tsql::Param::Source::Literal && params_[i].name == name)
      return "?" + std::to_string(i + 1);
  tsql::Param p;
  p.source = system ? tsql::Param::Source::System : tsql::Param::Source::Variable;
  p.name = name;
  params_.push_back(std::move(p));
  return "?" + std::to_string(params_.size());
}

// The parameter (?n) that binds the literal in `slot`, once per slot.
std::string Translator::LiteralParam(std::size_t slot) {
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (params_[i].source == tsql::Param::Source::Literal && params_[i].slot == slot)
      return "?" + std::to_string(i + 1);
  tsql::Param p;
  p.source = tsql::Param::Source::Literal;
  p.slot = slot;
  params_.push_back(std::move(p));
  return "?" + std::to_string(params_.size());
}

// True for a string or number literal.
bool Translator::IsLiteral(const Expr& e) {
  return e.kind == ExprKind::String || e.kind == ExprKind::Integer || e.kind == ExprKind::Decimal ||
         e.kind == ExprKind::Float;
}

// The literal of the text being run in the expression's slot; kEngine when
// the text has none there.
const Literal& Translator::LiteralOf(const Expr& e) const {
  if (e.slot >= literals_.size())
    throw MakeError(err::kEngine, "A literal of the batch is missing from its text.");
  return literals_[e.slot];
}

// Records that the translation relies on `what` of the literal in `slot`
// (for AtMost, that its length does not exceed `bound`).
void Translator::Learn(LiteralFact::What what, std::size_t slot, int bound) {
  for (const LiteralFact& f : facts_)
    if (f.slot == slot && f.what == what &&
        (what != LiteralFact::What::AtMost || f.number <= bound))
      return;
  const Literal& l = literals_.at(slot);
  LiteralFact f;
  f.what = what;
  f.slot = slot;
  switch (what) {
    case LiteralFact::What::Value:
      f.value = std::string(l.raw);
      break;
    case LiteralFact::What::Length:
      f.number = l.Length();
      break;
    case LiteralFact::What::AtMost:
      f.number = bound;
      break;
    case LiteralFact::What::DateTime:
    case LiteralFact::What::Date:
      break;
  }
  facts_.push_back(std::move(f));
}

// The value of a literal: the translation then serves only texts with the
// same value there.
std::string Translator::ValueOf(const Expr& e) {
  const Literal& l = LiteralOf(e);
  Learn(LiteralFact::What::Value, e.slot);
  return l.Text();
}

// A text literal bound as a parameter; `sized` gives it its length as its
// size (recorded), else its size is unknown.
Val Translator::BoundText(const Expr& e, bool sized) {
  const Literal& l = LiteralOf(e);
  Val v;
  v.sql = LiteralParam(e.slot);
  v.type = SqlType::Of(Kind::Text);
  if (sized) {
    Learn(LiteralFact::What::Length, e.slot);
    v.type.size = std::max(1, l.Length());
  }
  v.type.nullable = false;
  v.lit = Val::Lit::Bound;
  v.slot = e.slot;
  v.cheap = true;
  return v;
}

// An integer literal: bound when its class is int or bigint.
Val Translator::IntegerLiteral(const Expr& e) {
  const char cls = IntegerClass(LiteralOf(e).raw);
  if (cls == 'n') return NumberLiteral(ValueOf(e), false);
  Val v;
  v.sql = LiteralParam(e.slot);
  v.type = SqlType::Of(cls == 'i' ? Kind::Int : Kind::BigInt);
  v.type.nullable = false;
  v.lit = Val::Lit::Bound;
  v.slot = e.slot;
  v.cheap = true;
  return v;
}

// A literal written into the SQL as the text has it, its value recorded.
Val Translator::Fixed(const Expr& e) {
  switch (e.kind) {
    case ExprKind::String: {
      Val v = StringVal(ValueOf(e));
      v.type.size = std::max(1, v.type.size);
      return v;
    }
    case ExprKind::Integer:
      return NumberLiteral(ValueOf(e), false);
    case ExprKind::Decimal: {
      const std::string text = ValueOf(e);
      const std::size_t dot = text.find('.');
      Val v = Constant(text, Kind::Decimal, Val::Lit::Number, text);
      v.type.size = static_cast<int>(text.size() - dot - 1);
      if (v.sql.front() == '.') v.sql = "0" + v.sql;
      if (v.sql.back() == '.') v.sql += "0";
      return v;
    }
    case ExprKind::Float: {
      const std::string text = ValueOf(e);
      return Constant(text.front() == '.' ? "0" + text : text, Kind::Float, Val::Lit::Number, text);
    }
    default:
      throw MakeError(err::kEngine, "Fixed is only for literals.");
  }
}

// A bound literal made fixed, for a use that needs its value.
Val Translator::Pin(const Val& v) {
  if (v.lit != Val::Lit::Bound) return v;
  const Literal& l = literals_.at(v.slot);
  Expr e;
  e.kind = l.kind == TokenKind::String ? ExprKind::String : ExprKind::Integer;
  e.slot = v.slot;
  return Fixed(e);
}

// An operand whose size does not matter, only its value: a text literal is
// bound without a recorded length.
Val Translator::Operand(const Expr& e, Scope& scope) {
  if (e.kind == ExprKind::String) return BoundText(e, false);
  return E(e, scope);
}

// An integer written into the SQL: int, bigint, or beyond bigint the
// numeric(19,0) the server makes of it; `negative` for one after a minus.
Val Translator::NumberLiteral(const std::string& digits, bool negative) {
  // Integers beyond bigint are numeric(19,0) on the server.
  std::string t = digits;
  while (t.size() > 1 && t.front() == '0') t.erase(t.begin());
  if (t.size() > 19 || (t.size() == 19 && t > "9223372036854775807")) {
    if (negative && t == "9223372036854775808")
      return Constant("(-9223372036854775808)", Kind::Decimal, Val::Lit::Number,
                      "-9223372036854775808");
    const std::string text = (negative ? "-" : "") + t + ".0";
    return Constant(text, Kind::Decimal, Val::Lit::Number, text);
  }
  std::int64_t v = std::stoll(t);
  if (negative) v = -v;
  Val out = IntVal(v);
  if (negative) out.sql = "(" + out.sql + ")";
  return out;
}

}  // namespace lis::db::tsql::translation

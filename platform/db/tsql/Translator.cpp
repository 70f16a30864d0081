// The layer's entry points: one translation per statement, value or
// condition, with the parameters and literal facts it collected.

#include "platform/db/tsql/Translator.h"

#include <algorithm>

#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Translation.h"

namespace lis::db::tsql {

// The pointer leads into `columns` and stays valid only while that vector is unchanged; null means
// that no column has the name, compared without regard to case.
const ColumnDef* TableDef::Find(std::string_view column) const {
  for (const ColumnDef& c : columns)
    if (EqualsNoCase(c.name, column)) return &c;
  return nullptr;
}

// A date-time text in the canonical form, or with `dateOnly` a date written
// yyyy-mm-dd (midnight of that day): a valid date-time either way.
bool CanonicalDateText(std::string_view text, bool dateOnly) {
  if (!dateOnly) return IsCanonical(text);
  // Without this check the copy below would take just the first ten characters of a longer text
  // and ignore the rest.
  if (text.size() != 10) return false;
  char full[] = "yyyy-mm-dd 00:00:00.000";
  text.copy(full, 10);
  // The size leaves out the closing NUL: 2024-03-05 is tested as the 23 characters "2024-03-05
  // 00:00:00.000".
  return IsCanonical(std::string_view(full, sizeof full - 1));
}

// Tests a fact that Learn recorded against the literals given here, which may come from another
// text; a slot they don't have fails.
bool LiteralFact::Holds(const Literals& literals) const {
  if (slot >= literals.size()) return false;
  const Literal& l = literals[slot];
  switch (what) {
    case What::Value:
      // Compares the raw spelling, as Learn stored it, so 1 and 01 differ.
      return l.raw == value;
    case What::Length:
      return l.Length() == number;
    case What::DateTime:
      return CanonicalDateText(l.raw, false);
    case What::Date:
      return CanonicalDateText(l.raw, true);
    case What::AtMost:
      // As written it has at least as many bytes as characters.
      return l.raw.size() <= static_cast<std::size_t>(std::max(number, 0)) || l.Length() <= number;
  }
  return false;
}

// A translation without facts fits any literals, since it relies on none of their values.
bool Translated::Fits(const Literals& literals) const {
  for (const LiteralFact& f : facts)
    if (!f.Holds(literals)) return false;
  return true;
}

namespace translation {

// Moves both lists out, so it must run once, after the SQL is complete: ?n in the SQL is entry n -
// 1 of `params`.
void Translator::Finish(Translated& t) {
  t.params = std::move(params_);
  t.facts = std::move(facts_);
}

Translated Translator::Statement_(const Statement& st) {
  Translated t;
  switch (st.kind) {
    case StmtKind::Select: {
      Query q = TranslateQuery(*st.query, nullptr);
      t.sql = std::move(q.sql);
      t.columns = std::move(q.columns);
      t.returnsRows = true;
      break;
    }
    case StmtKind::Insert:
      t.sql = Insert(st);
      t.changesRows = true;
      break;
    case StmtKind::Update:
      t.sql = Update(st);
      t.changesRows = true;
      break;
    case StmtKind::Delete:
      t.sql = Delete(st);
      t.changesRows = true;
      break;
    default:
      throw Unsupported("this statement kind");
  }
  return t;
}

Translated Translator::Value(const Expr& e, const SqlType& target) {
  // The scope has no tables, so the value can't draw on a column of an enclosing query.
  Scope scope;
  Val v = Assign(Operand(e, scope), target, "@variable", true);
  Translated t;
  t.sql = "SELECT " + v.sql;
  return t;
}

Translated Translator::Condition(const Expr& e) {
  Scope scope;
  Translated t;
  // A condition that comes out as NULL takes the ELSE branch, so the result is 1 or 0 and never
  // NULL.
  t.sql = "SELECT CASE WHEN " + Cond(e, scope) + " THEN 1 ELSE 0 END";
  return t;
}

}  // namespace translation

using translation::Translator;

Translated TranslateStatement(const Statement& st, SchemaSource& schema, const VariableTypes& vars,
                              const Literals& literals) {
  // Each call has its own Translator, so parameter numbers start at ?1 and no facts carry over.
  Translator t(schema, vars, literals);
  Translated out = t.Statement_(st);
  t.Finish(out);
  return out;
}

Translated TranslateValue(const Expr& value, const SqlType& target, SchemaSource& schema,
                          const VariableTypes& vars, const Literals& literals) {
  Translator t(schema, vars, literals);
  Translated out = t.Value(value, target);
  t.Finish(out);
  return out;
}

Translated TranslateCondition(const Expr& cond, SchemaSource& schema, const VariableTypes& vars,
                              const Literals& literals) {
  Translator t(schema, vars, literals);
  Translated out = t.Condition(cond);
  t.Finish(out);
  return out;
}

}  // namespace lis::db::tsql

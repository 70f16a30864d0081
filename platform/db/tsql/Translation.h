#pragma once
// The translator's working parts, shared by the files that hold its steps;
// nothing here is part of the layer's interface (Translator.h).
//   Translator.cpp   the entry points
//   Literals.cpp     literals (bound, fixed, recorded) and parameters
//   Expressions.cpp  values: names, variables, operators, CASE, CAST, sub-queries
//   Conversions.cpp  SQL Server's implicit conversions, CAST and assignment
//   Conditions.cpp   comparisons, BETWEEN, IN, LIKE, EXISTS
//   Functions.cpp    the built-in functions (a table) and the database's own
//   Select.cpp       queries: select list, FROM, UNION, ORDER BY, TOP
//   Dml.cpp          INSERT, UPDATE and DELETE

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"
#include "platform/db/tsql/Translator.h"

namespace lis::db::tsql::translation {

// A translated expression: its SQLite text and its static type.
struct Val {
  std::string sql;
  SqlType type;
  // Number and String: a constant written into the SQL, `text` its value;
  // Bound: a literal of the text bound as a parameter, whose value the
  // translation does not know.
  enum class Lit { None, Null, Number, String, Bound } lit = Lit::None;
  std::string text;      // literal value (string value or number text)
  std::size_t slot = 0;  // Bound: the literal's slot
  bool column = false;   // a plain column reference
  bool cheap = false;    // a column or parameter: may be repeated in the text
  bool trimmed = false;  // a text that never ends in a blank (a comparison need not trim it)
  std::string table;     // base table of a plain column reference
  std::string name;      // column name of a plain column reference
};

// A name as a SQLite identifier, in double quotes.
inline std::string QuoteId(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

inline std::string RTrimBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Length in characters of a UTF-8 text.
inline int CharLength(std::string_view s) {
  int n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first n characters of a UTF-8 text.
inline std::string CharPrefix(std::string_view s, int n) {
  std::size_t i = 0;
  int count = 0;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return std::string(s.substr(0, i));
}

inline Val Constant(std::string sql, Kind k, Val::Lit lit, std::string text, int size = 0) {
  Val v;
  v.sql = std::move(sql);
  v.type = SqlType::Of(k, size);
  v.type.nullable = lit == Val::Lit::Null;
  v.lit = lit;
  v.text = std::move(text);
  v.cheap = true;
  return v;
}

inline Val NullVal() { return Constant("NULL", Kind::Null, Val::Lit::Null, ""); }

inline Val StringVal(const std::string& s) {
  return Constant(text::QuoteSql(s), Kind::Text, Val::Lit::String, s, std::max(1, CharLength(s)));
}

inline Val IntVal(std::int64_t v) {
  const Kind k =
      v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()
          ? Kind::Int
          : Kind::BigInt;
  return Constant(std::to_string(v), k, Val::Lit::Number, std::to_string(v));
}

inline Val Computed(std::string sql, SqlType t) {
  Val v;
  v.sql = std::move(sql);
  v.type = t;
  return v;
}

// A table or derived table of a FROM clause, under the name the query uses.
struct Rel {
  std::string name;   // alias, or the table name as written
  std::string table;  // base table name, empty for derived tables
  std::vector<ColumnDef> columns;
  bool nullable = false;  // the inner side of an outer join
  bool hasRowid = false;
};

// The tables a query can name; an inner query sees those of its outer ones.
struct Scope {
  Scope* parent = nullptr;
  std::vector<Rel> rels;
};

// An item of a select list.
struct Item {
  Val val;
  std::string name;
};

// A translated query and its result columns.
struct Query {
  std::string sql;
  std::vector<OutputColumn> columns;
};

// One SELECT of a query (a branch of a UNION), translated but not yet
// written out.
struct Core {
  const Select* source = nullptr;
  std::vector<Item> items;
  std::string rest;  // FROM ... WHERE ... GROUP BY ... HAVING ...
  bool distinct = false;
  std::string limit;
  Scope scope;
};

// One translation: the schema, variables and literals it reads, and the
// parameters and literal facts it collects. The steps are defined in the
// files listed above; each states its contract where it is defined.
class Translator {
 public:
  Translator(SchemaSource& schema, const VariableTypes& vars, const Literals& literals)
      : schema_(schema), vars_(vars), literals_(literals) {}

  // Moves the parameters and literal facts of the translation into `t`.
  void Finish(Translated& t);

  // Translator.cpp
  Translated Statement_(const Statement& st);
  Translated Value(const Expr& e, const SqlType& target);
  Translated Condition(const Expr& e);

  // Select.cpp
  Query TranslateQuery(const Select& q, Scope* parent, const std::string& aliasPrefix = {});
  std::unique_ptr<Core> TranslateCore(const Select& s, Scope* parent);
  std::string Assemble(const Core& c, const std::string& aliasPrefix, bool firstBranch);
  void ExpandStar(const Expr& star, Scope& scope, std::vector<Item>& out);
  std::string OrderTerm(const Expr& e, Core& c);
  std::string UnionOrderTerm(const Expr& e, const std::vector<OutputColumn>& cols);
  const TableDef& Table(const std::string& name);
  void AddRel(Scope& scope, Rel rel);
  std::string FromItem(const TableRef& t, Scope& scope);

  // Dml.cpp
  const Rel& FromTarget(const Statement& st, Scope& scope);
  std::string Insert(const Statement& st);
  std::string SetColumn(const Assignment& a, const TableDef& def, const Rel* target);
  std::string Update(const Statement& st);
  std::string WriteFilter(const Expr& where, Scope& scope);
  std::string FromList(const Statement& st, Scope& scope);
  std::string Delete(const Statement& st);

  // Literals.cpp
  std::string Param(const std::string& name);
  std::string LiteralParam(std::size_t slot);
  static bool IsLiteral(const Expr& e);
  const Literal& LiteralOf(const Expr& e) const;
  void Learn(LiteralFact::What what, std::size_t slot, int bound = 0);
  std::string ValueOf(const Expr& e);
  Val BoundText(const Expr& e, bool sized);
  Val IntegerLiteral(const Expr& e);
  Val Fixed(const Expr& e);
  Val Pin(const Val& v);
  Val Operand(const Expr& e, Scope& scope);
  Val NumberLiteral(const std::string& digits, bool negative);

  // Expressions.cpp
  Val E(const Expr& e, Scope& scope);
  Val ColumnRef(const Expr& e, Scope& scope);
  Val ColumnVal(const Rel& r, const ColumnDef& col);
  static Val Written(Val v, const std::string& name);
  Val Unary(const Expr& e, Scope& scope);
  Val Arithmetic(const Expr& e, Scope& scope);
  static std::string OpName(const std::string& op);
  Val Case(const Expr& e, Scope& scope);
  Val ScalarSubquery(const Expr& e, Scope& scope);

  // Conversions.cpp
  Val Coerce(const Val& v, Kind k);
  Val FoldText(const std::string& text, Kind k);
  Val ToText(const Val& v, int n, int style = 0);
  Val CastTo(const Val& v, const SqlType& target, int style);
  Val Assign(const Val& v, const SqlType& target, const std::string& column, bool variable = false);
  std::optional<Val> BoundDateTime(const Val& v);

  // Conditions.cpp
  std::string Cond(const Expr& e, Scope& scope);
  static Kind CompareKind(Kind a, Kind b);
  static std::string TrimmedSide(const Val& v);
  std::string RangeEquals(const Val& col, const Val& other, bool united);
  std::string NoCaseRangeEquals(const Val& e, const Val& x);
  static bool NoCaseColumn(const Val& v);
  std::string TextEquals(const Val& a, const Val& b);
  std::string Compare(const std::string& op, Val a, Val b);
  std::string Between(const Expr& e, Scope& scope);
  std::string InList(const Expr& e, Scope& scope);
  std::string InSelect(const Expr& e, Scope& scope);
  std::string Like(const Expr& e, Scope& scope);
  std::optional<std::string> NoteKeyPart(const Val& a, const Val& b);
  std::string KeyConditions(const std::string& cond) const;

  // Functions.cpp
  void Arity(const Expr& e, std::size_t lo, std::size_t hi);
  Val Function(const Expr& e, Scope& scope);
  Val DatabaseFunction(const Expr& e, Scope& scope);

 private:
  SchemaSource& schema_;
  const VariableTypes& vars_;
  const Literals& literals_;
  std::vector<tsql::Param> params_;
  std::vector<LiteralFact> facts_;
  // While the WHERE of a single-table UPDATE or DELETE is translated: there a
  // text equality stays one range (RangeEquals).
  bool writeFilter_ = false;
  // While a conjunct of that WHERE itself is translated (not one under OR,
  // NOT, CASE or a sub-query): its equalities of a column with a value are
  // noted in keyParts_, for KeyConditions.
  bool keyConjunct_ = false;
  struct KeyPart {
    std::string column;  // the column, as written in the statement
    std::string value;   // the value it equals, as compared (a text trimmed)
    bool text = false;   // a text equality, written as a range on the column
  };
  std::vector<KeyPart> keyParts_;
};

}  // namespace lis::db::tsql::translation

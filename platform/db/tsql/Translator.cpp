#include "platform/db/tsql/Translator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>

#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Lexer.h"

namespace lis::db::tsql {

const ColumnDef* TableDef::Find(std::string_view column) const {
  for (const ColumnDef& c : columns)
    if (EqualsNoCase(c.name, column)) return &c;
  return nullptr;
}

bool LiteralFact::Holds(const Literals& literals) const {
  if (slot >= literals.size()) return false;
  const Literal& l = literals[slot];
  switch (what) {
    case What::Value:
      return l.raw == value;
    case What::Length:
      return l.Length() == number;
  }
  return false;
}

bool Translated::Fits(const Literals& literals) const {
  for (const LiteralFact& f : facts)
    if (!f.Holds(literals)) return false;
  return true;
}

namespace {

std::string QuoteId(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string QuoteText(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string RTrimBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Length in characters of a UTF-8 text.
int CharLength(std::string_view s) {
  int n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first n characters of a UTF-8 text.
std::string CharPrefix(std::string_view s, int n) {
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
  std::string table;     // base table of a plain column reference
  std::string name;      // column name of a plain column reference
};

Val Constant(std::string sql, Kind k, Val::Lit lit, std::string text, int size = 0) {
  Val v;
  v.sql = std::move(sql);
  v.type = SqlType::Of(k, size);
  v.type.nullable = lit == Val::Lit::Null;
  v.lit = lit;
  v.text = std::move(text);
  v.cheap = true;
  return v;
}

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

Val NullVal() { return Constant("NULL", Kind::Null, Val::Lit::Null, ""); }

Val StringVal(const std::string& s) {
  return Constant(QuoteText(s), Kind::Text, Val::Lit::String, s, std::max(1, CharLength(s)));
}

Val IntVal(std::int64_t v) {
  const Kind k =
      v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()
          ? Kind::Int
          : Kind::BigInt;
  return Constant(std::to_string(v), k, Val::Lit::Number, std::to_string(v));
}

Val Computed(std::string sql, SqlType t) {
  Val v;
  v.sql = std::move(sql);
  v.type = t;
  return v;
}

struct Rel {
  std::string name;   // alias, or the table name as written
  std::string table;  // base table name, empty for derived tables
  std::vector<ColumnDef> columns;
  bool nullable = false;  // the inner side of an outer join
  bool hasRowid = false;
};

struct Scope {
  Scope* parent = nullptr;
  std::vector<Rel> rels;
};

struct Item {
  Val val;
  std::string name;
};

class Translator {
 public:
  Translator(SchemaSource& schema, const VariableTypes& vars, const Literals& literals)
      : schema_(schema), vars_(vars), literals_(literals) {}

  // Moves the parameters and literal facts of the translation into `t`.
  void Finish(Translated& t) {
    t.params = std::move(params_);
    t.facts = std::move(facts_);
  }

  // ---- queries ------------------------------------------------------------

  struct Query {
    std::string sql;
    std::vector<OutputColumn> columns;
  };

  // `aliasPrefix` forces the names of the output columns to prefix1,
  // prefix2, ... so that a wrapping query can address them.
  Query TranslateQuery(const Select& q, Scope* parent, const std::string& aliasPrefix = {}) {
    std::vector<std::unique_ptr<Core>> branches;
    for (const Select* s = &q; s; s = s->next.get()) branches.push_back(TranslateCore(*s, parent));
    Core& first = *branches.front();
    const std::size_t width = first.items.size();
    for (auto& b : branches)
      if (b->items.size() != width)
        throw MakeError(205,
                        "All queries combined using a UNION, INTERSECT or EXCEPT operator must "
                        "have an equal number of expressions in their target lists.");
    // The type of each column of a UNION is the dominant type of its branches.
    std::vector<SqlType> types;
    for (std::size_t i = 0; i < width; ++i) {
      SqlType t = first.items[i].val.type;
      for (std::size_t b = 1; b < branches.size(); ++b) {
        const SqlType& o = branches[b]->items[i].val.type;
        t.kind = Dominant(t.kind, o.kind);
        t.nullable = t.nullable || o.nullable;
        if (t.kind == Kind::Text)
          t.size = (t.size < 0 || o.size < 0) ? -1 : std::max(t.size, o.size);
        t.nocase = t.nocase && o.nocase;
      }
      types.push_back(t);
    }
    Query out;
    for (std::size_t b = 0; b < branches.size(); ++b) {
      Core& c = *branches[b];
      if (branches.size() > 1)
        for (std::size_t i = 0; i < width; ++i)
          if (c.items[i].val.type.kind != types[i].kind)
            c.items[i].val = Coerce(c.items[i].val, types[i].kind);
      std::string part = Assemble(c, aliasPrefix, b == 0);
      if (!c.limit.empty()) {
        if (branches.size() > 1) part = "SELECT * FROM (" + part + " LIMIT " + c.limit + ")";
      }
      if (b > 0) out.sql += branches[b - 1]->source->nextAll ? " UNION ALL " : " UNION ";
      out.sql += part;
    }
    for (std::size_t i = 0; i < width; ++i) {
      OutputColumn col;
      col.name = first.items[i].name;
      col.type = types[i];
      if (branches.size() == 1 && first.items[i].val.column) col.table = first.items[i].val.table;
      out.columns.push_back(std::move(col));
    }
    // ORDER BY of the whole query.
    if (!q.orderBy.empty()) {
      std::string order;
      for (const OrderItem& o : q.orderBy) {
        if (!order.empty()) order += ", ";
        order +=
            branches.size() > 1 ? UnionOrderTerm(*o.expr, out.columns) : OrderTerm(*o.expr, first);
        if (o.desc) order += " DESC";
      }
      out.sql += " ORDER BY " + order;
    }
    if (branches.size() == 1 && !first.limit.empty()) out.sql += " LIMIT " + first.limit;
    return out;
  }

  // ---- statements -----------------------------------------------------------

  Translated Statement_(const Statement& st) {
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

  Translated Value(const Expr& e, const SqlType& target) {
    Scope scope;
    Val v = Assign(Operand(e, scope), target, "@variable", true);
    Translated t;
    t.sql = "SELECT " + v.sql;
    return t;
  }

  Translated Condition(const Expr& e) {
    Scope scope;
    Translated t;
    t.sql = "SELECT CASE WHEN " + Cond(e, scope) + " THEN 1 ELSE 0 END";
    return t;
  }

 private:
  struct Core {
    const Select* source = nullptr;
    std::vector<Item> items;
    std::string rest;  // FROM ... WHERE ... GROUP BY ... HAVING ...
    bool distinct = false;
    std::string limit;
    Scope scope;
  };

  std::unique_ptr<Core> TranslateCore(const Select& s, Scope* parent) {
    auto c = std::make_unique<Core>();
    c->source = &s;
    c->scope.parent = parent;
    c->distinct = s.distinct;
    if (!s.from.empty()) {
      std::string from;
      for (const TableRefPtr& t : s.from) {
        if (!from.empty()) from += ", ";
        from += FromItem(*t, c->scope);
      }
      c->rest += " FROM " + from;
    }
    for (const SelectItem& it : s.items) {
      if (it.expr->kind == ExprKind::Star) {
        ExpandStar(*it.expr, c->scope, c->items);
        continue;
      }
      Item item;
      item.val = E(*it.expr, c->scope);
      if (!it.alias.empty())
        item.name = it.alias;
      else if (item.val.column)
        item.name = item.val.name;
      c->items.push_back(std::move(item));
    }
    if (s.where) c->rest += " WHERE " + Cond(*s.where, c->scope);
    if (!s.groupBy.empty()) {
      std::string g;
      for (const ExprPtr& e : s.groupBy) {
        if (!g.empty()) g += ", ";
        // A bare number is a position in SQLite: it stays as written.
        Val v = IsLiteral(*e) ? Fixed(*e) : E(*e, c->scope);
        g += v.sql;
        if (v.type.kind == Kind::Text && !(v.column && v.type.nocase)) g += " COLLATE NOCASE";
      }
      c->rest += " GROUP BY " + g;
    }
    if (s.having) c->rest += " HAVING " + Cond(*s.having, c->scope);
    if (s.top) {
      Val n = IsLiteral(*s.top) ? Fixed(*s.top) : E(*s.top, c->scope);
      if (!IsInteger(n.type.kind) && n.type.kind != Kind::Unknown)
        throw MakeError(1060, "The number of rows provided for a TOP clause must be an integer.");
      c->limit = n.sql;
    }
    return c;
  }

  std::string Assemble(const Core& c, const std::string& aliasPrefix, bool firstBranch) {
    std::string sql = c.distinct ? "SELECT DISTINCT " : "SELECT ";
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      if (i) sql += ", ";
      sql += c.items[i].val.sql;
      if (!aliasPrefix.empty() && firstBranch)
        sql += " AS " + QuoteId(aliasPrefix + std::to_string(i + 1));
      else if (!c.items[i].name.empty())
        sql += " AS " + QuoteId(c.items[i].name);
    }
    sql += c.rest;
    return sql;
  }

  void ExpandStar(const Expr& star, Scope& scope, std::vector<Item>& out) {
    auto add = [&](const Rel& r) {
      for (const ColumnDef& col : r.columns) {
        Item item;
        item.val = ColumnVal(r, col);
        item.name = col.name;
        out.push_back(std::move(item));
      }
    };
    if (star.parts.empty()) {
      if (scope.rels.empty()) throw MakeError(263, "Must specify table to select from.");
      for (const Rel& r : scope.rels) add(r);
      return;
    }
    const std::string& q = star.parts.back();
    for (const Rel& r : scope.rels)
      if (EqualsNoCase(r.name, q)) return add(r);
    throw MakeError(err::kMultiPartNotBound,
                    "The multi-part identifier \"" + q + "\" could not be bound.");
  }

  Val ColumnVal(const Rel& r, const ColumnDef& col) {
    Val v;
    v.sql = QuoteId(r.name) + "." + QuoteId(col.name);
    v.type = col.type;
    v.type.nullable = col.type.nullable || r.nullable;
    v.column = true;
    v.cheap = true;
    v.table = r.table;
    v.name = col.name;
    return v;
  }

  // A column named in the select list is returned under the name as written.
  static Val Written(Val v, const std::string& name) {
    v.name = name;
    return v;
  }

  // ORDER BY of a single SELECT: a bare name is first a select-list alias.
  std::string OrderTerm(const Expr& e, Core& c) {
    if (e.kind == ExprKind::Integer) return ValueOf(e);
    if (e.kind == ExprKind::Column && e.parts.size() == 1) {
      for (const Item& it : c.items)
        if (!it.name.empty() && EqualsNoCase(it.name, e.parts[0])) {
          // An alias that is not also a plain column of that name.
          std::string term = QuoteId(it.name);
          if (it.val.type.kind == Kind::Text && !(it.val.column && it.val.type.nocase))
            term += " COLLATE NOCASE";
          return term;
        }
    }
    Val v = E(e, c.scope);
    if (v.type.kind == Kind::Text && !(v.column && v.type.nocase)) return v.sql + " COLLATE NOCASE";
    return v.sql;
  }

  std::string UnionOrderTerm(const Expr& e, const std::vector<OutputColumn>& cols) {
    if (e.kind == ExprKind::Integer) return ValueOf(e);
    if (e.kind == ExprKind::Column) {
      for (const OutputColumn& c : cols)
        if (!c.name.empty() && EqualsNoCase(c.name, e.parts.back())) {
          std::string term = QuoteId(c.name);
          if (c.type.kind == Kind::Text) term += " COLLATE NOCASE";
          return term;
        }
    }
    throw MakeError(104,
                    "ORDER BY items must appear in the select list if the statement contains a "
                    "UNION, INTERSECT or EXCEPT operator.");
  }

  // ---- FROM -------------------------------------------------------------------

  const TableDef& Table(const std::string& name) {
    const TableDef* t = schema_.FindTable(name);
    if (!t) throw MakeError(err::kInvalidObject, "Invalid object name '" + name + "'.");
    return *t;
  }

  void AddRel(Scope& scope, Rel rel) {
    for (const Rel& r : scope.rels)
      if (EqualsNoCase(r.name, rel.name))
        throw MakeError(1011, "The correlation name '" + rel.name +
                                  "' is specified multiple times in a FROM clause.");
    scope.rels.push_back(std::move(rel));
  }

  std::string FromItem(const TableRef& t, Scope& scope) {
    switch (t.kind) {
      case TableRef::Kind::Table: {
        if (!t.schema.empty() && !EqualsNoCase(t.schema, "dbo"))
          throw Unsupported("the schema " + t.schema);
        const TableDef& def = Table(t.name);
        Rel r;
        r.name = t.alias.empty() ? t.name : t.alias;
        r.table = def.name;
        r.columns = def.columns;
        r.hasRowid = def.hasRowid;
        std::string sql = QuoteId(def.name);
        if (!t.alias.empty() || def.name != t.name) sql += " AS " + QuoteId(r.name);
        AddRel(scope, std::move(r));
        return sql;
      }
      case TableRef::Kind::Derived: {
        Query q = TranslateQuery(*t.query, scope.parent);
        Rel r;
        r.name = t.alias;
        for (std::size_t i = 0; i < q.columns.size(); ++i) {
          const OutputColumn& c = q.columns[i];
          if (c.name.empty())
            throw MakeError(8155, "No column name was specified for column " +
                                      std::to_string(i + 1) + " of '" + t.alias + "'.");
          for (const ColumnDef& other : r.columns)
            if (EqualsNoCase(other.name, c.name))
              throw MakeError(err::kDuplicateColumn, "The column '" + c.name +
                                                         "' was specified multiple times for '" +
                                                         t.alias + "'.");
          r.columns.push_back(ColumnDef{c.name, c.type});
        }
        AddRel(scope, std::move(r));
        return "(" + q.sql + ") AS " + QuoteId(t.alias);
      }
      case TableRef::Kind::Join: {
        const std::size_t before = scope.rels.size();
        std::string left = FromItem(*t.left, scope);
        const std::size_t mid = scope.rels.size();
        std::string right = FromItem(*t.right, scope);
        const bool rightNested = t.right->kind == TableRef::Kind::Join;
        if (rightNested) right = "(" + right + ")";
        if (t.join == JoinKind::Left || t.join == JoinKind::Full)
          for (std::size_t i = mid; i < scope.rels.size(); ++i) scope.rels[i].nullable = true;
        if (t.join == JoinKind::Right || t.join == JoinKind::Full)
          for (std::size_t i = before; i < mid; ++i) scope.rels[i].nullable = true;
        static constexpr const char* kJoin[] = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ",
                                                " FULL JOIN ", " CROSS JOIN "};
        std::string sql = left + kJoin[static_cast<int>(t.join)] + right;
        if (t.on) sql += " ON " + Cond(*t.on, scope);
        return sql;
      }
    }
    return {};
  }

  // ---- names ------------------------------------------------------------------

  Val ColumnRef(const Expr& e, Scope& scope) {
    const std::string& name = e.parts.back();
    if (e.parts.size() > 3) throw Unsupported("a four-part name");
    if (e.parts.size() >= 2) {
      const std::string& q = e.parts[e.parts.size() - 2];
      for (Scope* s = &scope; s; s = s->parent)
        for (const Rel& r : s->rels)
          if (EqualsNoCase(r.name, q) || (e.parts.size() == 3 && EqualsNoCase(r.table, q))) {
            for (const ColumnDef& c : r.columns)
              if (EqualsNoCase(c.name, name)) return Written(ColumnVal(r, c), name);
            throw MakeError(err::kInvalidColumn, "Invalid column name '" + name + "'.");
          }
      std::string full;
      for (const std::string& p : e.parts) full += (full.empty() ? "" : ".") + p;
      throw MakeError(err::kMultiPartNotBound,
                      "The multi-part identifier \"" + full + "\" could not be bound.");
    }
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

  std::string Param(const std::string& name) {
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

  std::string LiteralParam(std::size_t slot) {
    for (std::size_t i = 0; i < params_.size(); ++i)
      if (params_[i].source == tsql::Param::Source::Literal && params_[i].slot == slot)
        return "?" + std::to_string(i + 1);
    tsql::Param p;
    p.source = tsql::Param::Source::Literal;
    p.slot = slot;
    params_.push_back(std::move(p));
    return "?" + std::to_string(params_.size());
  }

  // ---- literals -------------------------------------------------------------------

  static bool IsLiteral(const Expr& e) {
    return e.kind == ExprKind::String || e.kind == ExprKind::Integer ||
           e.kind == ExprKind::Decimal || e.kind == ExprKind::Float;
  }

  const Literal& LiteralOf(const Expr& e) const {
    if (e.slot >= literals_.size())
      throw MakeError(err::kEngine, "A literal of the batch is missing from its text.");
    return literals_[e.slot];
  }

  // Records that the translation relies on `what` of the literal in `slot`.
  void Learn(LiteralFact::What what, std::size_t slot) {
    for (const LiteralFact& f : facts_)
      if (f.slot == slot && f.what == what) return;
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
    }
    facts_.push_back(std::move(f));
  }

  // The value of a literal: the translation then serves only texts with the
  // same value there.
  std::string ValueOf(const Expr& e) {
    const Literal& l = LiteralOf(e);
    Learn(LiteralFact::What::Value, e.slot);
    return l.Text();
  }

  // A text literal bound as a parameter; `sized` gives it its length as its
  // size (recorded), else its size is unknown.
  Val BoundText(const Expr& e, bool sized) {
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
  Val IntegerLiteral(const Expr& e) {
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
  Val Fixed(const Expr& e) {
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
        return Constant(text.front() == '.' ? "0" + text : text, Kind::Float, Val::Lit::Number,
                        text);
      }
      default:
        throw MakeError(err::kEngine, "Fixed is only for literals.");
    }
  }

  // A bound literal made fixed, for a use that needs its value.
  Val Pin(const Val& v) {
    if (v.lit != Val::Lit::Bound) return v;
    const Literal& l = literals_.at(v.slot);
    Expr e;
    e.kind = l.kind == TokenKind::String ? ExprKind::String : ExprKind::Integer;
    e.slot = v.slot;
    return Fixed(e);
  }

  // An operand whose size does not matter, only its value: a text literal is
  // bound without a recorded length.
  Val Operand(const Expr& e, Scope& scope) {
    if (e.kind == ExprKind::String) return BoundText(e, false);
    return E(e, scope);
  }

  // ---- conversions --------------------------------------------------------------

  // The implicit conversion SQL Server applies when a value meets a value of
  // kind `k` (comparison, arithmetic, CASE, UNION).
  Val Coerce(const Val& v, Kind k) {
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
  Val FoldText(const std::string& text, Kind k) {
    if (k == Kind::DateTime) {
      Val out = Constant(QuoteText(TextToDateTime(text)), Kind::DateTime, Val::Lit::String,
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
  Val ToText(const Val& v, int n, int style = 0) {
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
      out = Computed("substr(" + v.sql + ", 1, " + std::to_string(n) + ")",
                     SqlType::Of(Kind::Text, n));
    } else if (from == Kind::DateTime) {
      std::string sql = "tsql_fmt(" + v.sql + ", " + std::to_string(style) + ")";
      if (n > 0) sql = "substr(" + sql + ", 1, " + std::to_string(n) + ")";
      out = Computed(sql, SqlType::Of(Kind::Text, n > 0 ? n : 30));
    } else {
      out = Computed("tsql_totext(" + v.sql + ", " + KindArg(from) + ", " + std::to_string(n) + ")",
                     SqlType::Of(Kind::Text, n > 0 ? n : 30));
    }
    out.type.nullable = v.type.nullable;
    return out;
  }

  // The conversion of CAST and CONVERT.
  Val CastTo(const Val& v, const SqlType& target, int style) {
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

  // A value stored into a column or variable of type `target`: the implicit
  // conversion of assignment, with the truncation check of texts (a
  // variable, as on the server, cuts a longer text silently).
  Val Assign(const Val& v, const SqlType& target, const std::string& column,
             bool variable = false) {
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
        if (t.type.size <= 0 || t.type.size > target.size)
          return Computed("tsql_fit(" + t.sql + ", " + std::to_string(target.size) + ", " +
                              QuoteText(column) + ")",
                          target);
      }
      return t;
    }
    if (k == Kind::DateTime) {
      if (from == Kind::DateTime) return v;
      if (from == Kind::Text || from == Kind::Unknown) {
        if (v.lit == Val::Lit::String) return FoldText(v.text, Kind::DateTime);  // throws 241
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

  // ---- conditions -----------------------------------------------------------------

  std::string Cond(const Expr& e, Scope& scope) {
    switch (e.kind) {
      case ExprKind::Binary:
        if (e.op == "and" || e.op == "or")
          return "(" + Cond(*e.args[0], scope) + (e.op == "and" ? " AND " : " OR ") +
                 Cond(*e.args[1], scope) + ")";
        if (e.op == "=" || e.op == "<>" || e.op == "<" || e.op == ">" || e.op == "<=" ||
            e.op == ">=")
          return Compare(e.op, Operand(*e.args[0], scope), Operand(*e.args[1], scope));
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

  static Kind CompareKind(Kind a, Kind b) {
    if (a == Kind::Null) return b;
    if (b == Kind::Null) return a;
    if (a == Kind::Unknown) return b == Kind::Text ? Kind::Text : (b == Kind::Unknown ? a : b);
    if (b == Kind::Unknown) return a == Kind::Text ? Kind::Text : a;
    return Dominant(a, b);
  }

  // The text that a comparison uses for a text side: trailing blanks off.
  static std::string TrimmedSide(const Val& v) {
    if (v.lit == Val::Lit::String) return QuoteText(RTrimBlanks(v.text));
    return "rtrim(" + v.sql + ")";
  }

  // col = x for a NOCASE column, written so that an index on col serves it:
  // the range admits col's values that start with x, the last term keeps the
  // ones that differ from x only by trailing blanks.
  static std::string RangeEquals(const Val& col, const Val& other) {
    const std::string x = TrimmedSide(other);
    const std::string upper =
        other.lit == Val::Lit::String ? QuoteText(RTrimBlanks(other.text) + "!") : x + " || '!'";
    return "(" + col.sql + " >= " + x + " AND " + col.sql + " < " + upper + " AND rtrim(" +
           col.sql + ") = " + x + " COLLATE NOCASE)";
  }

  static bool NoCaseColumn(const Val& v) { return v.column && v.type.nocase; }

  std::string TextEquals(const Val& a, const Val& b) {
    if (a.lit == Val::Lit::Null || b.lit == Val::Lit::Null) return "NULL";
    const bool ca = NoCaseColumn(a), cb = NoCaseColumn(b);
    if (ca && cb)
      return "(" + RangeEquals(a, b) + " AND " + b.sql + " >= rtrim(" + a.sql + ") AND " + b.sql +
             " < rtrim(" + a.sql + ") || '!')";
    if (ca && (b.lit == Val::Lit::String || b.cheap)) return RangeEquals(a, b);
    if (cb && (a.lit == Val::Lit::String || a.cheap)) return RangeEquals(b, a);
    return "(" + TrimmedSide(a) + " = " + TrimmedSide(b) + " COLLATE NOCASE)";
  }

  std::string Compare(const std::string& op, Val a, Val b) {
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

  std::string Between(const Expr& e, Scope& scope) {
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

  std::string InList(const Expr& e, Scope& scope) {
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

  std::string InSelect(const Expr& e, Scope& scope) {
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

  std::string Like(const Expr& e, Scope& scope) {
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
        throw Unsupported(
            "a LIKE pattern with [ ] classes and an escape that is not one character");
      const std::optional<char> esc =
          escape ? std::optional<char>(escape->text[0]) : std::optional<char>();
      if (const std::optional<std::string> glob = GlobPattern(p.text, esc))
        sql = "(" + v.sql + " GLOB " + QuoteText(*glob) + ")";
    }
    if (sql.empty()) {
      if (p.type.kind != Kind::Text && p.type.kind != Kind::Unknown) p = ToText(p, 0);
      sql = "(" + v.sql + " LIKE " + p.sql;
      if (escape) sql += " ESCAPE " + escape->sql;
      sql += ")";
    }
    return e.negated ? "(NOT " + sql + ")" : sql;
  }

  // ---- expressions ------------------------------------------------------------------

  Val E(const Expr& e, Scope& scope) {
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
        const std::string name = Lower(e.text);
        const SqlType* t = vars_ ? vars_(name) : nullptr;
        if (!t)
          throw MakeError(err::kUndeclaredVar,
                          "Must declare the scalar variable \"@" + e.text + "\".");
        Val v = Computed(Param(name), *t);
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
          if (s.kind != ExprKind::Integer)
            throw Unsupported("a CONVERT style that is not a number");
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
        if (v.lit == Val::Lit::String) {
          try {
            return IntVal(DatePart(e.text, DateTimeValue(v.text)));
          } catch (const DbError&) {
            // conversion error at run time
          }
        }
        return Computed("tsql_datepart(" + QuoteText(Lower(e.text)) + ", " + v.sql + ")",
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
    throw MakeError(err::kSyntax,
                    "Incorrect syntax: a condition is used where a value is expected.");
  }

  Val NumberLiteral(const std::string& digits, bool negative) {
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

  Val Unary(const Expr& e, Scope& scope) {
    if (e.op == "not") throw MakeError(err::kSyntax, "Incorrect syntax near 'not'.");
    const Expr& a = *e.args[0];
    if (e.op == "-" && a.kind == ExprKind::Integer) return NumberLiteral(ValueOf(a), true);
    Val v = E(a, scope);
    if (e.op == "+") return v;
    if (v.type.kind == Kind::Text || v.type.kind == Kind::DateTime)
      throw MakeError(
          8117, "Operand data type " + KindName(v.type.kind) + " is invalid for minus operator.");
    Val out = Computed("(-" + v.sql + ")", v.type);
    if (v.lit == Val::Lit::Number) {
      out.lit = Val::Lit::Number;
      out.text = v.text.front() == '-' ? v.text.substr(1) : "-" + v.text;
    }
    return out;
  }

  Val Arithmetic(const Expr& e, Scope& scope) {
    Val a = E(*e.args[0], scope), b = E(*e.args[1], scope);
    const Kind ka = a.type.kind, kb = b.type.kind;
    if (e.op == "+" && (ka == Kind::Text || ka == Kind::Null || ka == Kind::Unknown) &&
        (kb == Kind::Text || kb == Kind::Null || kb == Kind::Unknown) &&
        (ka == Kind::Text || kb == Kind::Text)) {
      // Concatenation; NULL + text is NULL, as SQLite's || gives.
      SqlType t = SqlType::Of(Kind::Text);
      t.size = (a.type.size < 0 || b.type.size < 0) ? -1 : a.type.size + b.type.size;
      if (a.lit == Val::Lit::String && b.lit == Val::Lit::String) return StringVal(a.text + b.text);
      return Computed("(" + a.sql + " || " + b.sql + ")", t);
    }
    if (ka == Kind::Null && kb == Kind::Null) return NullVal();
    Kind k = Dominant(ka, kb);
    if (ka == Kind::Unknown || kb == Kind::Unknown) {
      if (ka == Kind::Unknown && kb == Kind::Unknown)
        throw Unsupported("'" + e.op + "' between values of unknown type");
      k = ka == Kind::Unknown ? kb : ka;
    }
    if (k == Kind::Text)
      throw MakeError(8117,
                      "Operand data type varchar is invalid for " + OpName(e.op) + " operator.");
    if (k == Kind::DateTime) {
      if ((ka == Kind::DateTime && IsNumeric(kb)) && (e.op == "+" || e.op == "-"))
        return Computed(
            "tsql_dtadd(" + a.sql + ", " + (e.op == "-" ? "-(" + b.sql + ")" : b.sql) + ")",
            SqlType::Of(Kind::DateTime));
      if (ka == Kind::Text || kb == Kind::Text)
        throw Unsupported("arithmetic between a datetime and a text");
      throw Unsupported("'" + e.op + "' on datetime values");
    }
    a = Coerce(a, k);
    b = Coerce(b, k);
    SqlType t = SqlType::Of(k);
    if (k == Kind::Decimal) t.size = std::max(a.type.size, b.type.size);
    if (e.op == "/" || e.op == "%") {
      const bool safe =
          b.lit == Val::Lit::Number && b.text.find_first_not_of("0.-") != std::string::npos;
      if (!safe)
        return Computed(
            std::string(e.op == "/" ? "tsql_div(" : "tsql_mod(") + a.sql + ", " + b.sql + ")", t);
    }
    return Computed("(" + a.sql + " " + e.op + " " + b.sql + ")", t);
  }

  static std::string OpName(const std::string& op) {
    if (op == "+") return "add";
    if (op == "-") return "subtract";
    if (op == "*") return "multiply";
    if (op == "/") return "divide";
    return "modulo";
  }

  Val Case(const Expr& e, Scope& scope) {
    std::size_t i = 0;
    std::optional<Val> operand;
    if (e.hasOperand) operand = E(*e.args[i++], scope);
    const std::size_t end = e.args.size() - (e.hasElse ? 1 : 0);
    std::vector<std::string> conds;
    std::vector<Val> results;
    for (; i + 1 < end + 1 && i + 1 < e.args.size() && i < end; i += 2) {
      if (operand)
        conds.push_back(Compare("=", *operand, Operand(*e.args[i], scope)));
      else
        conds.push_back(Cond(*e.args[i], scope));
      results.push_back(E(*e.args[i + 1], scope));
    }
    if (e.hasElse) results.push_back(E(*e.args.back(), scope));
    // The result type: the dominant type of the branches.
    SqlType t = SqlType::Of(Kind::Null);
    bool nullable = !e.hasElse;
    for (const Val& r : results) {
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
    if (t.kind == Kind::Null) t.kind = Kind::Int;
    t.nullable = nullable;
    std::string sql = "CASE";
    for (std::size_t j = 0; j < conds.size(); ++j)
      sql += " WHEN " + conds[j] + " THEN " + Coerce(results[j], t.kind).sql;
    if (e.hasElse) sql += " ELSE " + Coerce(results.back(), t.kind).sql;
    sql += " END";
    return Computed(sql, t);
  }

  Val ScalarSubquery(const Expr& e, Scope& scope) {
    Query q = TranslateQuery(*e.query, &scope, "__v");
    if (q.columns.size() != 1)
      throw MakeError(116,
                      "Only one expression can be specified in the select list when the "
                      "subquery is not introduced with EXISTS.");
    SqlType t = q.columns[0].type;
    t.nullable = true;
    // The server refuses a value sub-query that returns more than one row.
    return Computed(
        "(SELECT CASE WHEN count(*) > 1 THEN tsql_error(512) ELSE max(\"__v1\") END "
        "FROM (SELECT \"__v1\" FROM (" +
            q.sql + ") LIMIT 2))",
        t);
  }

  void Arity(const Expr& e, std::size_t lo, std::size_t hi) {
    if (e.args.size() < lo || e.args.size() > hi)
      throw MakeError(174, "The " + e.text + " function requires " + std::to_string(lo) +
                               (lo == hi ? "" : " to " + std::to_string(hi)) + " argument(s).");
  }

  Val Function(const Expr& e, Scope& scope) {
    const std::string& f = e.text;
    if (!e.schema.empty()) {
      if (!EqualsNoCase(e.schema, "dbo")) throw Unsupported("the schema " + e.schema);
      if (f == "getbarcodeitemlist") {
        Arity(e, 2, 2);
        Val a = ToText(Operand(*e.args[0], scope), 0), b = ToText(Operand(*e.args[1], scope), 0);
        return Computed("GetBarCodeItemList(" + a.sql + ", " + b.sql + ")",
                        SqlType::Of(Kind::Text, 1000));
      }
      if (f == "f_getbarcodestate") {
        Arity(e, 1, 1);
        Val a = ToText(Operand(*e.args[0], scope), 0);
        return Computed("F_GetBarCodeState(" + a.sql + ")", SqlType::Of(Kind::Int));
      }
      throw MakeError(4121,
                      "Cannot find either column \"dbo\" or the user-defined function or "
                      "aggregate \"dbo." +
                          f + "\", or the name is ambiguous.");
    }
    // substring with a start from 1 and a length written as numbers is
    // SQLite's own substr, without a call into the backend per row.
    if (f == "substring" && e.args.size() == 3 && e.args[1]->kind == ExprKind::Integer &&
        e.args[2]->kind == ExprKind::Integer) {
      auto number = [&](const Expr& x, std::int64_t& out) {
        const std::string text = ValueOf(x);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && end == text.data() + text.size();
      };
      std::int64_t start = 0, length = 0;
      if (number(*e.args[1], start) && number(*e.args[2], length) && start >= 1) {
        Val s = ToText(E(*e.args[0], scope), 0);
        return Computed(
            "substr(" + s.sql + ", " + std::to_string(start) + ", " + std::to_string(length) + ")",
            SqlType::Of(Kind::Text, s.type.size));
      }
    }
    std::vector<Val> a;
    if (f != "count")
      for (const ExprPtr& x : e.args) a.push_back(E(*x, scope));
    auto text = [&](std::size_t i) { return ToText(a[i], 0); };
    auto integer = [&](std::size_t i) {
      if (a[i].type.kind == Kind::Text) return Coerce(a[i], Kind::Int);
      return a[i];
    };
    if (f == "isnull") {
      Arity(e, 2, 2);
      SqlType t = a[0].type.kind == Kind::Null ? a[1].type : a[0].type;
      Val b = a[0].type.kind == Kind::Null ? a[1] : Coerce(a[1], t.kind);
      if (t.kind == Kind::Text && t.size > 0 && b.type.kind == Kind::Text &&
          (b.type.size <= 0 || b.type.size > t.size))
        b = ToText(b, t.size);
      t.nullable = a[0].type.nullable && a[1].type.nullable;
      return Computed("coalesce(" + a[0].sql + ", " + b.sql + ")", t);
    }
    if (f == "coalesce") {
      if (a.size() < 2) Arity(e, 2, 100);
      Kind k = Kind::Null;
      for (const Val& v : a) k = Dominant(k, v.type.kind);
      std::string sql = "coalesce(";
      bool nullable = true;
      for (std::size_t i = 0; i < a.size(); ++i) {
        sql += (i ? ", " : "") + Coerce(a[i], k).sql;
        nullable = nullable && a[i].type.nullable;
      }
      SqlType t = SqlType::Of(k);
      t.nullable = nullable;
      return Computed(sql + ")", t);
    }
    if (f == "nullif") {
      Arity(e, 2, 2);
      return Computed(
          "(CASE WHEN " + Compare("=", a[0], a[1]) + " THEN NULL ELSE " + a[0].sql + " END)",
          a[0].type);
    }
    if (f == "len") {
      Arity(e, 1, 1);
      return Computed("length(rtrim(" + text(0).sql + "))", SqlType::Of(Kind::Int));
    }
    if (f == "right" || f == "left") {
      Arity(e, 2, 2);
      Val s = text(0);
      return Computed("tsql_" + f + "(" + s.sql + ", " + integer(1).sql + ")",
                      SqlType::Of(Kind::Text, s.type.size));
    }
    if (f == "substring") {
      Arity(e, 3, 3);
      Val s = text(0);
      return Computed(
          "tsql_substring(" + s.sql + ", " + integer(1).sql + ", " + integer(2).sql + ")",
          SqlType::Of(Kind::Text, s.type.size));
    }
    if (f == "upper" || f == "lower" || f == "ltrim" || f == "rtrim") {
      Arity(e, 1, 1);
      Val s = text(0);
      return Computed(f + "(" + s.sql + ")", SqlType::Of(Kind::Text, s.type.size));
    }
    if (f == "charindex") {
      Arity(e, 2, 3);
      std::string sql = "tsql_charindex(" + text(0).sql + ", " + text(1).sql;
      if (a.size() > 2) sql += ", " + integer(2).sql;
      return Computed(sql + ")", SqlType::Of(Kind::Int));
    }
    if (f == "abs") {
      Arity(e, 1, 1);
      Val v = a[0].type.kind == Kind::Text ? Coerce(a[0], Kind::Float) : a[0];
      if (v.type.kind == Kind::DateTime) throw Unsupported("abs of a datetime");
      return Computed("abs(" + v.sql + ")", v.type);
    }
    if (f == "isnumeric") {
      Arity(e, 1, 1);
      return Computed("tsql_isnumeric(" + a[0].sql + ")", SqlType::Of(Kind::Int));
    }
    if (f == "getdate" || f == "current_timestamp" || f == "sysdatetime") {
      Arity(e, 0, 0);
      return Computed("tsql_getdate()", SqlType::Of(Kind::DateTime));
    }
    if (f == "count" || f == "count_big") {
      SqlType t = SqlType::Of(f == "count" ? Kind::Int : Kind::BigInt);
      t.nullable = false;
      if (e.starArg) return Computed("count(*)", t);
      Arity(e, 1, 1);
      Val v = E(*e.args[0], scope);
      return Computed(std::string("count(") + (e.distinct ? "DISTINCT " : "") + v.sql + ")", t);
    }
    if (f == "sum" || f == "avg" || f == "max" || f == "min") {
      Arity(e, 1, 1);
      Val v = a[0];
      const std::string d = e.distinct ? "DISTINCT " : "";
      if (f == "max" || f == "min") {
        std::string arg = v.sql;
        if (v.type.kind == Kind::Text && !(v.column && v.type.nocase)) arg += " COLLATE NOCASE";
        SqlType t = v.type;
        t.nullable = true;
        return Computed(f + "(" + d + arg + ")", t);
      }
      if (v.type.kind == Kind::Text || v.type.kind == Kind::DateTime)
        throw MakeError(8117, "Operand data type " + KindName(v.type.kind) + " is invalid for " +
                                  f + " operator.");
      SqlType t = v.type;
      if (t.kind == Kind::Bit)
        throw MakeError(8117, "Operand data type bit is invalid for " + f + " operator.");
      if (t.kind == Kind::TinyInt || t.kind == Kind::SmallInt) t.kind = Kind::Int;
      t.nullable = true;
      if (f == "avg" && IsInteger(v.type.kind))
        return Computed("CAST(avg(" + d + v.sql + ") AS INTEGER)", t);
      return Computed(f + "(" + d + v.sql + ")", t);
    }
    throw MakeError(195, "'" + f + "' is not a recognized built-in function name.");
  }

  // ---- data changes -----------------------------------------------------------------

  // The target of UPDATE ... FROM and DELETE ... FROM among the FROM items: the
  // item whose alias is the name, else the only item of that table.
  const Rel& FromTarget(const Statement& st, Scope& scope) {
    for (const Rel& r : scope.rels)
      if (EqualsNoCase(r.name, st.table) && !r.table.empty()) return r;
    const Rel* found = nullptr;
    for (const Rel& r : scope.rels)
      if (EqualsNoCase(r.table, st.table)) {
        if (found) throw MakeError(8154, "The table '" + st.table + "' is ambiguous.");
        found = &r;
      }
    if (!found) throw Unsupported("UPDATE or DELETE whose target is not among its FROM tables");
    return *found;
  }

  std::string Insert(const Statement& st) {
    const TableDef& def = Table(st.table);
    std::vector<const ColumnDef*> cols;
    if (st.columns.empty()) {
      for (const ColumnDef& c : def.columns) cols.push_back(&c);
    } else {
      for (const std::string& name : st.columns) {
        const ColumnDef* c = def.Find(name);
        if (!c) throw MakeError(err::kInvalidColumn, "Invalid column name '" + name + "'.");
        for (const ColumnDef* o : cols)
          if (o == c)
            throw MakeError(264, "The column name '" + name +
                                     "' is specified more than once in the SET clause or column "
                                     "list of an INSERT.");
        cols.push_back(c);
      }
    }
    std::string sql = "INSERT INTO " + QuoteId(def.name) + " (";
    for (std::size_t i = 0; i < cols.size(); ++i) sql += (i ? ", " : "") + QuoteId(cols[i]->name);
    sql += ")";
    if (st.query) {
      Query q = TranslateQuery(*st.query, nullptr, "__c");
      if (q.columns.size() != cols.size())
        throw MakeError(120, "The select list for the INSERT statement contains " +
                                 std::string(q.columns.size() < cols.size() ? "fewer" : "more") +
                                 " items than the insert list.");
      sql += " SELECT ";
      for (std::size_t i = 0; i < cols.size(); ++i) {
        Val v = Computed("\"__c" + std::to_string(i + 1) + "\"", q.columns[i].type);
        sql += (i ? ", " : "") + Assign(v, cols[i]->type, cols[i]->name).sql;
      }
      sql += " FROM (" + q.sql + ")";
      return sql;
    }
    sql += " VALUES ";
    for (std::size_t r = 0; r < st.rows.size(); ++r) {
      const auto& row = st.rows[r];
      if (row.size() != cols.size())
        throw MakeError(row.size() < cols.size() ? 109 : 110,
                        row.size() < cols.size()
                            ? "There are more columns in the INSERT statement than values "
                              "specified in the VALUES clause."
                            : "There are fewer columns in the INSERT statement than values "
                              "specified in the VALUES clause.");
      Scope scope;
      sql += r ? ", (" : "(";
      for (std::size_t i = 0; i < row.size(); ++i)
        sql += (i ? ", " : "") + Assign(Operand(*row[i], scope), cols[i]->type, cols[i]->name).sql;
      sql += ")";
    }
    return sql;
  }

  std::string SetColumn(const Assignment& a, const TableDef& def, const Rel* target) {
    const std::string& name = a.column.back();
    if (a.column.size() > 1 && target &&
        !EqualsNoCase(a.column[a.column.size() - 2], target->name) &&
        !EqualsNoCase(a.column[a.column.size() - 2], def.name))
      throw Unsupported("SET of a column of another table");
    const ColumnDef* c = def.Find(name);
    if (!c) throw MakeError(err::kInvalidColumn, "Invalid column name '" + name + "'.");
    return c->name;
  }

  std::string Update(const Statement& st) {
    if (!st.schema.empty() && !EqualsNoCase(st.schema, "dbo"))
      throw Unsupported("the schema " + st.schema);
    if (st.from.empty()) {
      const TableDef& def = Table(st.table);
      Scope scope;
      Rel r;
      r.name = def.name;
      r.table = def.name;
      r.columns = def.columns;
      scope.rels.push_back(r);
      std::string sql = "UPDATE " + QuoteId(def.name) + " SET ";
      for (std::size_t i = 0; i < st.sets.size(); ++i) {
        const std::string col = SetColumn(st.sets[i], def, nullptr);
        const ColumnDef* c = def.Find(col);
        sql += (i ? ", " : "") + QuoteId(col) + " = " +
               Assign(Operand(*st.sets[i].value, scope), c->type, col).sql;
      }
      if (st.where) sql += " WHERE " + Cond(*st.where, scope);
      return sql;
    }
    // UPDATE t SET ... FROM <joins> WHERE ...: the changed rows and their new
    // values are computed by the join, then applied to t by rowid.
    Scope scope;
    const std::string from = FromList(st, scope);
    const Rel& target = FromTarget(st, scope);
    if (!target.hasRowid) throw Unsupported("UPDATE ... FROM on a table without rowid");
    const TableDef& def = Table(target.table);
    std::string inner = "SELECT " + QuoteId(target.name) + ".rowid AS \"__rid\"";
    std::string sets;
    for (std::size_t i = 0; i < st.sets.size(); ++i) {
      const std::string col = SetColumn(st.sets[i], def, &target);
      const ColumnDef* c = def.Find(col);
      const std::string alias = "__v" + std::to_string(i + 1);
      inner += ", " + Assign(Operand(*st.sets[i].value, scope), c->type, col).sql + " AS " +
               QuoteId(alias);
      sets += (i ? ", " : "") + QuoteId(col) + " = \"__u\"." + QuoteId(alias);
    }
    inner += " FROM " + from;
    if (st.where) inner += " WHERE " + Cond(*st.where, scope);
    return "UPDATE " + QuoteId(def.name) + " SET " + sets + " FROM (" + inner +
           ") AS \"__u\" WHERE " + QuoteId(def.name) + ".rowid = \"__u\".\"__rid\"";
  }

  // The FROM items of an UPDATE or DELETE, joined by commas, added to `scope`.
  std::string FromList(const Statement& st, Scope& scope) {
    std::string from;
    for (const TableRefPtr& t : st.from) {
      if (!from.empty()) from += ", ";
      from += FromItem(*t, scope);
    }
    return from;
  }

  std::string Delete(const Statement& st) {
    if (!st.schema.empty() && !EqualsNoCase(st.schema, "dbo"))
      throw Unsupported("the schema " + st.schema);
    if (st.from.empty()) {
      const TableDef& def = Table(st.table);
      Scope scope;
      Rel r;
      r.name = def.name;
      r.table = def.name;
      r.columns = def.columns;
      scope.rels.push_back(r);
      std::string sql = "DELETE FROM " + QuoteId(def.name);
      if (st.where) sql += " WHERE " + Cond(*st.where, scope);
      return sql;
    }
    Scope scope;
    const std::string from = FromList(st, scope);
    const Rel& target = FromTarget(st, scope);
    if (!target.hasRowid) throw Unsupported("DELETE ... FROM on a table without rowid");
    std::string inner = "SELECT " + QuoteId(target.name) + ".rowid FROM " + from;
    if (st.where) inner += " WHERE " + Cond(*st.where, scope);
    return "DELETE FROM " + QuoteId(target.table) + " WHERE rowid IN (" + inner + ")";
  }

  SchemaSource& schema_;
  const VariableTypes& vars_;
  const Literals& literals_;
  std::vector<tsql::Param> params_;
  std::vector<LiteralFact> facts_;
};

}  // namespace

Translated TranslateStatement(const Statement& st, SchemaSource& schema, const VariableTypes& vars,
                              const Literals& literals) {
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

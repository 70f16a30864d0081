// Queries: the select list (with *), FROM with joins and derived tables,
// WHERE, GROUP BY, HAVING, TOP, UNION and ORDER BY.

#include <algorithm>

#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Translation.h"

namespace lis::db::tsql::translation {

// `aliasPrefix` forces the names of the output columns to prefix1,
// prefix2, ... so that a wrapping query can address them.
Query Translator::TranslateQuery(const Select& q, Scope* parent, const std::string& aliasPrefix) {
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
      if (t.kind == Kind::Text) t.size = (t.size < 0 || o.size < 0) ? -1 : std::max(t.size, o.size);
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

// One SELECT of a query: FROM first (its names are the scope of the rest),
// then the select list, WHERE, GROUP BY, HAVING and TOP.
std::unique_ptr<Core> Translator::TranslateCore(const Select& s, Scope* parent) {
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

// The SQL of one branch; `aliasPrefix` names its columns in the first branch.
std::string Translator::Assemble(const Core& c, const std::string& aliasPrefix, bool firstBranch) {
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

// * or alias.*: the columns of all tables of the scope, or of the one named.
void Translator::ExpandStar(const Expr& star, Scope& scope, std::vector<Item>& out) {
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

// ORDER BY of a single SELECT: a bare name is first a select-list alias.
std::string Translator::OrderTerm(const Expr& e, Core& c) {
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

std::string Translator::UnionOrderTerm(const Expr& e, const std::vector<OutputColumn>& cols) {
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

// The table of that name in the schema; 208 when there is none.
const TableDef& Translator::Table(const std::string& name) {
  const TableDef* t = schema_.FindTable(name);
  if (!t) throw MakeError(err::kInvalidObject, "Invalid object name '" + name + "'.");
  return *t;
}

// Adds a table to the scope; 1011 when its name is there already.
void Translator::AddRel(Scope& scope, Rel rel) {
  for (const Rel& r : scope.rels)
    if (EqualsNoCase(r.name, rel.name))
      throw MakeError(1011, "The correlation name '" + rel.name +
                                "' is specified multiple times in a FROM clause.");
  scope.rels.push_back(std::move(rel));
}

// One item of FROM: a table, a derived table or a join, added to `scope`.
std::string Translator::FromItem(const TableRef& t, Scope& scope) {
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
          throw MakeError(8155, "No column name was specified for column " + std::to_string(i + 1) +
                                    " of '" + t.alias + "'.");
        for (const ColumnDef& other : r.columns)
          if (EqualsNoCase(other.name, c.name))
            throw MakeError(
                err::kDuplicateColumn,
                "The column '" + c.name + "' was specified multiple times for '" + t.alias + "'.");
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

}  // namespace lis::db::tsql::translation

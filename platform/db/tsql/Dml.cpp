// The statements that change rows: INSERT (VALUES or SELECT), UPDATE and
// DELETE, with or without FROM.

#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Translation.h"

namespace lis::db::tsql::translation {

namespace {

// UPDATE and DELETE reach only tables of the default schema.
void CheckSchema(const Statement& st) {
  if (!st.schema.empty() && !EqualsNoCase(st.schema, "dbo"))
    throw Unsupported("the schema " + st.schema);
}

// The scope of a statement on one table without FROM: the table itself.
Scope TableScope(const TableDef& def) {
  Scope scope;
  Rel r;
  r.name = def.name;
  r.table = def.name;
  r.columns = def.columns;
  scope.rels.push_back(r);
  return scope;
}

}  // namespace

// The target of UPDATE ... FROM and DELETE ... FROM among the FROM items: the
// item whose alias is the name, else the only item of that table.
const Rel& Translator::FromTarget(const Statement& st, Scope& scope) {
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

// INSERT with a column list or all columns, from VALUES rows or a SELECT;
// each value is converted as it is stored (Assign).
std::string Translator::Insert(const Statement& st) {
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

// The column a SET names (in `def`; a qualifier must be the target's).
std::string Translator::SetColumn(const Assignment& a, const TableDef& def, const Rel* target) {
  const std::string& name = a.column.back();
  if (a.column.size() > 1 && target && !EqualsNoCase(a.column[a.column.size() - 2], target->name) &&
      !EqualsNoCase(a.column[a.column.size() - 2], def.name))
    throw Unsupported("SET of a column of another table");
  const ColumnDef* c = def.Find(name);
  if (!c) throw MakeError(err::kInvalidColumn, "Invalid column name '" + name + "'.");
  return c->name;
}

// The WHERE of a single-table UPDATE or DELETE: each text equality stays one
// range, which the equalities that may form a composite key bound too.
std::string Translator::WriteFilter(const Expr& where, Scope& scope) {
  writeFilter_ = true;
  keyConjunct_ = true;
  keyParts_.clear();
  const std::string cond = Cond(where, scope);
  const std::string sql = " WHERE " + KeyConditions(cond);
  writeFilter_ = false;
  keyConjunct_ = false;
  keyParts_.clear();
  return sql;
}

// UPDATE of a table, or with FROM of the rows the join reaches.
std::string Translator::Update(const Statement& st) {
  CheckSchema(st);
  if (st.from.empty()) {
    const TableDef& def = Table(st.table);
    Scope scope = TableScope(def);
    std::string sql = "UPDATE " + QuoteId(def.name) + " SET ";
    for (std::size_t i = 0; i < st.sets.size(); ++i) {
      const std::string col = SetColumn(st.sets[i], def, nullptr);
      const ColumnDef* c = def.Find(col);
      sql += (i ? ", " : "") + QuoteId(col) + " = " +
             Assign(Operand(*st.sets[i].value, scope), c->type, col).sql;
    }
    if (st.where) sql += WriteFilter(*st.where, scope);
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
std::string Translator::FromList(const Statement& st, Scope& scope) {
  std::string from;
  for (const TableRefPtr& t : st.from) {
    if (!from.empty()) from += ", ";
    from += FromItem(*t, scope);
  }
  return from;
}

// DELETE of a table; with FROM, of the rows of the target that the join reaches.
std::string Translator::Delete(const Statement& st) {
  CheckSchema(st);
  if (st.from.empty()) {
    const TableDef& def = Table(st.table);
    Scope scope = TableScope(def);
    std::string sql = "DELETE FROM " + QuoteId(def.name);
    if (st.where) sql += WriteFilter(*st.where, scope);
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

}  // namespace lis::db::tsql::translation

#pragma once
// Gives T-SQL statements SQL Server's meaning on SQLite: each parsed
// statement becomes one SQLite statement whose result is the one SQL Server
// would give. Types come from the schema (declared column types), literal
// kinds and function result types; they decide what `+`, comparisons, CASE,
// isnull and CONVERT do (see the T-SQL notes of the backend).
//
// The SQLite text calls SQL functions named tsql_* that the backend registers
// on its connection; they exist only in queries, never in the schema.
//
// Translation throws DbError: 208/207/209/4104 for unknown or ambiguous
// names, 137 for an undeclared variable, kUnsupported for a construct outside
// the layer, and SQL Server's conversion or truncation errors where a
// literal cannot be stored.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/tsql/Ast.h"
#include "platform/db/tsql/Values.h"

namespace lis::db::tsql {

struct ColumnDef {
  std::string name;
  SqlType type;
};

struct TableDef {
  std::string name;  // as the schema declares it
  std::vector<ColumnDef> columns;
  bool hasRowid = true;
  // The column of that name without regard to case; nullptr when absent.
  const ColumnDef* Find(std::string_view column) const;
};

// Where the translator learns the tables and their declared column types.
class SchemaSource {
 public:
  virtual ~SchemaSource() = default;
  // The table of that name (case-insensitive), or nullptr when there is none.
  virtual const TableDef* FindTable(std::string_view name) = 0;
};

// The declared type of a variable (name without @, lower case), or nullptr
// when it is not declared.
using VariableTypes = std::function<const SqlType*(std::string_view name)>;

struct OutputColumn {
  std::string name;
  SqlType type;
  std::string table;  // base table of a plain column reference
};

// One statement ready for SQLite.
struct Translated {
  std::string sql;
  // The values to bind, in order, for ?1, ?2, ...: variable names (without
  // @, lower case) or the system values "@@error", "@@rowcount", "@@trancount".
  std::vector<std::string> params;
  std::vector<OutputColumn> columns;  // the result columns of a query
  bool returnsRows = false;           // a SELECT whose rows the caller receives
  bool changesRows = false;           // INSERT, UPDATE or DELETE
};

// SELECT, INSERT, UPDATE or DELETE.
Translated TranslateStatement(const Statement& st, SchemaSource& schema, const VariableTypes& vars);
// "SELECT <value converted to target>" for SET @v = value and DECLARE @v = value.
Translated TranslateValue(const Expr& value, const SqlType& target, SchemaSource& schema,
                          const VariableTypes& vars);
// "SELECT 1 or 0" for the condition of IF.
Translated TranslateCondition(const Expr& cond, SchemaSource& schema, const VariableTypes& vars);

}  // namespace lis::db::tsql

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
//
// Literals. A translation is made for one text and used again for every
// text of the same shape (Lexer.h) whose literals agree with the facts it
// recorded (Translated::facts); so the translator reads a literal's value
// only through a record, and the parse keeps no literal value (Ast.h).
//  * Bound: string literals and int or bigint integers become SQLite
//    parameters bound to the literal of the text being run
//    (Translated::params). Their kind comes from their class, which is part
//    of the shape. The conversions a value needs (a text compared with or
//    stored into a datetime or a number, datepart or CAST of a text, a text
//    stored into varchar(n), a division) run in the tsql_* functions when
//    the statement runs; they give the answers and the errors the
//    translator gives when it folds a constant.
//      - A bound text used as a value with a size (a select-list item, a
//        CASE or UNION branch, an operand of + or isnull, a function
//        argument) records its length (Length): sizes decide cuts and the
//        result's column sizes. Where only its value counts (comparisons,
//        IN, BETWEEN, the operand of LIKE, a value stored into a column or
//        variable, a datepart argument, the arguments of the database's
//        functions) its size is unknown and nothing is recorded.
//      - An int or bigint literal stored into a narrower column or variable
//        is fixed, so that its range is checked as it is written.
//  * Fixed: written into the SQL as the text has it, its value recorded
//    (Value): TOP n; ORDER BY n and GROUP BY n (positions in SQLite); the
//    CONVERT style; a LIKE pattern (SQLite plans an index range for a
//    constant prefix, and prepares a statement again for every new bound
//    pattern); a number after a minus sign (its type depends on the signed
//    value: - 9223372036854775808 is the least bigint, its digits alone
//    exceed bigint); integers beyond bigint; decimal and float literals
//    (SQLite reads them exactly only from the text; a decimal's scale is
//    its type). The parse itself fixes the literals it reads
//    (Batch::fixedSlots): type lengths such as varchar(8) and decimal(19,0),
//    column aliases written as texts.
// Names (datepart parts, GOTO labels, transaction names, columns, tables,
// variables) are not literals and belong to the shape as written.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/tsql/Ast.h"
#include "platform/db/tsql/Functions.h"
#include "platform/db/tsql/Lexer.h"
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

// Where the translator learns the tables, their declared column types and
// the database's own functions.
class SchemaSource {
 public:
  virtual ~SchemaSource() = default;
  // The table of that name (case-insensitive), or nullptr when there is none.
  virtual const TableDef* FindTable(std::string_view name) = 0;
  // The function called as dbo.<name> (case-insensitive), or nullptr when
  // the backend provides none of that name.
  virtual const SqlFunction* FindFunction(std::string_view name) = 0;
};

// The declared type of a variable (name without @, lower case), or nullptr
// when it is not declared.
using VariableTypes = std::function<const SqlType*(std::string_view name)>;

struct OutputColumn {
  std::string name;
  SqlType type;
  std::string table;  // base table of a plain column reference
};

// A value bound to a parameter of the SQLite statement.
struct Param {
  enum class Source {
    Variable,  // name: without @, lower case
    System,    // name: "@@error", "@@rowcount" or "@@trancount"
    Literal,   // slot: the literal of the text being run
  } source = Source::Variable;
  std::string name;
  std::size_t slot = 0;
};

// What a translation read of one literal's value. It holds for the literals
// of another text when they agree on that.
struct LiteralFact {
  enum class What {
    Value,     // value: the literal as written (Literal::raw)
    Length,    // number: its length in characters
    AtMost,    // number: a length in characters its own does not exceed
    DateTime,  // it is a date-time in the canonical form
    Date,      // it is a date written yyyy-mm-dd
  } what = What::Value;
  std::size_t slot = 0;
  std::string value;
  int number = 0;

  bool Holds(const Literals& literals) const;
};

// A date-time text in the canonical form ("yyyy-mm-dd hh:nn:ss.zzz"), or with
// `dateOnly` a date written "yyyy-mm-dd"; valid either way.
bool CanonicalDateText(std::string_view text, bool dateOnly);

// One statement ready for SQLite.
struct Translated {
  std::string sql;
  // The values to bind, in order, for ?1, ?2, ...
  std::vector<Param> params;
  // Everything the translation read of literal values; it serves exactly
  // the texts of its shape where all of them hold.
  std::vector<LiteralFact> facts;
  std::vector<OutputColumn> columns;  // the result columns of a query
  bool returnsRows = false;           // a SELECT whose rows the caller receives
  bool changesRows = false;           // INSERT, UPDATE or DELETE
  // Every parameter is a literal of the text (set by the batch runner when
  // it keeps the translation): the runner then has no value to give.
  bool literalsOnly = false;
  // The engine's own data for this translation (its prepared statement and
  // result columns), made when it first runs and dropped with it.
  mutable std::shared_ptr<void> engineData;

  bool Fits(const Literals& literals) const;
};

// SELECT, INSERT, UPDATE or DELETE. `literals` are those of the text being
// run, by slot; they are read only while translating.
Translated TranslateStatement(const Statement& st, SchemaSource& schema, const VariableTypes& vars,
                              const Literals& literals);
// "SELECT <value converted to target>" for SET @v = value and DECLARE @v = value.
Translated TranslateValue(const Expr& value, const SqlType& target, SchemaSource& schema,
                          const VariableTypes& vars, const Literals& literals);
// "SELECT 1 or 0" for the condition of IF.
Translated TranslateCondition(const Expr& cond, SchemaSource& schema, const VariableTypes& vars,
                              const Literals& literals);

}  // namespace lis::db::tsql

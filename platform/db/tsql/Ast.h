#pragma once
// The parsed form of a T-SQL batch: statements, queries and expressions as
// the parser reads them, before any meaning is given to names.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lis::db::tsql {

// A declared type: int, varchar(20), datetime, decimal(19,0), ...
struct TypeName {
  std::string base;  // lower case: "int", "varchar", "datetime", ...
  int length = 0;    // first argument (length or precision); -1 for max; 0 when absent
  int scale = 0;     // second argument
  bool hasLength = false;
};

struct Select;
struct Expr;
using ExprPtr = std::unique_ptr<Expr>;
using SelectPtr = std::unique_ptr<Select>;

enum class ExprKind {
  Null,      // NULL
  Integer,   // slot: the literal (its digits)
  Decimal,   // slot: the literal (digits with a point)
  Float,     // slot: the literal (with an exponent)
  String,    // slot: the literal; unicode for N''
  Column,    // parts: qualifier parts then the name
  Star,      // parts: qualifier parts (empty for a bare *)
  Variable,  // text: name without @
  SysVar,    // text: name without @@ (ERROR, ROWCOUNT, TRANCOUNT)
  Unary,     // op: "-", "+", "~", "not"; args[0]
  Binary,    // op: "+", "-", "*", "/", "%", "=", "<>", "<", ">", "<=", ">=", "and", "or"
  IsNull,    // args[0] IS [NOT] NULL
  Between,   // args[0] [NOT] BETWEEN args[1] AND args[2]
  InList,    // args[0] [NOT] IN (args[1..])
  InSelect,  // args[0] [NOT] IN (query)
  Like,      // args[0] [NOT] LIKE args[1] [ESCAPE args[2]]
  Exists,    // [NOT] EXISTS (query)
  Subquery,  // (query) as a value
  Case,      // args: [operand] then when/then pairs then [else]; hasOperand, hasElse
  Function,  // text: name (lower case, without schema); schema: "dbo" or empty; args
  Cast,      // CAST(args[0] AS type) and CONVERT(type, args[0] [, args[1] style])
  DatePart,  // text: the date-part word; args[0]
};

struct Expr {
  ExprKind kind = ExprKind::Null;
  std::string text;
  std::string op;
  std::string schema;
  std::vector<std::string> parts;
  std::vector<ExprPtr> args;
  SelectPtr query;
  TypeName type;         // Cast target
  bool negated = false;  // NOT IN, NOT BETWEEN, NOT LIKE, NOT EXISTS, IS NOT NULL
  bool hasOperand = false, hasElse = false;
  bool distinct = false;  // count(distinct x)
  bool starArg = false;   // count(*)
  bool isConvert = false;
  bool unicode = false;
  std::size_t offset = 0;
  // A literal keeps only its number among the batch's literals (Lexer.h):
  // its value belongs to the text being run, so a parse serves every text of
  // its shape. `text` stays empty for literals.
  std::size_t slot = 0;
};

enum class JoinKind { Inner, Left, Right, Full, Cross };

struct TableRef;
using TableRefPtr = std::unique_ptr<TableRef>;

struct TableRef {
  enum class Kind { Table, Derived, Join } kind = Kind::Table;
  std::string schema, name, alias;  // Table: [schema.]name [alias]; Derived: alias
  SelectPtr query;                  // Derived
  JoinKind join = JoinKind::Inner;  // Join
  TableRefPtr left, right;
  ExprPtr on;
  std::size_t offset = 0;
};

struct SelectItem {
  ExprPtr expr;  // Star for * and a.*
  std::string alias;
};

struct OrderItem {
  ExprPtr expr;
  bool desc = false;
};

// One SELECT with its UNION chain: `next` is the query after UNION [ALL];
// ORDER BY stands on the first and applies to the whole chain.
struct Select {
  bool distinct = false;
  ExprPtr top;  // TOP n
  std::vector<SelectItem> items;
  std::vector<TableRefPtr> from;  // comma-separated items
  ExprPtr where;
  std::vector<ExprPtr> groupBy;
  ExprPtr having;
  std::vector<OrderItem> orderBy;
  SelectPtr next;
  bool nextAll = false;
  std::size_t offset = 0;
};

struct Statement;
using StatementPtr = std::unique_ptr<Statement>;

enum class StmtKind {
  Select,
  Insert,
  Update,
  Delete,
  Declare,
  SetVar,
  Exec,
  BeginTran,
  CommitTran,
  RollbackTran,
  If,
  Block,
  Goto,
  Label,
  Empty,  // a lone ;
};

struct Assignment {
  std::vector<std::string> column;  // [qualifier.]column
  ExprPtr value;
};

struct VarDecl {
  std::string name;
  TypeName type;
  ExprPtr init;
};

struct ExecArg {
  ExprPtr value;     // a literal, a variable, ...
  std::string name;  // @name = value, or empty
  bool output = false;
};

struct Statement {
  StmtKind kind = StmtKind::Empty;
  std::size_t offset = 0;
  // Select
  SelectPtr query;
  // Insert / Update / Delete target
  std::string schema, table;
  std::vector<std::string> columns;        // Insert column list
  std::vector<std::vector<ExprPtr>> rows;  // Insert VALUES rows (else query)
  std::vector<Assignment> sets;            // Update
  std::vector<TableRefPtr> from;           // Update / Delete FROM
  ExprPtr where;
  ExprPtr top;  // UPDATE TOP / DELETE TOP (refused)
  // Declare / SetVar
  std::vector<VarDecl> vars;
  std::string variable;
  ExprPtr value;
  // Exec
  std::string proc;
  std::vector<ExecArg> args;
  // transactions, goto, labels
  std::string name;
  // If / Block
  ExprPtr condition;
  StatementPtr then, otherwise;
  std::vector<StatementPtr> body;
};

// The statements of one batch in order.
struct Batch {
  std::vector<StatementPtr> statements;
  bool testsError = false;  // some statement reads @@ERROR
  // The literals whose values the parse itself used: type lengths and
  // scales (varchar(20), decimal(19,0)) and column aliases written as texts.
  std::vector<std::size_t> fixedSlots;
};

}  // namespace lis::db::tsql

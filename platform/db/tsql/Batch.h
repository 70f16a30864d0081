#pragma once
// The batch runner: control flow of a T-SQL batch (BEGIN ... END, IF, GOTO
// and labels, DECLARE, SET, EXEC with OUTPUT arguments, transactions) with
// @@ERROR, @@ROWCOUNT and @@TRANCOUNT, over an Engine that runs single
// statements.
//
// Errors, decided as follows:
//  * A batch that fails to parse or names an undeclared variable or a missing
//    label runs nothing (as the server refuses to compile it).
//  * A batch that reads @@ERROR follows the server: an error that ends only
//    its statement (constraint violations, truncation, division by zero,
//    transaction-name errors, lock time-outs) sets @@ERROR and the batch goes
//    on, so that it can roll back and jump to its end; an error that ends the
//    batch on the server (conversion errors, unknown tables or columns,
//    constructs the layer does not run) ends it here too.
//  * A batch that does not read @@ERROR stops at its first error: it has no
//    way to react to it, and its callers expect the failure reported.
//  * When the batch has stopped on an error while a transaction that it began
//    itself is still open, that transaction is rolled back, so that the
//    connection is never left inside a transaction its caller does not know
//    about. A transaction the caller began before the batch is left to the
//    caller.
//  * Whenever a statement failed, Run throws the first failure's DbError
//    after the batch has run to its end or stopped, even when the batch
//    handled it: the server reports such errors to the client as well.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Variant.h"
#include "platform/db/Connection.h"
#include "platform/db/tsql/Ast.h"
#include "platform/db/tsql/Translator.h"

namespace lis::db::tsql {

struct ProcArg {
  std::string name;  // @name = value, without @; empty when positional
  Variant value;
  bool output = false;
};

// Thrown by Engine::Run, before any of the statement has run, when the
// schema changed since the statement was translated: its translation (and
// any other the runner keeps) may no longer give the server's meaning. The
// runner drops its translations, translates the statement again and runs it.
class StaleTranslation : public std::runtime_error {
 public:
  StaleTranslation()
      : std::runtime_error("The schema changed since the statement was translated.") {}
};

// What the runner needs from the database engine.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual SchemaSource& Schema() = 0;
  // Runs one translated statement with its parameters bound in order (may
  // throw StaleTranslation):
  // params[i] for ?i+1, except that a parameter whose source is a literal
  // (t.params[i]) binds that literal of `literals`, the literals of the
  // text being run (see BindLiteral). `params` is empty when every
  // parameter is a literal (t.literalsOnly). A statement with result columns sets
  // the columns of `rows` and appends its rows there, so that a result is
  // made where its caller keeps it; `rows` is left as it was when the
  // statement fails before its first row. Returns the rows the statement
  // changed.
  virtual std::int64_t Run(const Translated& t, const std::vector<Variant>& params,
                           const Literals& literals, ResultSet& rows) = 0;
  // SQL Server's transaction counting: BEGIN adds one, COMMIT takes one and
  // commits at zero, ROLLBACK rolls everything back. `name` may be empty.
  virtual void BeginTran(const std::string& name) = 0;
  virtual void CommitTran(const std::string& name) = 0;
  virtual void RollbackTran(const std::string& name) = 0;
  virtual int TranCount() const = 0;
  // Runs a procedure of the backend; writes its OUTPUT arguments back into
  // `args` and appends any result sets to `out`. Throws 2812 for an unknown name.
  virtual void CallProcedure(const std::string& name, std::vector<ProcArg>& args,
                             ExecResult& out) = 0;
};

// The value a bound literal stands for: a string's text (a doubled quote
// read as one), or a bound integer's value (Translator.h: only int and
// bigint integers are bound). Exactly one of `text` and `integer` is used:
// `isText` says which. `buffer` holds a string with doubled quotes.
struct BoundLiteral {
  bool isText = false;
  std::string_view text;
  std::int64_t integer = 0;
  std::string buffer;
};
// Fills `out` for `literal`; throws kEngine for a literal that is never bound.
// A quoted text known to hold no doubled quote, the commonest literal, is
// its own value and is filled in place.
void BindLiteralValue(const Literal& literal, BoundLiteral& out);
inline void BindLiteral(const Literal& literal, BoundLiteral& out) {
  if (literal.plain) {
    out.buffer.clear();
    out.isText = true;
    out.text = literal.raw;
    return;
  }
  BindLiteralValue(literal, out);
}

// A parsed and checked batch with its translations, reusable for every text
// of the same shape (Lexer.h) that it Fits.
//
// The program holds no literal value of its own: each Run takes the
// literals of the text being run. A statement is translated when it first
// runs, for the literals of that run; the translation is kept with the
// facts it read of them (Translator.h) and serves a later run whose literals
// agree with those facts; otherwise the statement is translated again and
// that translation kept too, up to kMaxVariants per statement. A statement
// whose literal is written into its SQL (a LIKE prefix) has a translation per
// value: the kept ones are found by the values they read, in one look-up,
// so that a run over many such values (a number search per instrument)
// translates each value once.
class Program {
 public:
  // Parses and checks the batch of `sql`; throws DbError as described above.
  explicit Program(std::string_view sql);

  // True when the parse serves a text of this program's shape with these
  // literals: the literal values it read itself (type lengths, aliases
  // written as texts) are the same there.
  bool Fits(const Literals& literals) const;

  // Runs the batch on `engine` with the literals of the text being run,
  // which must have this program's shape and fit it (ShapeOf and Fits); a
  // list of another length is refused with kEngine. The program caches
  // translations, so it must be run on engines with the same schema.
  ExecResult Run(Engine& engine, const Literals& literals);

  // How many statements and expressions this program has translated.
  std::int64_t Translations() const { return translations_; }

  // Bound of the translations kept per statement; beyond it those of the
  // statement are dropped and kept anew.
  static constexpr std::size_t kMaxVariants = 128;

 private:
  struct Op {
    enum class Kind { Run, JumpIfFalse, Jump } kind = Kind::Run;
    const Statement* statement = nullptr;
    std::size_t target = 0;
    std::string label;  // Jump from GOTO, resolved after compiling
  };

  // The buffers of one run: the variables' values (by VarSlot), the
  // parameters of a statement and the arguments of a procedure.
  struct RunBuffers {
    std::vector<Variant> values;
    std::vector<Variant> params;
    std::vector<ProcArg> args;
    ResultSet scalar;  // the result of a condition or a variable's value
  };

  void Compile(const Statement& st);
  // Runs a batch of one statement that returns rows or changes them and
  // names no variable (single_) as Run would, without its loop and buffers.
  ExecResult RunSingle(Engine& engine, const Literals& literals);
  // The values a run gives Engine::Run for the parameters of `t` (into
  // `params`): none when all are literals, else an empty one for a literal
  // (the engine binds it), @@error and @@rowcount from `error` and
  // `rowcount`, @@trancount from the engine, a variable from `values` (by
  // VarSlot; 137 when it is not declared).
  const std::vector<Variant>& ParamsOf(const Translated& t, Engine& engine,
                                       const Literals& literals, const std::vector<Variant>& values,
                                       std::int64_t error, std::int64_t rowcount,
                                       std::vector<Variant>& params) const;
  // Runs the statement `translate()` gives with the parameters `bind(t)`
  // gives; when the schema changed under its translation, every kept
  // translation goes and the statement is translated again.
  template <typename Translate, typename Bind>
  std::int64_t RunTranslated(Engine& engine, const Literals& literals, Translate translate,
                             Bind bind, ResultSet& rows);
  // The index of a declared variable (name without @, in any case) among a
  // run's values, kNoVar for a name that is not declared.
  static constexpr std::size_t kNoVar = static_cast<std::size_t>(-1);
  std::size_t VarSlot(std::string_view name) const;
  // The kept translation of a statement or expression that fits
  // `literals`, or nullptr. The reference stays valid until the next Keep.
  const Translated* Find(const void* site, const Literals& literals);
  const Translated& Keep(const void* site, Translated t);
  const Translated& TranslationOf(const Statement& st, Engine& engine, const Literals& literals);
  const Translated& ValueOf(const Expr& e, const SqlType& target, Engine& engine,
                            const Literals& literals);
  const Translated& ConditionOf(const Expr& e, Engine& engine, const Literals& literals);

  Batch batch_;
  std::size_t literalCount_ = 0;
  std::size_t selectCount_ = 0;  // SELECT statements, each one result set at most
  // The values of Batch::fixedSlots as written (Literal::raw).
  std::vector<std::pair<std::size_t, std::string>> fixedValues_;
  std::vector<Op> ops_;
  const Statement* single_ = nullptr;  // see RunSingle
  std::map<std::string, std::size_t> labels_;
  std::map<std::string, SqlType> varTypes_;
  std::vector<std::string> varNames_;  // the keys of varTypes_, in order
  VariableTypes varLookup_;
  // The translations of one statement or expression. Those that read the
  // same literals (slots and what of them) form a group, where each is found
  // by the values it read (KeyOf).
  struct Variants {
    struct Group {
      std::vector<std::pair<LiteralFact::What, std::size_t>> reads;
      std::unordered_map<std::string, Translated> byValues;
    };
    std::vector<Group> groups;
    std::size_t count = 0;
    // The translation found or kept last, tried first: the texts a program
    // runs one after another mostly agree on what it read of them.
    const Translated* last = nullptr;
  };
  // By statement or expression; a batch has few, so they are searched in
  // order, and each keeps its place (pointers to translations stay valid).
  std::vector<std::pair<const void*, std::unique_ptr<Variants>>> cache_;
  Variants* VariantsOf(const void* site);
  mutable std::string key_;  // look-up buffer
  // The buffers of Run, kept between runs so that a batch allocates none;
  // a run that starts while another runs (busy_) uses buffers of its own.
  RunBuffers buffers_;
  bool busy_ = false;
  std::int64_t translations_ = 0;
};

}  // namespace lis::db::tsql

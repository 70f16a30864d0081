/*
 * Turns the tokens of a T-SQL batch into statements, queries and expressions by recursive descent,
 * moving one cursor forward and never back. The statement methods choose by the first word and
 * call the query and expression methods, which call each other for subqueries and parentheses. A
 * literal in an expression is kept as its slot number, not its value; where the parse itself uses
 * a value, the slot goes into fixedSlots, so that a parse can serve other texts of the same shape.
 * T-SQL that is recognised but not handled is refused as unsupported and other text as a syntax
 * error; either exception ends the parse without a partial batch.
 */
#include "platform/db/tsql/Parser.h"

#include <algorithm>
#include <array>

#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Lexer.h"

namespace lis::db::tsql {
namespace {

// Words that end an expression or a clause and so never stand as an alias.
constexpr std::array<std::string_view, 72> kReserved = {
    "select",    "from",     "where",  "group",       "order",   "having",   "union",   "join",
    "inner",     "left",     "right",  "full",        "outer",   "cross",    "on",      "and",
    "or",        "not",      "in",     "is",          "null",    "like",     "between", "exists",
    "case",      "when",     "then",   "else",        "end",     "as",       "insert",  "update",
    "delete",    "into",     "values", "set",         "declare", "exec",     "execute", "begin",
    "commit",    "rollback", "tran",   "transaction", "if",      "goto",     "return",  "while",
    "distinct",  "top",      "by",     "asc",         "desc",    "all",      "with",    "except",
    "intersect", "print",    "create", "drop",        "alter",   "truncate", "escape",  "collate",
    "over",      "save",     "break",  "continue",    "use",     "percent",  "option",  "for"};

// Tests plain identifiers alone: a quoted one such as [order] is never a keyword, so it may still
// name a table, a column or an alias.
bool IsReserved(const Token& t) {
  if (t.kind != TokenKind::Identifier) return false;
  return std::any_of(kReserved.begin(), kReserved.end(),
                     [&](std::string_view w) { return EqualsNoCase(t.text, w); });
}

using text::AsciiLower;

// One parse of one token list. A parsing method starts with the cursor on the first token of its
// construct and leaves it on the first token after it. Choices are made from the current token and
// at most the one after it, so no method has to undo what it consumed.
class Parser {
 public:
  // Keeps a reference to the tokens, which must therefore outlive the parser. The End token is
  // required because At stops at the last token and the loops recognise the end of the text by its
  // kind.
  explicit Parser(const std::vector<Token>& tokens) : toks_(tokens) {
    if (toks_.empty() || toks_.back().kind != TokenKind::End)
      throw MakeError(err::kEngine, "A token list must end with its End token.");
  }

  // Parses statements until End. The recorded slots are moved out into the batch, so a Parser
  // serves for one call. END and ELSE are consumed by the block or IF they belong to; one seen
  // here has no owner and is a syntax error.
  Batch Run() {
    Batch batch;
    while (At().kind != TokenKind::End) {
      if (At().IsWord("end") || At().IsWord("else")) Fail();
      batch.statements.push_back(ParseStatement());
    }
    batch.testsError = testsError_;
    batch.fixedSlots = std::move(fixedSlots_);
    return batch;
  }

 private:
  // Looking past the end gives the last token, which is End, so callers may test At(1) without
  // checking how many tokens are left.
  const Token& At(std::size_t ahead = 0) const {
    const std::size_t i = std::min(pos_ + ahead, toks_.size() - 1);
    return toks_[i];
  }
  // Returns the current token and steps past it, but stays on End once there. The reference points
  // into the token list, not at the cursor, so it remains valid after later steps; several methods
  // keep one while they read on.
  const Token& Next() {
    const Token& t = toks_[pos_];
    if (pos_ + 1 < toks_.size()) ++pos_;
    return t;
  }
  // Consumes the word only when it is there. Callers ignore the result for optional words that
  // change nothing, such as INTO or AS.
  bool AcceptWord(std::string_view w) {
    if (At().IsWord(w)) {
      Next();
      return true;
    }
    return false;
  }
  bool AcceptSymbol(std::string_view s) {
    if (At().IsSymbol(s)) {
      Next();
      return true;
    }
    return false;
  }
  // Reports the token under the cursor, so it must be called before that token is consumed. Token
  // text has lost its quotes or @ signs, and they are put back for the message: the variable token
  // x is reported as '@x'.
  [[noreturn]] void Fail() const {
    const Token& t = At();
    if (t.kind == TokenKind::End)
      throw MakeError(err::kSyntax, "Incorrect syntax near the end of the batch.");
    std::string near = t.text;
    if (t.kind == TokenKind::String) near = "'" + t.text + "'";
    if (t.kind == TokenKind::Variable) near = "@" + t.text;
    if (t.kind == TokenKind::SystemVariable) near = "@@" + t.text;
    throw MakeError(err::kSyntax, "Incorrect syntax near '" + near + "'.");
  }
  void ExpectWord(std::string_view w) {
    if (!AcceptWord(w)) Fail();
  }
  void ExpectSymbol(std::string_view s) {
    if (!AcceptSymbol(s)) Fail();
  }
  // A quoted identifier is a name whatever its text; a plain word is one only if it is not
  // reserved. This is what keeps FROM in "SELECT a FROM t" from being read as an alias of a.
  bool IsName(const Token& t) const {
    return (t.kind == TokenKind::Identifier && !IsReserved(t)) ||
           t.kind == TokenKind::QuotedIdentifier;
  }
  std::string ExpectName() {
    if (!IsName(At())) Fail();
    return Next().text;
  }
  // The value of a literal token that the parse itself uses: the parse then
  // serves only texts whose literal in that slot is the same.
  const std::string& FixedValue(const Token& t) {
    fixedSlots_.push_back(t.slot);
    return t.text;
  }

  // [schema.]name, a leading database part being refused.
  void ParseObjectName(std::string& schema, std::string& name) {
    // Reads the dotted parts first and judges their number afterwards: dbo.Sample gives schema dbo
    // and name Sample, Sample alone gives an empty schema, and three parts are refused.
    std::vector<std::string> parts{ExpectName()};
    while (At().IsSymbol(".")) {
      Next();
      parts.push_back(ExpectName());
    }
    if (parts.size() > 2) throw Unsupported("a database name in '" + parts.front() + "...'");
    name = parts.back();
    schema = parts.size() == 2 ? parts[0] : std::string();
  }

  // ---- statements -------------------------------------------------------

  bool StartsStatement(const Token& t) const {
    // Statements need no separator between them, so these words are how a procedure call without
    // arguments is told from one whose arguments follow.
    static constexpr std::string_view kStarts[] = {
        "select",  "insert", "update", "delete",   "declare", "set", "exec",
        "execute", "begin",  "commit", "rollback", "if",      "goto"};
    if (t.kind != TokenKind::Identifier) return false;
    for (std::string_view s : kStarts)
      if (EqualsNoCase(t.text, s)) return true;
    return false;
  }

  bool AtLabel() const {
    // A label takes two tokens to recognise, a plain unreserved word and a colon. The same word
    // without the colon may be a name or the start of a statement.
    return At().kind == TokenKind::Identifier && !IsReserved(At()) && At(1).IsSymbol(":");
  }

  StatementPtr ParseStatement() {
    // Blocks and IF branches call this method again, so nested statements count against the same
    // depth limit as nested expressions.
    DepthGuard guard(*this);
    auto st = std::make_unique<Statement>();
    const Token& t = At();
    st->offset = t.offset;
    // A semicolon with no statement before it becomes an Empty statement. One that follows a
    // statement is normally taken at the end of this method, so "SELECT 1;;" gives a Select and an
    // Empty.
    if (t.IsSymbol(";")) {
      Next();
      st->kind = StmtKind::Empty;
      return st;
    }
    // Tested before the keywords, because words such as merge or throw are not reserved here and
    // are labels when a colon follows. The label is a statement of its own; what comes after the
    // colon is parsed by the next call.
    if (AtLabel()) {
      st->kind = StmtKind::Label;
      st->name = Next().text;
      Next();  // ':'
      return st;
    }
    if (t.kind != TokenKind::Identifier) Fail();
    if (t.IsWord("select")) {
      st->kind = StmtKind::Select;
      // The word SELECT is left in place, because ParseSelectCore expects to read it itself, as it
      // does for subqueries and the later members of a UNION.
      st->query = ParseQuery();
    } else if (t.IsWord("insert")) {
      ParseInsert(*st);
    } else if (t.IsWord("update")) {
      ParseUpdate(*st);
    } else if (t.IsWord("delete")) {
      ParseDelete(*st);
    } else if (t.IsWord("declare")) {
      ParseDeclare(*st);
    } else if (t.IsWord("set")) {
      ParseSet(*st);
    } else if (t.IsWord("exec") || t.IsWord("execute")) {
      ParseExec(*st);
    } else if (t.IsWord("begin")) {
      Next();
      // BEGIN opens either a transaction or a block, and the next word decides. TRY, CATCH and
      // DISTRIBUTED have to be refused before the block case, which would otherwise take them for
      // the first word of a statement inside it.
      if (AcceptWord("tran") || AcceptWord("transaction")) {
        st->kind = StmtKind::BeginTran;
        st->name = OptionalTranName();
      } else if (At().IsWord("try") || At().IsWord("catch") || At().IsWord("distributed")) {
        throw Unsupported("BEGIN " + At().text);
      } else {
        st->kind = StmtKind::Block;
        while (!At().IsWord("end")) {
          if (At().kind == TokenKind::End) Fail();
          st->body.push_back(ParseStatement());
        }
        Next();
      }
    } else if (t.IsWord("commit")) {
      Next();
      // WORK is consumed here because it is not reserved: left in place, "COMMIT WORK" would be
      // read as committing a transaction named WORK. After TRAN the word is not skipped, so there
      // it is the name.
      if (!AcceptWord("tran") && !AcceptWord("transaction")) AcceptWord("work");
      st->kind = StmtKind::CommitTran;
      st->name = OptionalTranName();
    } else if (t.IsWord("rollback")) {
      Next();
      if (!AcceptWord("tran") && !AcceptWord("transaction")) AcceptWord("work");
      st->kind = StmtKind::RollbackTran;
      st->name = OptionalTranName();
    } else if (t.IsWord("if")) {
      Next();
      st->kind = StmtKind::If;
      st->condition = ParseExpr();
      // The branch consumes its own closing semicolon, so "IF @a=1 SELECT 1; ELSE SELECT 2" still
      // finds its ELSE. With nested IFs the inner one looks for ELSE first, so an ELSE belongs to
      // the nearest IF.
      st->then = ParseStatement();
      if (AcceptWord("else")) st->otherwise = ParseStatement();
    } else if (t.IsWord("goto")) {
      Next();
      st->kind = StmtKind::Goto;
      st->name = ExpectName();
    } else if (t.IsWord("while") || t.IsWord("return") || t.IsWord("print") || t.IsWord("create") ||
               t.IsWord("drop") || t.IsWord("alter") || t.IsWord("truncate") || t.IsWord("with") ||
               t.IsWord("save") || t.IsWord("use") || t.IsWord("raiserror") || t.IsWord("throw") ||
               t.IsWord("merge")) {
      // These words are named in the error as unsupported, so the caller can tell a valid
      // statement that is not handled from text that is no statement.
      throw Unsupported("the " + AsciiLower(t.text) + " statement");
    } else {
      Fail();
    }
    AcceptSymbol(";");
    return st;
  }

  std::string OptionalTranName() {
    // A name followed by a colon is the label of the next statement: in "COMMIT TRAN done: SELECT
    // 1" the transaction has no name and done stays for ParseStatement.
    if (IsName(At()) && !StartsStatement(At()) && !At(1).IsSymbol(":")) return Next().text;
    if (At().kind == TokenKind::Variable) throw Unsupported("a transaction name in a variable");
    return {};
  }

  void ParseInsert(Statement& st) {
    Next();
    st.kind = StmtKind::Insert;
    AcceptWord("into");
    ParseObjectName(st.schema, st.table);
    if (At().IsSymbol("(")) {
      // Without a list in parentheses, columns stays empty, which is how a statement that names no
      // columns is told apart.
      Next();
      do {
        st.columns.push_back(ExpectName());
      } while (AcceptSymbol(","));
      ExpectSymbol(")");
    }
    if (AcceptWord("values")) {
      // Each parenthesised group is one row: VALUES (1,'a'),(2,'b') gives two rows of two
      // expressions. The row lengths are compared neither with each other nor with the column list
      // here.
      do {
        ExpectSymbol("(");
        std::vector<ExprPtr> row;
        do {
          row.push_back(ParseExpr());
        } while (AcceptSymbol(","));
        ExpectSymbol(")");
        st.rows.push_back(std::move(row));
      } while (AcceptSymbol(","));
    } else if (At().IsWord("select")) {
      st.query = ParseQuery();
    } else if (At().IsWord("default")) {
      throw Unsupported("INSERT ... DEFAULT VALUES");
    } else if (At().IsWord("exec") || At().IsWord("execute")) {
      throw Unsupported("INSERT ... EXEC");
    } else {
      Fail();
    }
  }

  void ParseUpdate(Statement& st) {
    Next();
    st.kind = StmtKind::Update;
    if (At().IsWord("top")) throw Unsupported("UPDATE TOP");
    ParseObjectName(st.schema, st.table);
    ExpectWord("set");
    do {
      Assignment a;
      // The target is kept as its dotted parts, so "a.Name = 1" gives the parts a and Name, and
      // resolving the qualifier is left to the user of the tree.
      a.column.push_back(ExpectName());
      while (AcceptSymbol(".")) a.column.push_back(ExpectName());
      if (At().kind == TokenKind::Variable) throw Unsupported("SET @variable in UPDATE");
      if (!AcceptSymbol("=")) {
        if (At().IsSymbol("+=") || At().IsSymbol("-=")) throw Unsupported("compound assignment");
        Fail();
      }
      a.value = ParseExpr();
      st.sets.push_back(std::move(a));
    } while (AcceptSymbol(","));
    if (AcceptWord("from")) ParseFromList(st.from);
    if (AcceptWord("where")) st.where = ParseExpr();
  }

  void ParseDelete(Statement& st) {
    Next();
    st.kind = StmtKind::Delete;
    if (At().IsWord("top")) throw Unsupported("DELETE TOP");
    // DELETE can have two FROMs. The first is optional and only introduces the target; the second,
    // read after the target, starts the table list, as in "DELETE FROM a FROM a JOIN b ON
    // a.Id=b.Id".
    AcceptWord("from");
    ParseObjectName(st.schema, st.table);
    if (AcceptWord("from")) ParseFromList(st.from);
    if (AcceptWord("where")) st.where = ParseExpr();
  }

  void ParseDeclare(Statement& st) {
    Next();
    st.kind = StmtKind::Declare;
    // One DECLARE may hold several variables, each with its own type and optional initial value;
    // they go into vars in text order. Names are stored without the @, as the lexer gives them.
    do {
      if (At().kind != TokenKind::Variable) Fail();
      VarDecl v;
      v.name = Next().text;
      AcceptWord("as");
      if (At().IsWord("table") || At().IsWord("cursor"))
        throw Unsupported("DECLARE of a " + AsciiLower(At().text));
      v.type = ParseTypeName();
      if (AcceptSymbol("=")) v.init = ParseExpr();
      st.vars.push_back(std::move(v));
    } while (AcceptSymbol(","));
  }

  void ParseSet(Statement& st) {
    Next();
    if (At().kind == TokenKind::Variable) {
      st.kind = StmtKind::SetVar;
      st.variable = Next().text;
      if (!AcceptSymbol("=")) {
        if (At().IsSymbol("+=") || At().IsSymbol("-=")) throw Unsupported("compound assignment");
        Fail();
      }
      st.value = ParseExpr();
      return;
    }
    // Session options that change nothing the layer does.
    if (At().IsWord("nocount")) {
      // ON or OFF must follow, but which one it was is not kept: the statement becomes Empty
      // either way.
      Next();
      if (!AcceptWord("on") && !AcceptWord("off")) Fail();
      st.kind = StmtKind::Empty;
      return;
    }
    if (At().kind == TokenKind::Identifier) throw Unsupported("SET " + At().text);
    Fail();
  }

  void ParseExec(Statement& st) {
    Next();
    st.kind = StmtKind::Exec;
    if (At().kind == TokenKind::Variable) throw Unsupported("EXEC @return = procedure");
    if (At().IsSymbol("(")) throw Unsupported("EXEC of a dynamic string");
    ParseObjectName(st.schema, st.proc);
    // Arguments have no parentheses around them, so their absence must be seen from what follows:
    // the end, a semicolon, a new statement, the END or ELSE of an enclosing statement, or a
    // label. Without this test the next statement would be parsed as an argument.
    if (At().kind == TokenKind::End || At().IsSymbol(";") || StartsStatement(At()) ||
        At().IsWord("end") || At().IsWord("else") || AtLabel())
      return;
    do {
      ExecArg a;
      // Must come before ParseExpr, which would read "@Id = 5" as a comparison of a variable with
      // 5. A variable with no equals sign after it is a positional argument.
      if (At().kind == TokenKind::Variable && At(1).IsSymbol("=")) {
        a.name = Next().text;
        Next();
      }
      a.value = ParseExpr();
      if (AcceptWord("output") || AcceptWord("out")) a.output = true;
      st.args.push_back(std::move(a));
    } while (AcceptSymbol(","));
  }

  // ---- types ------------------------------------------------------------

  TypeName ParseTypeName() {
    TypeName t;
    std::string schema, name;
    ParseObjectName(schema, name);
    t.base = AsciiLower(name);
    if (AcceptSymbol("(")) {
      t.hasLength = true;
      if (AcceptWord("max")) {
        // A length of -1 stands for MAX; hasLength tells a type written with parentheses from one
        // without.
        t.length = -1;
      } else {
        if (At().kind != TokenKind::Integer) Fail();
        // At most nine digits are converted, so the number always fits an int and stoi cannot
        // throw for its range. The value becomes part of the tree, so its slot is recorded:
        // decimal(10,2) gives length 10 and scale 2 and records two slots.
        t.length = std::stoi(FixedValue(Next()).substr(0, 9));
        if (AcceptSymbol(",")) {
          if (At().kind != TokenKind::Integer) Fail();
          t.scale = std::stoi(FixedValue(Next()).substr(0, 9));
        }
      }
      ExpectSymbol(")");
    }
    return t;
  }

  // ---- queries ----------------------------------------------------------

  SelectPtr ParseQuery() {
    SelectPtr first = ParseSelectCore();
    // The members of a UNION form a chain through next, owned from the first one; last only points
    // at its end. nextAll sits on the left member of each pair: in "a UNION ALL b UNION c" it is
    // true on a and false on b.
    Select* last = first.get();
    while (At().IsWord("union") || At().IsWord("except") || At().IsWord("intersect")) {
      if (!At().IsWord("union")) throw Unsupported(AsciiLower(At().text));
      Next();
      last->nextAll = AcceptWord("all");
      last->next = ParseSelectCore();
      last = last->next.get();
    }
    // ORDER BY is read after the last member but stored on the first, because it sorts the result
    // of the whole UNION. ParseSelectCore therefore leaves the word ORDER alone.
    if (AcceptWord("order")) {
      ExpectWord("by");
      do {
        OrderItem o;
        o.expr = ParseExpr();
        if (AcceptWord("desc"))
          o.desc = true;
        else
          AcceptWord("asc");
        first->orderBy.push_back(std::move(o));
      } while (AcceptSymbol(","));
    }
    if (At().IsWord("for") || At().IsWord("option") || At().IsWord("compute"))
      throw Unsupported(AsciiLower(At().text) + " clause");
    return first;
  }

  SelectPtr ParseSelectCore() {
    auto s = std::make_unique<Select>();
    s->offset = At().offset;
    ExpectWord("select");
    if (AcceptWord("distinct"))
      s->distinct = true;
    else
      AcceptWord("all");
    if (AcceptWord("top")) {
      if (AcceptSymbol("(")) {
        s->top = ParseExpr();
        ExpectSymbol(")");
      } else {
        // Without parentheses just one number or variable is read, not an expression. Otherwise
        // "TOP 5 * FROM t" would be taken as 5 multiplied by something.
        if (At().kind != TokenKind::Integer && At().kind != TokenKind::Variable) Fail();
        s->top = ParsePrimary();
      }
      if (At().IsWord("percent")) throw Unsupported("TOP ... PERCENT");
      if (At().IsWord("with")) throw Unsupported("TOP ... WITH TIES");
    }
    do {
      SelectItem item;
      // A bare star cannot start an expression, so it is handled before ParseExpr. It gives a Star
      // without parts, while a.* comes from ParsePrimary as a Star with the part a.
      if (At().IsSymbol("*")) {
        Next();
        item.expr = std::make_unique<Expr>();
        item.expr->kind = ExprKind::Star;
      } else {
        // This form and the next one must be refused before ParseExpr runs, because it would
        // accept both as comparisons and return their result as a column.
        if (At().kind == TokenKind::Variable && At(1).IsSymbol("="))
          throw Unsupported("SELECT @variable = ...");
        if (IsName(At()) && At(1).IsSymbol("=")) throw Unsupported("SELECT alias = expression");
        item.expr = ParseExpr();
        if (AcceptWord("as")) {
          // An alias may be written as a string literal. Its text then becomes part of the tree,
          // so it is read through FixedValue: texts that differ in that literal need different
          // parses.
          if (At().kind == TokenKind::String)
            item.alias = FixedValue(Next());
          else if (IsName(At()))
            item.alias = Next().text;
          else
            Fail();
        } else if (At().kind == TokenKind::String) {
          item.alias = FixedValue(Next());
        } else if (IsName(At())) {
          item.alias = Next().text;
        }
      }
      s->items.push_back(std::move(item));
    } while (AcceptSymbol(","));
    if (At().IsWord("into")) throw Unsupported("SELECT ... INTO");
    if (AcceptWord("from")) ParseFromList(s->from);
    if (AcceptWord("where")) s->where = ParseExpr();
    if (AcceptWord("group")) {
      ExpectWord("by");
      if (At().IsWord("all")) throw Unsupported("GROUP BY ALL");
      do {
        s->groupBy.push_back(ParseExpr());
      } while (AcceptSymbol(","));
      if (At().IsWord("with")) throw Unsupported("GROUP BY ... WITH");
    }
    if (AcceptWord("having")) s->having = ParseExpr();
    return s;
  }

  void ParseFromList(std::vector<TableRefPtr>& out) {
    do {
      out.push_back(ParseJoined());
    } while (AcceptSymbol(","));
  }

  TableRefPtr ParseJoined() {
    // Joins are grouped to the left: "a JOIN b ON x JOIN c ON y" gives a join of (a JOIN b) with
    // c. The tree built so far becomes the left side of each new join.
    TableRefPtr left = ParseTableSource();
    while (true) {
      JoinKind kind;
      const std::size_t offset = At().offset;
      if (AcceptWord("join")) {
        kind = JoinKind::Inner;
      } else if (At().IsWord("inner")) {
        Next();
        ExpectWord("join");
        kind = JoinKind::Inner;
      } else if (At().IsWord("left") || At().IsWord("right") || At().IsWord("full")) {
        const std::string w = AsciiLower(Next().text);
        AcceptWord("outer");
        ExpectWord("join");
        kind = w == "left" ? JoinKind::Left : w == "right" ? JoinKind::Right : JoinKind::Full;
      } else if (At().IsWord("cross")) {
        Next();
        if (At().IsWord("apply")) throw Unsupported("CROSS APPLY");
        ExpectWord("join");
        kind = JoinKind::Cross;
      } else if (At().IsWord("outer") && At(1).IsWord("apply")) {
        throw Unsupported("OUTER APPLY");
      } else {
        return left;
      }
      if (At().IsWord("hash") || At().IsWord("merge") || At().IsWord("loop"))
        throw Unsupported("join hints");
      auto j = std::make_unique<TableRef>();
      j->kind = TableRef::Kind::Join;
      j->offset = offset;
      j->join = kind;
      j->left = std::move(left);
      // The right side is a single table source, so the ON that follows belongs to this join. A
      // join on the right side has to be written in parentheses. CROSS JOIN takes no ON, and its
      // condition stays null.
      j->right = ParseTableSource();
      if (kind != JoinKind::Cross) {
        ExpectWord("on");
        j->on = ParseExpr();
      }
      left = std::move(j);
    }
  }

  TableRefPtr ParseTableSource() {
    DepthGuard guard(*this);
    auto t = std::make_unique<TableRef>();
    t->offset = At().offset;
    if (At().IsSymbol("(")) {
      // A parenthesis in FROM opens either a derived table or a group of joins, and the token
      // after it decides. Nested parentheses before a SELECT go through the group case, one level
      // per call.
      if (At(1).IsWord("select")) {
        Next();
        t->kind = TableRef::Kind::Derived;
        t->query = ParseQuery();
        ExpectSymbol(")");
        AcceptWord("as");
        if (!IsName(At()))
          throw MakeError(err::kSyntax,
                          "A derived table needs a name: incorrect syntax near '" +
                              (At().kind == TokenKind::End ? std::string("end") : At().text) +
                              "'.");
        t->alias = Next().text;
        if (At().IsSymbol("(")) throw Unsupported("column names after a derived table name");
        return t;
      }
      Next();
      // Parentheses around joins leave no node of their own; their effect is the shape of the
      // returned tree.
      TableRefPtr inner = ParseJoined();
      ExpectSymbol(")");
      return inner;
    }
    if (At().kind == TokenKind::Variable) throw Unsupported("a table variable");
    t->kind = TableRef::Kind::Table;
    ParseObjectName(t->schema, t->name);
    if (At().IsSymbol("(")) throw Unsupported("a table-valued function");
    // After AS a name is required. Without AS a name is taken as the alias unless a colon follows,
    // since it is then the label of the next statement: in "SELECT * FROM t done: SELECT 1" t has
    // no alias.
    if (AcceptWord("as")) {
      t->alias = ExpectName();
    } else if (IsName(At()) && !At(1).IsSymbol(":")) {
      t->alias = Next().text;
    }
    if (At().IsWord("with") && At(1).IsSymbol("(")) throw Unsupported("table hints");
    return t;
  }

  // ---- expressions ------------------------------------------------------

  ExprPtr Make(ExprKind k, std::size_t offset) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->offset = offset;
    return e;
  }

  // Bounds the recursion so that hostile text fails cleanly instead of
  // exhausting the stack.
  struct DepthGuard {
    // Each cycle of recursive calls passes through at least one guard. In "SELECT ((1))" the
    // statement, the expression and the two parentheses count four levels, so 148 parentheses
    // reach the limit of 150 and one more throws. When the constructor throws, its destructor does
    // not run and the count stays raised, which has no effect as the parse ends there.
    explicit DepthGuard(Parser& p) : parser(p) {
      if (++parser.depth_ > kMaxDepth)
        throw MakeError(err::kSyntax, "The statement is nested too deeply.");
    }
    ~DepthGuard() { --parser.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    Parser& parser;
  };

  // The entry for a full expression. Each level calls the next tighter one for its operands: OR,
  // AND, NOT, predicates, addition, multiplication, unary signs, primaries. "a=1 OR b=2 AND c=3"
  // therefore becomes an OR whose right side is the AND.
  ExprPtr ParseExpr() {
    DepthGuard guard(*this);
    return ParseOr();
  }

  ExprPtr ParseOr() {
    // Built in a loop, so "a OR b OR c" becomes (a OR b) OR c and a long chain uses no depth. The
    // same pattern serves AND and the arithmetic operators, where left grouping matters: 10-3-2 is
    // (10-3)-2, which is 5.
    ExprPtr left = ParseAnd();
    while (At().IsWord("or")) {
      const std::size_t off = Next().offset;
      auto b = Make(ExprKind::Binary, off);
      b->op = "or";
      b->args.push_back(std::move(left));
      b->args.push_back(ParseAnd());
      left = std::move(b);
    }
    return left;
  }

  ExprPtr ParseAnd() {
    ExprPtr left = ParseNot();
    while (At().IsWord("and")) {
      const std::size_t off = Next().offset;
      auto b = Make(ExprKind::Binary, off);
      b->op = "and";
      b->args.push_back(std::move(left));
      b->args.push_back(ParseNot());
      left = std::move(b);
    }
    return left;
  }

  ExprPtr ParseNot() {
    if (At().IsWord("not")) {
      const std::size_t off = Next().offset;
      // NOT calls itself without passing through ParseExpr, so a run of NOTs needs its own guard.
      // As its operand is a whole predicate, "NOT a = 1" negates the comparison, not a.
      DepthGuard guard(*this);
      auto u = Make(ExprKind::Unary, off);
      u->op = "not";
      u->args.push_back(ParseNot());
      return u;
    }
    return ParsePredicate();
  }

  ExprPtr ParsePredicate() {
    // The start of the left operand, used as the position of IS NULL, BETWEEN, IN, LIKE and
    // EXISTS. A comparison takes the position of its operator instead.
    const std::size_t off = At().offset;
    if (At().IsWord("exists")) {
      Next();
      ExpectSymbol("(");
      auto e = Make(ExprKind::Exists, off);
      e->query = ParseQuery();
      ExpectSymbol(")");
      return e;
    }
    ExprPtr left = ParseAdditive();
    while (true) {
      const Token& t = At();
      static constexpr std::string_view kCmp[] = {"=",  "<>", "!=", "<", ">",
                                                  "<=", ">=", "!<", "!>"};
      bool isCmp = false;
      for (std::string_view c : kCmp)
        if (t.IsSymbol(c)) isCmp = true;
      if (isCmp) {
        std::string op = Next().text;
        // Three spellings are reduced to their equivalents, so the tree holds six comparison
        // operators: =, <>, <, >, <= and >=.
        if (op == "!=") op = "<>";
        if (op == "!<") op = ">=";
        if (op == "!>") op = "<=";
        if (At().IsWord("all") || At().IsWord("any") || At().IsWord("some"))
          throw Unsupported("comparison with " + AsciiLower(At().text));
        auto b = Make(ExprKind::Binary, t.offset);
        b->op = op;
        b->args.push_back(std::move(left));
        b->args.push_back(ParseAdditive());
        left = std::move(b);
        continue;
      }
      bool negated = false;
      // NOT is consumed only when IN, LIKE or BETWEEN comes next, and it then becomes the negated
      // flag of that node instead of a Unary node.
      if (t.IsWord("not") &&
          (At(1).IsWord("in") || At(1).IsWord("like") || At(1).IsWord("between"))) {
        Next();
        negated = true;
      }
      if (AcceptWord("is")) {
        auto e = Make(ExprKind::IsNull, off);
        e->negated = AcceptWord("not");
        ExpectWord("null");
        e->args.push_back(std::move(left));
        left = std::move(e);
        continue;
      }
      if (AcceptWord("between")) {
        auto e = Make(ExprKind::Between, off);
        e->negated = negated;
        e->args.push_back(std::move(left));
        // The bounds are read as additive expressions so that they stop at AND. In "x BETWEEN 1
        // AND 5 AND y=2" the first AND separates the bounds and the second is left for ParseAnd.
        e->args.push_back(ParseAdditive());
        ExpectWord("and");
        e->args.push_back(ParseAdditive());
        left = std::move(e);
        continue;
      }
      if (AcceptWord("in")) {
        ExpectSymbol("(");
        if (At().IsWord("select")) {
          auto e = Make(ExprKind::InSelect, off);
          e->negated = negated;
          e->args.push_back(std::move(left));
          e->query = ParseQuery();
          ExpectSymbol(")");
          left = std::move(e);
        } else {
          auto e = Make(ExprKind::InList, off);
          e->negated = negated;
          // The tested value is argument 0 and the list begins at argument 1, so "x IN (1,2)" has
          // three arguments. For a subquery only the tested value is an argument and the rest is
          // in query.
          e->args.push_back(std::move(left));
          do {
            e->args.push_back(ParseExpr());
          } while (AcceptSymbol(","));
          ExpectSymbol(")");
          left = std::move(e);
        }
        continue;
      }
      if (AcceptWord("like")) {
        auto e = Make(ExprKind::Like, off);
        e->negated = negated;
        e->args.push_back(std::move(left));
        e->args.push_back(ParseAdditive());
        // A third argument is present only when ESCAPE was written; the first two are the value
        // and the pattern.
        if (AcceptWord("escape")) e->args.push_back(ParseAdditive());
        left = std::move(e);
        continue;
      }
      if (negated) Fail();
      return left;
    }
  }

  ExprPtr ParseAdditive() {
    ExprPtr left = ParseMultiplicative();
    while (At().IsSymbol("+") || At().IsSymbol("-") || At().IsSymbol("&") || At().IsSymbol("|") ||
           At().IsSymbol("^")) {
      // The bitwise operators are caught at this level so that they are reported as unsupported,
      // not as a syntax error after the left operand.
      if (!At().IsSymbol("+") && !At().IsSymbol("-")) throw Unsupported("bitwise operators");
      const Token& t = Next();
      auto b = Make(ExprKind::Binary, t.offset);
      b->op = t.text;
      b->args.push_back(std::move(left));
      b->args.push_back(ParseMultiplicative());
      left = std::move(b);
    }
    return left;
  }

  ExprPtr ParseMultiplicative() {
    ExprPtr left = ParseUnary();
    while (At().IsSymbol("*") || At().IsSymbol("/") || At().IsSymbol("%")) {
      const Token& t = Next();
      auto b = Make(ExprKind::Binary, t.offset);
      b->op = t.text;
      b->args.push_back(std::move(left));
      b->args.push_back(ParseUnary());
      left = std::move(b);
    }
    return left;
  }

  ExprPtr ParseUnary() {
    if (At().IsSymbol("-") || At().IsSymbol("+") || At().IsSymbol("~")) {
      if (At().IsSymbol("~")) throw Unsupported("bitwise operators");
      const Token& t = Next();
      // Signs in a row recurse here without reaching ParseExpr, hence the separate guard. The sign
      // stays a node of its own: -5 is a unary minus over the integer in its slot, which holds 5.
      DepthGuard guard(*this);
      auto u = Make(ExprKind::Unary, t.offset);
      u->op = t.text;
      u->args.push_back(ParseUnary());
      return u;
    }
    ExprPtr e = ParsePrimary();
    if (At().IsWord("collate")) throw Unsupported("COLLATE");
    return e;
  }

  ExprPtr ParsePrimary() {
    // Reads one operand: a literal, a variable, something in parentheses, NULL, CASE, a
    // conversion, a function call or a column. The reference t stays on the first token while the
    // cursor moves on.
    const Token& t = At();
    const std::size_t off = t.offset;
    switch (t.kind) {
      case TokenKind::String: {
        auto e = Make(ExprKind::String, off);
        // Only the slot and the Unicode mark are stored, not the text. The value must be looked up
        // among the literals of the text being run; copying it into the tree would tie the parse
        // to one value without recording that in fixedSlots.
        e->slot = t.slot;
        e->unicode = t.unicode;
        Next();
        return e;
      }
      case TokenKind::Integer:
      case TokenKind::Decimal:
      case TokenKind::Float: {
        auto e = Make(t.kind == TokenKind::Integer   ? ExprKind::Integer
                      : t.kind == TokenKind::Decimal ? ExprKind::Decimal
                                                     : ExprKind::Float,
                      off);
        e->slot = t.slot;
        Next();
        return e;
      }
      case TokenKind::Variable: {
        auto e = Make(ExprKind::Variable, off);
        e->text = t.text;
        Next();
        return e;
      }
      case TokenKind::SystemVariable: {
        auto e = Make(ExprKind::SysVar, off);
        e->text = AsciiLower(t.text);
        // Noted for the whole batch, wherever @@ERROR is read, and handed on as testsError.
        if (e->text == "error") testsError_ = true;
        if (e->text != "error" && e->text != "rowcount" && e->text != "trancount" &&
            e->text != "identity")
          throw Unsupported("@@" + t.text);
        if (e->text == "identity") throw Unsupported("@@IDENTITY");
        Next();
        return e;
      }
      case TokenKind::Symbol:
        if (t.IsSymbol("(")) {
          Next();
          // "(SELECT" begins a subquery; other parentheses only group, and the inner expression is
          // returned without a node for them.
          if (At().IsWord("select")) {
            auto e = Make(ExprKind::Subquery, off);
            e->query = ParseQuery();
            ExpectSymbol(")");
            return e;
          }
          ExprPtr inner = ParseExpr();
          ExpectSymbol(")");
          return inner;
        }
        Fail();
      case TokenKind::QuotedIdentifier:
      case TokenKind::Identifier:
        break;
      case TokenKind::End:
        Fail();
    }
    // IsWord matches plain identifiers only, so NULL is the null value here while [null] goes on
    // to be read as a column name.
    if (t.IsWord("null")) {
      Next();
      return Make(ExprKind::Null, off);
    }
    if (t.IsWord("case")) return ParseCase();
    // The opening parenthesis is part of the test: without it, cast, try_cast and convert are
    // ordinary names and can be columns.
    if (t.kind == TokenKind::Identifier && (t.IsWord("cast") || t.IsWord("try_cast")) &&
        At(1).IsSymbol("(")) {
      if (t.IsWord("try_cast")) throw Unsupported("TRY_CAST");
      Next();
      Next();
      auto e = Make(ExprKind::Cast, off);
      e->args.push_back(ParseExpr());
      ExpectWord("as");
      e->type = ParseTypeName();
      ExpectSymbol(")");
      return e;
    }
    if (t.kind == TokenKind::Identifier && t.IsWord("convert") && At(1).IsSymbol("(")) {
      Next();
      Next();
      auto e = Make(ExprKind::Cast, off);
      // CONVERT shares the Cast kind but puts the type first and may have a style. Argument 0 is
      // the value in both forms; argument 1, if present, is the style.
      e->isConvert = true;
      e->type = ParseTypeName();
      ExpectSymbol(",");
      e->args.push_back(ParseExpr());
      if (AcceptSymbol(",")) e->args.push_back(ParseExpr());
      ExpectSymbol(")");
      return e;
    }
    // LEFT and RIGHT are join words and function names.
    const bool sideFunction = (t.IsWord("left") || t.IsWord("right")) && At(1).IsSymbol("(");
    // Refuses a keyword where an operand should be, as in "SELECT a, FROM t", where FROM would
    // otherwise become a column. LEFT and RIGHT pass when a parenthesis follows.
    if (t.kind == TokenKind::Identifier && IsReserved(t) && !sideFunction) Fail();
    // A name: column, qualified column, a.*, or a function call.
    std::vector<std::string> parts{Next().text};
    while (At().IsSymbol(".")) {
      Next();
      if (At().IsSymbol("*")) {
        Next();
        auto e = Make(ExprKind::Star, off);
        e->parts = std::move(parts);
        return e;
      }
      parts.push_back(ExpectName());
    }
    if (At().IsSymbol("(")) {
      // A function may carry a schema: dbo.Fn(1) gives schema dbo and text fn. The function name
      // is lowered, while the schema and column parts keep the case of the text.
      if (parts.size() > 2) throw Unsupported("a function with a database name");
      Next();
      auto e = Make(ExprKind::Function, off);
      e->text = AsciiLower(parts.back());
      e->schema = parts.size() == 2 ? parts.front() : std::string();
      if (e->schema.empty() && (e->text == "datepart" || e->text == "datename" ||
                                e->text == "dateadd" || e->text == "datediff")) {
        if (e->text != "datepart") throw Unsupported(e->text);
        e->kind = ExprKind::DatePart;
        if (At().kind != TokenKind::Identifier && At().kind != TokenKind::QuotedIdentifier) Fail();
        // The first argument of DATEPART is a word such as year, which ParseExpr would turn into a
        // column. It is stored lower case in text, replacing the function name, and the date is
        // the single argument.
        e->text = AsciiLower(Next().text);
        ExpectSymbol(",");
        e->args.push_back(ParseExpr());
        ExpectSymbol(")");
        return e;
      }
      if (AcceptSymbol(")")) return e;
      // A star as the sole argument, as in COUNT(*), is marked by starArg and leaves args empty,
      // which tells it from a call with no arguments.
      if (At().IsSymbol("*")) {
        Next();
        e->starArg = true;
        ExpectSymbol(")");
        return e;
      }
      if (AcceptWord("distinct"))
        e->distinct = true;
      else
        AcceptWord("all");
      do {
        e->args.push_back(ParseExpr());
      } while (AcceptSymbol(","));
      ExpectSymbol(")");
      if (At().IsWord("over")) throw Unsupported("window functions (OVER)");
      return e;
    }
    auto e = Make(ExprKind::Column, off);
    e->parts = std::move(parts);
    return e;
  }

  ExprPtr ParseCase() {
    // The arguments lie in one flat list: the operand if hasOperand, then WHEN and THEN in pairs,
    // then the ELSE value if hasElse. "CASE x WHEN 1 THEN 'a' ELSE 'b' END" gives x, 1, 'a', 'b'.
    // Readers must use both flags to find where the pairs begin and end.
    auto e = Make(ExprKind::Case, Next().offset);
    if (!At().IsWord("when")) {
      e->hasOperand = true;
      e->args.push_back(ParseExpr());
    }
    // At least one WHEN is required, with or without an operand, so a Case node always has a pair.
    if (!At().IsWord("when")) Fail();
    while (AcceptWord("when")) {
      e->args.push_back(ParseExpr());
      ExpectWord("then");
      e->args.push_back(ParseExpr());
    }
    if (AcceptWord("else")) {
      e->hasElse = true;
      e->args.push_back(ParseExpr());
    }
    ExpectWord("end");
    return e;
  }

  static constexpr int kMaxDepth = 150;
  const std::vector<Token>& toks_;
  // Slots of the literals whose values went into the tree: type lengths and scales, and aliases
  // written as strings.
  std::vector<std::size_t> fixedSlots_;
  std::size_t pos_ = 0;
  // The number of guards alive now, that is the current nesting, not a total over the batch.
  int depth_ = 0;
  bool testsError_ = false;
};

}  // namespace

// The temporary token list lives until ParseTokens has returned, which covers the life of the
// parser that refers to it.
Batch ParseBatch(std::string_view sql) { return ParseTokens(Tokenize(sql)); }

// Makes a new Parser for each call, so the cursor, the depth and the recorded slots start afresh.
// The tokens must end with End, or the constructor throws.
Batch ParseTokens(const std::vector<Token>& tokens) { return Parser(tokens).Run(); }

}  // namespace lis::db::tsql

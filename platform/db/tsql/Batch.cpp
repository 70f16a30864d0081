/*
 * Turns the text of a T-SQL batch into a flat list of operations and runs that list against an
 * Engine. The constructor parses the text, checks the declarations, lowers the statements and
 * resolves the GOTO labels; Run then walks the operations with a program counter. For a statement,
 * value or condition, a run looks in a cache by syntax node for a translation that fits the text's
 * literals, makes and keeps one if there is none, and hands it to the engine. Literal values come
 * from the caller at each run, so one Program serves many texts of a shape, provided Fits accepts
 * them. Runs change the cache and the shared buffers without a lock.
 */
#include "platform/db/tsql/Batch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>

#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Lexer.h"
#include "platform/db/tsql/Parser.h"

namespace lis::db::tsql {
namespace {

using text::AsciiLower;

// Every variable an expression or query names, for the declaration check.
void CollectVars(const Expr& e, std::vector<std::string>& out);
void CollectVars(const Select& s, std::vector<std::string>& out);

// A derived table brings in its query, a join both of its sides and its ON condition. Names are
// appended as they are met, so one that is used twice stands in the list twice.
void CollectVars(const TableRef& t, std::vector<std::string>& out) {
  if (t.query) CollectVars(*t.query, out);
  if (t.left) CollectVars(*t.left, out);
  if (t.right) CollectVars(*t.right, out);
  if (t.on) CollectVars(*t.on, out);
}

// The UNION chain is followed by a loop, so a long chain adds no recursion depth; ORDER BY items
// are read from whichever link holds them.
void CollectVars(const Select& s, std::vector<std::string>& out) {
  for (const Select* q = &s; q; q = q->next.get()) {
    if (q->top) CollectVars(*q->top, out);
    for (const SelectItem& i : q->items) CollectVars(*i.expr, out);
    for (const TableRefPtr& t : q->from) CollectVars(*t, out);
    if (q->where) CollectVars(*q->where, out);
    for (const ExprPtr& g : q->groupBy) CollectVars(*g, out);
    if (q->having) CollectVars(*q->having, out);
    for (const OrderItem& o : q->orderBy) CollectVars(*o.expr, out);
  }
}

// Names go out in lower case because the map of declared variables is keyed that way. The query
// member covers EXISTS, IN (select ...) and subqueries used as values.
void CollectVars(const Expr& e, std::vector<std::string>& out) {
  if (e.kind == ExprKind::Variable) out.push_back(AsciiLower(e.text));
  for (const ExprPtr& a : e.args) CollectVars(*a, out);
  if (e.query) CollectVars(*e.query, out);
}

// Gathers what the statement itself names and leaves out the statements nested in it:
// CheckDeclarations visits those one after another, so that a DECLARE inside a block counts for
// what follows it.
void CollectStatementVars(const Statement& st, std::vector<std::string>& out) {
  if (st.query) CollectVars(*st.query, out);
  for (const auto& row : st.rows)
    for (const ExprPtr& e : row) CollectVars(*e, out);
  for (const Assignment& a : st.sets) CollectVars(*a.value, out);
  for (const TableRefPtr& t : st.from) CollectVars(*t, out);
  if (st.where) CollectVars(*st.where, out);
  if (st.value) CollectVars(*st.value, out);
  if (st.condition) CollectVars(*st.condition, out);
  for (const ExecArg& a : st.args) CollectVars(*a.value, out);
  for (const VarDecl& v : st.vars)
    if (v.init) CollectVars(*v.init, out);
  // The target of SET counts as a use too, so assigning to an undeclared variable is refused like
  // reading one.
  if (!st.variable.empty()) out.push_back(AsciiLower(st.variable));
}

// Declarations in text order; a variable used before its DECLARE is refused
// as the server refuses it.
void CheckDeclarations(const Statement& st, std::map<std::string, SqlType>& declared) {
  std::vector<std::string> used;
  if (st.kind == StmtKind::Declare) {
    // Variables become known one at a time: in "declare @a int = 1, @b int = @a" the second
    // initialiser passes because @a was entered just before, while "declare @a int = @a" is
    // refused.
    for (const VarDecl& v : st.vars) {
      if (v.init) CollectVars(*v.init, used);
      for (const std::string& u : used)
        if (!declared.count(u))
          throw MakeError(err::kUndeclaredVar, "Must declare the scalar variable \"@" + u + "\".");
      used.clear();
      const std::string name = AsciiLower(v.name);
      if (declared.count(name))
        throw MakeError(err::kVarTwice, "The variable name '@" + v.name +
                                            "' has already been declared. Variable names must be "
                                            "unique within a query batch or stored procedure.");
      declared[name] = TypeFromName(v.type, false);
    }
    return;
  }
  CollectStatementVars(st, used);
  for (const std::string& u : used)
    if (!declared.count(u))
      throw MakeError(err::kUndeclaredVar, "Must declare the scalar variable \"@" + u + "\".");
  // One map is passed by reference through all branches, so what counts is the order of the text
  // and not the path taken: a DECLARE in a branch that is not run still declares the variable for
  // the text after it.
  if (st.then) CheckDeclarations(*st.then, declared);
  if (st.otherwise) CheckDeclarations(*st.otherwise, declared);
  for (const StatementPtr& b : st.body) CheckDeclarations(*b, declared);
}

// A literal argument of EXEC, or nothing when the argument is an expression.
std::optional<Variant> LiteralValue(const Expr& e, const Literals& literals) {
  // The parse holds only a slot number, so the value has to come from the literals of the text
  // being run; the bounds check catches literals that belong to another batch.
  auto literal = [&]() -> const Literal& {
    if (e.slot >= literals.size())
      throw MakeError(err::kEngine, "A literal of the batch is missing from its text.");
    return literals[e.slot];
  };
  switch (e.kind) {
    case ExprKind::Null:
      return Variant();
    case ExprKind::String:
      return Variant(literal().Text());
    case ExprKind::Integer: {
      const std::string_view raw = literal().raw;
      // Up to 18 digits never overflow; a longer number takes the checked way.
      constexpr std::size_t kSafeDigits = 18;
      if (!raw.empty() && raw.size() <= kSafeDigits &&
          std::all_of(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long long v = 0;
        for (const char c : raw) v = v * 10 + (c - '0');
        return Variant(v);
      }
      std::int64_t v = 0;
      // A number that does not convert gives no value, which the EXEC code reports in the same way
      // as an expression.
      if (TryTextToInt(raw, v)) return Variant(static_cast<long long>(v));
      return std::nullopt;
    }
    case ExprKind::Decimal:
    case ExprKind::Float: {
      double d = 0;
      if (TryTextToFloat(literal().raw, d)) return Variant(d);
      return std::nullopt;
    }
    case ExprKind::Unary:
      // The lexer's numbers carry no sign, so -5 arrives as a minus over the literal 5 and is
      // folded here. Only one minus directly over a number is taken; --5 has another Unary below
      // it and gives nothing.
      if (e.op == "-" &&
          (e.args[0]->kind == ExprKind::Integer || e.args[0]->kind == ExprKind::Decimal ||
           e.args[0]->kind == ExprKind::Float)) {
        // The digits give a value of zero or more, so negating the integer cannot overflow.
        auto v = LiteralValue(*e.args[0], literals);
        if (!v) return std::nullopt;
        if (v->type() == Variant::Type::Int) return Variant(static_cast<long long>(-v->GetInt()));
        return Variant(-v->GetFloat());
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

// Prepares one literal for binding, as text or as a 64-bit integer. The buffer is emptied first
// because the same BoundLiteral may still hold the text of an earlier literal.
void BindLiteralValue(const Literal& l, BoundLiteral& out) {
  out.buffer.clear();
  if (l.kind == TokenKind::String) {
    out.isText = true;
    // A quote inside the raw text can only be a doubled one: it''s has to become it's, which takes
    // a buffer of its own. Without a quote the raw text already is the value.
    if (l.raw.find('\'') == std::string_view::npos) {
      out.text = l.raw;
    } else {
      out.buffer = l.Text();
      out.text = out.buffer;
    }
    return;
  }
  // A bound integer is digits within bigint (its class says so).
  constexpr std::size_t kSafeDigits = 18;
  // Eighteen nines are still below the bigint limit 9223372036854775807, so the class is needed
  // only from 19 digits on. The test also keeps the loop below from overflowing.
  if (l.kind == TokenKind::Integer && (l.raw.size() <= kSafeDigits || IntegerClass(l.raw) != 'n')) {
    out.isText = false;
    std::int64_t v = 0;
    for (char c : l.raw) v = v * 10 + (c - '0');
    out.integer = v;
    return;
  }
  // Decimals, floats and integers beyond bigint end here; a translation that asks to bind one of
  // them does not agree with this function.
  throw MakeError(err::kEngine, "A literal of this kind is never bound: " + std::string(l.raw));
}

// The order of the steps matters: declarations are checked before anything is compiled, labels are
// resolved once all operations exist, and the variable names are listed once all types are known.
// The operations point into the statements batch_ owns, so the tree must stay unchanged for as
// long as they are used.
Program::Program(std::string_view sql) {
  {
    const std::vector<Token> tokens = Tokenize(sql);
    batch_ = ParseTokens(tokens);
    for (const Token& t : tokens)
      if (IsLiteral(t.kind)) ++literalCount_;
  }
  if (!batch_.fixedSlots.empty()) {
    // The fixed values as written, to compare with the raw literals of later texts.
    std::string key;
    Literals literals;
    ShapeOf(sql, key, literals);
    // For varchar(20) this keeps the slot together with "20". A text of the same shape that says
    // varchar(30) then fails Fits, as this parse has the length 20 built in. The values are copied
    // into strings so that they do not depend on the text given here.
    for (std::size_t slot : batch_.fixedSlots)
      if (slot < literals.size()) fixedValues_.emplace_back(slot, std::string(literals[slot].raw));
  }
  for (const StatementPtr& st : batch_.statements) CheckDeclarations(*st, varTypes_);
  for (const StatementPtr& st : batch_.statements) Compile(*st);
  // Resolving after the whole batch is compiled lets a GOTO jump forward. Jumps without a label
  // come from IF ... ELSE and have their target already.
  for (Op& op : ops_) {
    if (op.kind != Op::Kind::Jump || op.label.empty()) continue;
    auto it = labels_.find(AsciiLower(op.label));
    if (it == labels_.end())
      throw MakeError(err::kLabelMissing, "A GOTO statement references the label '" + op.label +
                                              "' but the label has not been declared.");
    op.target = it->second;
  }
  // The map yields its names in sorted order, which the binary search in VarSlot relies on. A
  // name's position here is also the position of its value during a run.
  varNames_.reserve(varTypes_.size());
  for (const auto& [name, type] : varTypes_) varNames_.push_back(name);
  // A lone data statement in a batch without variables needs no program counter and no variable
  // storage, so Run hands it to RunSingle. One wrapped in BEGIN ... END qualifies too, because a
  // block leaves no operation of its own.
  if (ops_.size() == 1 && ops_[0].kind == Op::Kind::Run && varNames_.empty()) {
    const StmtKind kind = ops_[0].statement->kind;
    if (kind == StmtKind::Select || kind == StmtKind::Insert || kind == StmtKind::Update ||
        kind == StmtKind::Delete)
      single_ = ops_[0].statement;
  }
  // The function keeps a pointer to this Program, so it is valid only while the object stays at
  // its address. It looks a name up as given, and the keys are in lower case.
  varLookup_ = [this](std::string_view name) -> const SqlType* {
    auto it = varTypes_.find(std::string(name));
    return it == varTypes_.end() ? nullptr : &it->second;
  };
}

// Appends the operations of one statement, those of nested statements in place, so that control
// flow is reduced to indexes into ops_.
void Program::Compile(const Statement& st) {
  switch (st.kind) {
    case StmtKind::Block:
      for (const StatementPtr& b : st.body) Compile(*b);
      return;
    // "IF c A ELSE B" with single statements becomes 0: jump to 3 if c is false, 1: A, 2: jump to
    // 4, 3: B. Targets are filled in when the code before them has been emitted. Operations are
    // addressed by index, since appending may move the vector's elements.
    case StmtKind::If: {
      const std::size_t test = ops_.size();
      ops_.push_back(Op{Op::Kind::JumpIfFalse, &st, 0, {}});
      Compile(*st.then);
      if (st.otherwise) {
        const std::size_t skip = ops_.size();
        ops_.push_back(Op{Op::Kind::Jump, nullptr, 0, {}});
        ops_[test].target = ops_.size();
        Compile(*st.otherwise);
        ops_[skip].target = ops_.size();
      } else {
        ops_[test].target = ops_.size();
      }
      return;
    }
    case StmtKind::Goto:
      // The target 0 is a placeholder; the constructor replaces it by looking up the label's name.
      ops_.push_back(Op{Op::Kind::Jump, nullptr, 0, st.name});
      return;
    case StmtKind::Label: {
      const std::string name = AsciiLower(st.name);
      if (labels_.count(name))
        throw MakeError(err::kLabelTwice, "The label '" + st.name +
                                              "' has already been declared. Label names must be "
                                              "unique within a query batch or stored procedure.");
      // A label emits nothing and stands for the index of the next operation. At the end of the
      // batch that index equals ops_.size(), so a jump to it ends the run.
      labels_[name] = ops_.size();
      return;
    }
    case StmtKind::Empty:
      return;
    case StmtKind::Select:
      // The count sizes the list of result sets in Run. It counts SELECTs in the text, which a
      // GOTO loop may run more than once.
      ++selectCount_;
      ops_.push_back(Op{Op::Kind::Run, &st, 0, {}});
      return;
    default:
      ops_.push_back(Op{Op::Kind::Run, &st, 0, {}});
  }
}

// Finds the position of a variable's value, ignoring ASCII case, or gives kNoVar for an unknown
// name. The short and the long way must agree on the result.
std::size_t Program::VarSlot(std::string_view name) const {
  // A batch declares a few variables and names them at every use: those are
  // compared one by one, the lengths first.
  constexpr std::size_t kFewVars = 8;
  if (varNames_.size() <= kFewVars) {
    for (std::size_t i = 0; i < varNames_.size(); ++i)
      if (text::EqualsNoCase(varNames_[i], name)) return i;
    return kNoVar;
  }
  // varNames_ is sorted (as std::string compares) and lower case; `name`
  // compares as if it were lowered.
  auto keyLess = [](const std::string& key, std::string_view n) {
    // Bytes are compared as unsigned, as std::string does; signed ones would put bytes above 127
    // in a different order from the list and make the search miss. When one name begins the other,
    // the shorter comes first: "a" before "ab".
    const std::size_t common = std::min(key.size(), n.size());
    for (std::size_t i = 0; i < common; ++i) {
      const auto k = static_cast<unsigned char>(key[i]);
      const auto c = static_cast<unsigned char>(text::AsciiLower(n[i]));
      if (k != c) return k < c;
    }
    return key.size() < n.size();
  };
  const auto it = std::lower_bound(varNames_.begin(), varNames_.end(), name, keyLess);
  // The search gives the first name that is not less than the one sought, which may be a different
  // name, so equality is still to be checked.
  if (it == varNames_.end() || !text::EqualsNoCase(*it, name)) return kNoVar;
  return static_cast<std::size_t>(it - varNames_.begin());
}

// Tells whether this parse can serve a text of the same shape. The count is compared first, so
// that the fixed slots can be indexed afterwards. Values are compared as written: 020 does not
// match 20.
bool Program::Fits(const Literals& literals) const {
  if (literals.size() != literalCount_) return false;
  for (const auto& [slot, value] : fixedValues_)
    if (literals[slot].raw != value) return false;
  return true;
}

namespace {

void AddKeyPart(std::string& key, std::string_view value) {
  // The length in front keeps neighbouring parts apart: without it the values "1", "23" and "12",
  // "3" would both give the key 123.
  const auto size = static_cast<std::uint32_t>(value.size());
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(value);
}

void AddKeyPart(std::string& key, int number) {
  key.append(reinterpret_cast<const char*>(&number), sizeof number);
}

// The values `reads` name in `literals`, as one key (the parts AddKeyPart
// writes, in place: the key's size is known first); false when a slot is
// missing.
bool KeyOf(const std::vector<std::pair<LiteralFact::What, std::size_t>>& reads,
           const Literals& literals, std::string& key) {
  // Must write the same bytes as the AddKeyPart calls in Keep, or a kept translation would not be
  // found again. With a four-byte int, the value "42" followed by a length takes 4 + 2 + 4 = 10
  // bytes. Other kinds of fact add nothing to the key, but their slots must exist.
  std::size_t size = 0;
  for (const auto& [what, slot] : reads) {
    if (slot >= literals.size()) return false;
    if (what == LiteralFact::What::Value)
      size += sizeof(std::uint32_t) + literals[slot].raw.size();
    else if (what == LiteralFact::What::Length)
      size += sizeof(int);
  }
  key.resize(size);
  char* at = key.data();
  for (const auto& [what, slot] : reads) {
    if (what == LiteralFact::What::Value) {
      const std::string_view raw = literals[slot].raw;
      const auto length = static_cast<std::uint32_t>(raw.size());
      std::memcpy(at, &length, sizeof length);
      std::memcpy(at + sizeof length, raw.data(), raw.size());
      at += sizeof length + raw.size();
    } else if (what == LiteralFact::What::Length) {
      const int length = literals[slot].Length();
      std::memcpy(at, &length, sizeof length);
      at += sizeof length;
    }
  }
  return true;
}

// The facts a key does not name (a bound on a length, the form of a date)
// hold for `literals`.
bool ConditionsHold(const Translated& t, const Literals& literals) {
  // Values and lengths are skipped because an equal key has already proved them.
  for (const LiteralFact& f : t.facts)
    if (f.what != LiteralFact::What::Value && f.what != LiteralFact::What::Length &&
        !f.Holds(literals))
      return false;
  return true;
}

}  // namespace

// A site is the address of a statement or expression in the parse tree. The Variants are held by
// pointer, so adding another site to the cache does not move them.
Program::Variants* Program::VariantsOf(const void* site) {
  for (auto& [at, variants] : cache_)
    if (at == site) return variants.get();
  return nullptr;
}

// Tries the translation used last, then builds one key per group, a group being the translations
// that depend on the same facts of the same slots. Returns nullptr when none fits, and the caller
// then translates and calls Keep.
const Translated* Program::Find(const void* site, const Literals& literals) {
  Variants* variants = VariantsOf(site);
  if (!variants) return nullptr;
  Variants& kept = *variants;
  // Any kept translation whose facts hold serves the text.
  if (kept.last && kept.last->Fits(literals)) return kept.last;
  for (const Variants::Group& g : kept.groups) {
    if (!KeyOf(g.reads, literals, key_)) continue;
    auto found = g.byValues.find(key_);
    // An equal key is not enough: a fact such as the form of a date may still fail, and the search
    // then goes on with the next group.
    if (found != g.byValues.end() && ConditionsHold(found->second, literals))
      return kept.last = &found->second;
  }
  return nullptr;
}

// Stores a new translation under the facts it was made with. The reference returned points into
// the cache and ends when the site is emptied here or the cache is cleared.
const Translated& Program::Keep(const void* site, Translated t) {
  ++translations_;
  Variants* found = VariantsOf(site);
  if (!found) found = cache_.emplace_back(site, std::make_unique<Variants>()).second.get();
  Variants& kept = *found;
  // A full site is emptied as a whole, which bounds the memory used by a shape whose literals keep
  // changing. It also resets the last pointer, which would otherwise point to a destroyed
  // translation.
  if (kept.count >= kMaxVariants) kept = Variants{};
  // The values and lengths first: they are what differs between the texts
  // of a shape, so that a translation that does not fit finds out at once.
  std::stable_partition(t.facts.begin(), t.facts.end(), [](const LiteralFact& f) {
    return f.what == LiteralFact::What::Value || f.what == LiteralFact::What::Length;
  });
  std::vector<std::pair<LiteralFact::What, std::size_t>> reads;
  std::string key;
  for (const LiteralFact& f : t.facts) {
    // The list names the conditions as well, though only values and lengths enter the key. Two
    // translations share a group only when the whole list agrees, in order.
    reads.emplace_back(f.what, f.slot);
    if (f.what == LiteralFact::What::Value)
      AddKeyPart(key, f.value);
    else if (f.what == LiteralFact::What::Length)
      AddKeyPart(key, f.number);
  }
  auto group = std::find_if(kept.groups.begin(), kept.groups.end(),
                            [&](const Variants::Group& g) { return g.reads == reads; });
  if (group == kept.groups.end()) {
    kept.groups.push_back({std::move(reads), {}});
    group = kept.groups.end() - 1;
  }
  // Has to be worked out before the translation is moved into the map. A translation without
  // parameters counts as literals only.
  t.literalsOnly = std::all_of(t.params.begin(), t.params.end(),
                               [](const Param& p) { return p.source == Param::Source::Literal; });
  // A translation with the same reads and key replaces the one before it, as happens when Find met
  // the key but a condition failed. The count grows only for a new entry.
  auto [at, added] = group->byValues.insert_or_assign(std::move(key), std::move(t));
  if (added) ++kept.count;
  kept.last = &at->second;
  return at->second;
}

const Translated& Program::TranslationOf(const Statement& st, Engine& engine,
                                         const Literals& literals) {
  if (const Translated* t = Find(&st, literals)) return *t;
  return Keep(&st, TranslateStatement(st, engine.Schema(), varLookup_, literals));
}

const Translated& Program::ValueOf(const Expr& e, const SqlType& target, Engine& engine,
                                   const Literals& literals) {
  if (const Translated* t = Find(&e, literals)) return *t;
  // The expression is translated for the variable's type, and the one result column is given that
  // same type, so that the engine returns the value as the variable holds it.
  Translated t = TranslateValue(e, target, engine.Schema(), varLookup_, literals);
  OutputColumn col;
  col.type = target;
  t.columns.push_back(col);
  return Keep(&e, std::move(t));
}

const Translated& Program::ConditionOf(const Expr& e, Engine& engine, const Literals& literals) {
  if (const Translated* t = Find(&e, literals)) return *t;
  Translated t = TranslateCondition(e, engine.Schema(), varLookup_, literals);
  OutputColumn col;
  // The column is an integer because Run takes a condition as true only for a non-zero integer.
  col.type = SqlType::Of(Kind::Int);
  t.columns.push_back(col);
  return Keep(&e, std::move(t));
}

// Builds the values for t.params, in their order, into the caller's buffer. With literals only,
// the list stays empty and the engine works from the literals alone.
const std::vector<Variant>& Program::ParamsOf(const Translated& t, Engine& engine,
                                              const Literals& literals,
                                              const std::vector<Variant>& values,
                                              std::int64_t error, std::int64_t rowcount,
                                              std::vector<Variant>& params) const {
  params.clear();
  if (t.literalsOnly) return params;
  params.reserve(t.params.size());
  for (const Param& p : t.params) {
    switch (p.source) {
      case Param::Source::Literal:
        if (p.slot >= literals.size())
          throw MakeError(err::kEngine, "A literal of the batch is missing from its text.");
        // An empty value holds the place, so that the parameters after it keep their positions.
        params.emplace_back();  // the engine binds the literal itself
        break;
      // error and rowcount are those left by the statement before; a system name other than these
      // two gives the engine's transaction count.
      case Param::Source::System:
        if (p.name == "@@error")
          params.emplace_back(static_cast<long long>(error));
        else if (p.name == "@@rowcount")
          params.emplace_back(static_cast<long long>(rowcount));
        else
          params.emplace_back(engine.TranCount());
        break;
      case Param::Source::Variable: {
        const std::size_t at = VarSlot(p.name);
        if (at == kNoVar)
          throw MakeError(err::kUndeclaredVar,
                          "Must declare the scalar variable \"@" + p.name + "\".");
        params.push_back(values[at]);
        break;
      }
    }
  }
  return params;
}

// Runs one translation and repeats the work when the engine reports that the schema it was made
// for is gone. Both callables are called again in each attempt, since the parameters belong to one
// translation.
template <typename Translate, typename Bind>
std::int64_t Program::RunTranslated(Engine& engine, const Literals& literals, Translate translate,
                                    Bind bind, ResultSet& rows) {
  constexpr int kMaxRetranslations = 3;
  for (int attempt = 0;; ++attempt) {
    const Translated& t = translate();
    try {
      return engine.Run(t, bind(t), literals, rows);
    } catch (const StaleTranslation&) {
      // Attempts 0 to 3 may run, so the fourth stale report in a row ends in an error instead of
      // an endless loop.
      if (attempt >= kMaxRetranslations)
        throw MakeError(err::kEngine,
                        "The database schema kept changing while the statement was prepared.");
      // The translations of all sites go, not just this one, as they were made from the same
      // schema. The reference t is dead from here on, and the next round fetches a new one.
      cache_.clear();
    }
  }
}

// The short way for a batch of one data statement. @@ERROR and @@ROWCOUNT are bound as 0, the
// values they have at the start of Run.
ExecResult Program::RunSingle(Engine& engine, const Literals& literals) {
  const Statement& st = *single_;
  const bool select = st.kind == StmtKind::Select;
  ExecResult result;
  const int startTranCount = engine.TranCount();
  ResultSet none;  // a statement without result columns leaves it as it is
  ResultSet* rows = &none;
  if (select) {
    result.resultSets.reserve(1);
    rows = &result.resultSets.emplace_back();
  }
  std::vector<Variant> params;
  const std::vector<Variant> noValues;  // no variable is declared
  try {
    const std::int64_t changes = RunTranslated(
        engine, literals,
        [&]() -> const Translated& { return TranslationOf(st, engine, literals); },
        [&](const Translated& t) -> const std::vector<Variant>& {
          return ParamsOf(t, engine, literals, noValues, 0, 0, params);
        },
        *rows);
    if (!select) result.rowsAffected += changes;
  } catch (const DbError& e) {
    // As Run reports a failure: the batch's first, after rolling back a
    // transaction the batch left open when the failure ended it.
    const DbError failure = e;
    if (select) result.resultSets.pop_back();
    // Only a transaction that began inside this batch is rolled back; with a count above 0 at the
    // start it belongs to the caller. A batch that reads @@ERROR keeps its transaction open unless
    // the error is one that aborts the batch.
    if ((!batch_.testsError || AbortsBatch(failure.nativeCode())) && startTranCount == 0 &&
        engine.TranCount() > 0) {
      try {
        engine.RollbackTran({});
      } catch (const DbError&) {
        // The failure being reported is the first one.
      }
    }
    throw failure;
  }
  return result;
}

ExecResult Program::Run(Engine& engine, const Literals& literals) {
  if (literals.size() != literalCount_)
    throw MakeError(err::kEngine, "The literals given do not belong to this batch.");
  if (single_) return RunSingle(engine, literals);
  ExecResult result;
  // One allocation for the result sets, which are made in place.
  result.resultSets.reserve(selectCount_);
  std::int64_t error = 0, rowcount = 0;
  std::optional<DbError> firstError;
  const int startTranCount = engine.TranCount();
  bool stopped = false;

  // Lends the run the Program's buffers, so that repeated runs reuse their storage. If a run of
  // the same Program is already under way, the inner one gets its own set and leaves the outer
  // one's values alone.
  struct Buffers {
    Program& program;
    std::optional<RunBuffers> own;  // made only for a run inside a run
    RunBuffers& use;
    bool kept;
    // Members are set in the order they are declared and before the body runs: own exists when use
    // refers to it, and kept sees busy_ as it was before this run.
    explicit Buffers(Program& p)
        : program(p), use(p.busy_ ? own.emplace() : p.buffers_), kept(!p.busy_) {
      p.busy_ = true;
    }
    // Runs on an exception as well; otherwise busy_ would stay set after a failed batch and later
    // runs would all make buffers of their own.
    ~Buffers() {
      if (!kept) return;
      // Emptied (their storage kept), so that no value outlives the run.
      use.values.clear();
      use.params.clear();
      use.args.clear();
      use.scalar.rows.clear();
      program.busy_ = false;
    }
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
  } buffers(*this);
  // The variables' values by VarSlot, every one NULL at first.
  std::vector<Variant>& values = buffers.use.values;
  if (!varNames_.empty()) values.assign(varNames_.size(), Variant());
  // The reference stays good for the whole run, as values is not resized after this point.
  auto var = [&](std::string_view name) -> Variant& {
    const std::size_t at = VarSlot(name);
    if (at == kNoVar)
      throw MakeError(err::kUndeclaredVar,
                      "Must declare the scalar variable \"@" + std::string(name) + "\".");
    return values[at];
  };
  std::vector<Variant>& params = buffers.use.params;
  auto run = [&](auto translate, ResultSet& rows) -> std::int64_t {
    return RunTranslated(
        engine, literals, translate,
        [&](const Translated& t) -> const std::vector<Variant>& {
          return ParamsOf(t, engine, literals, values, error, rowcount, params);
        },
        rows);
  };
  // Gives the first column of the first row, or NULL when there is no row. The rows are cleared
  // first because the result set is shared with earlier statements.
  auto scalar = [&](auto translate) {
    ResultSet& o = buffers.use.scalar;
    o.rows.clear();
    run(translate, o);
    if (o.rows.empty() || o.rows.front().empty()) return Variant();
    return std::move(o.rows.front().front());
  };

  std::size_t pc = 0;
  while (pc < ops_.size() && !stopped) {
    const Op& op = ops_[pc];
    if (op.kind == Op::Kind::Jump) {
      pc = op.target;
      continue;
    }
    try {
      if (op.kind == Op::Kind::JumpIfFalse) {
        const Variant v = scalar([&]() -> const Translated& {
          return ConditionOf(*op.statement->condition, engine, literals);
        });
        error = 0;
        // NULL counts as not true: with @x NULL, "IF @x > 5" goes to the ELSE branch or past the
        // IF. The continue is needed because pc is already set.
        pc =
            (!v.IsNull() && v.type() == Variant::Type::Int && v.GetInt() != 0) ? pc + 1 : op.target;
        continue;
      }
      const Statement& st = *op.statement;
      switch (st.kind) {
        case StmtKind::Select: {
          // Made where the caller gets it; a statement that fails leaves no
          // result set behind.
          ResultSet& rows = result.resultSets.emplace_back();
          try {
            run([&]() -> const Translated& { return TranslationOf(st, engine, literals); }, rows);
          } catch (...) {
            result.resultSets.pop_back();
            throw;
          }
          rowcount = static_cast<std::int64_t>(rows.rows.size());
          break;
        }
        case StmtKind::Insert:
        case StmtKind::Update:
        case StmtKind::Delete: {
          // The shared scalar result set only serves as a place for rows here; what counts is the
          // number of changes.
          const std::int64_t changes =
              run([&]() -> const Translated& { return TranslationOf(st, engine, literals); },
                  buffers.use.scalar);
          rowcount = changes;
          result.rowsAffected += changes;
          break;
        }
        case StmtKind::Declare:
          // Initialisers are evaluated in order, so a later one can read a variable set earlier in
          // the same DECLARE.
          for (const VarDecl& v : st.vars) {
            Variant& value = var(v.name);
            value = v.init ? scalar([&]() -> const Translated& {
              return ValueOf(*v.init, varTypes_.at(AsciiLower(v.name)), engine, literals);
            })
                           : Variant();
          }
          break;
        case StmtKind::SetVar: {
          Variant& value = var(st.variable);
          // The right side is evaluated in full before the assignment, so "set @i = @i + 1" with
          // @i at 4 binds 4 and stores 5.
          value = scalar([&]() -> const Translated& {
            return ValueOf(*st.value, varTypes_.at(AsciiLower(st.variable)), engine, literals);
          });
          rowcount = 1;
          break;
        }
        case StmtKind::Exec: {
          std::vector<ProcArg>& args = buffers.use.args;
          // The elements may be left from an earlier EXEC in this run, so name, output and value
          // are all set anew below.
          args.resize(st.args.size());
          for (std::size_t i = 0; i < st.args.size(); ++i) {
            const ExecArg& a = st.args[i];
            ProcArg& p = args[i];
            p.name = a.name;
            p.output = a.output;
            if (a.value->kind == ExprKind::Variable) {
              // The procedure gets a copy; the variable itself changes only through the OUTPUT
              // step after the call.
              p.value = var(a.value->text);
            } else {
              auto lit = LiteralValue(*a.value, literals);
              if (!lit) throw Unsupported("an EXEC argument that is an expression");
              if (a.output)
                throw MakeError(
                    179,
                    "Cannot use the OUTPUT option when passing a constant to a stored procedure.");
              p.value = *lit;
            }
          }
          engine.CallProcedure(st.proc, args, result);
          // Reached only when the procedure succeeded, so a failed call leaves the variables as
          // they were. The values are moved, as args is not read again.
          for (std::size_t i = 0; i < args.size(); ++i)
            if (st.args[i].output && st.args[i].value->kind == ExprKind::Variable)
              var(st.args[i].value->text) = std::move(args[i].value);
          break;
        }
        case StmtKind::BeginTran:
          engine.BeginTran(st.name);
          rowcount = 0;
          break;
        case StmtKind::CommitTran:
          engine.CommitTran(st.name);
          rowcount = 0;
          break;
        case StmtKind::RollbackTran:
          engine.RollbackTran(st.name);
          rowcount = 0;
          break;
        default:
          break;
      }
      // Reset after the statement has run, so "select @@error" still returns the code of the
      // statement before it and only then clears it.
      error = 0;
    } catch (const DbError& e) {
      // A failure without a code of its own gets the engine's, so that a batch testing @@ERROR <>
      // 0 notices it.
      error = e.nativeCode() != 0 ? e.nativeCode() : err::kEngine;
      rowcount = 0;
      if (!firstError) firstError = e;
      // A batch that does not read @@ERROR stops at its first failure. One that does goes on with
      // the next operation, unless the error is of the kind that ends a batch.
      if (!batch_.testsError || AbortsBatch(e.nativeCode())) stopped = true;
    }
    ++pc;
  }
  // A batch that ran to its end despite an error has handled its transaction itself, so the
  // rollback is only for one that was stopped.
  if (firstError && stopped && startTranCount == 0 && engine.TranCount() > 0) {
    try {
      engine.RollbackTran({});
    } catch (const DbError&) {
      // The failure being reported is the first one.
    }
  }
  // The first failure is reported even when the batch went on after it; the caller then gets the
  // exception and not the results gathered so far.
  if (firstError) throw *firstError;
  return result;
}

}  // namespace lis::db::tsql

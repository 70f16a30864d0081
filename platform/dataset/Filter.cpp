/*
 * Turns a filter text into a tree of nodes and decides for each record whether it passes.
 * FilterParser reads the text token by token and stores nodes in one vector, linked by index. A
 * parsed program knows fields only by name; Bound makes a copy with field indexes, and this must
 * happen before records are tested by field. Matches then uses a short list of simple tests when
 * the filter allows it, and otherwise walks the tree with Eval. Errors carry a position counted in
 * characters from 1.
 */
#include "platform/dataset/Filter.h"

#include <cctype>
#include <cstdint>
#include <optional>

#include "platform/dataset/DataSet.h"
#include "platform/dataset/ValueCompare.h"

namespace lis {

// The base class is initialised before the members, so the message is built from text before text
// is moved into text_.
FilterError::FilterError(std::string text, int position, const std::string& message)
    : DataSetError("filter \"" + text + "\": " + message + " at position " +
                   std::to_string(position)),
      text_(std::move(text)),
      position_(position),
      reason_(message) {}

}  // namespace lis

namespace lis::dataset_internal {
namespace {

// Keywords have their own kinds, so a field called Null or Like can be named only in brackets:
// [Null].
enum class Tok { End, Name, Number, Text, LParen, RParen, Op, And, Or, Not, Like, Null };

// op has meaning only for kind Op. offset is a byte offset; Fail turns it into a character
// position.
struct Token {
  Tok kind = Tok::End;
  std::string text;  // name, literal text or number as written
  CompareOp op = CompareOp::Eq;
  std::size_t offset = 0;
};

// Every byte from 0x80 up counts as a letter, so names with UTF-8 letters scan without decoding.
// The unsigned parameter matters: isalpha must not get a negative value.
bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsNamePart(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length in bytes told by the first byte, e.g. 0xC3 gives 2. A byte that cannot start a character
// gives 1, so scanning still moves on; callers limit the result to the bytes left.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

bool KeywordIs(std::string_view word, std::string_view keyword) {
  return word.size() == keyword.size() && CompareText(word, keyword, true) == 0;
}

}  // namespace

// In "é=1" the "=" has byte offset 2 and position 2, as the second byte of "é" is not counted. An
// offset past the end is treated as the end.
int CharacterPosition(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  int position = 1;
  for (std::size_t i = 0; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++position;
  return position;
}

// Recursive descent with one token of lookahead: each parse function starts with current_ on its
// first token and leaves it on the first token after its part. "or" binds loosest, then "and",
// then "not". The text is only viewed, so it must outlive the parser.
class FilterParser {
 public:
  explicit FilterParser(std::string_view text) : text_(text) {}

  FilterProgram Run() {
    FilterProgram program;
    program.text_ = std::string(text_);
    program_ = &program;
    Advance();
    // A blank filter returns before a root is set; Matches lets every record pass when the root is
    // negative.
    if (current_.kind == Tok::End) return program;
    program.root_ = ParseOr(0);
    // Catches leftovers after a complete condition: "a = 1 b" fails at b.
    if (current_.kind != Tok::End) Fail(current_.offset, "unexpected " + Describe(current_));
    return program;
  }

 private:
  [[noreturn]] void Fail(std::size_t offset, const std::string& message) const {
    throw FilterError(std::string(text_), CharacterPosition(text_, offset), message);
  }

  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Tok::End:
        return "end of the filter";
      case Tok::Text:
        return "text '" + t.text + "'";
      default:
        return "'" + t.text + "'";
    }
  }

  // ---- Tokens ----

  void Advance() { current_ = Scan(); }

  Token Scan() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
    Token t;
    // Taken after the blanks and before pos_ moves, so errors point at the token itself. At the
    // end of the text the token keeps its default kind, End.
    t.offset = pos_;
    if (pos_ >= text_.size()) return t;
    const char c = text_[pos_];
    const auto uc = static_cast<unsigned char>(c);
    if (c == '(' || c == ')') {
      t.kind = c == '(' ? Tok::LParen : Tok::RParen;
      t.text = std::string(1, c);
      ++pos_;
      return t;
    }
    if (c == '=' || c == '<' || c == '>') {
      t.kind = Tok::Op;
      const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
      if (c == '=') {
        t.op = CompareOp::Eq;
      } else if (c == '<' && next == '>') {
        t.op = CompareOp::Ne;
      } else if (c == '<' && next == '=') {
        t.op = CompareOp::Le;
      } else if (c == '>' && next == '=') {
        t.op = CompareOp::Ge;
      } else {
        t.op = c == '<' ? CompareOp::Lt : CompareOp::Gt;
      }
      // The two-character operators take 2 bytes, the rest 1: "<=5" gives Le and leaves "5" for
      // the next scan.
      const std::size_t len =
          (t.op == CompareOp::Ne || t.op == CompareOp::Le || t.op == CompareOp::Ge) ? 2 : 1;
      t.text = std::string(text_.substr(pos_, len));
      pos_ += len;
      return t;
    }
    if (c == '\'') return ScanText(t);
    // Everything up to the next "]" is the name, blanks and keywords included; a "]" itself cannot
    // be part of it.
    if (c == '[') {
      const std::size_t close = text_.find(']', pos_ + 1);
      if (close == std::string_view::npos) Fail(pos_, "unterminated field name in brackets");
      t.kind = Tok::Name;
      t.text = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
      if (t.text.empty()) Fail(pos_, "empty field name");
      pos_ = close + 1;
      return t;
    }
    // A sign belongs to a number only when a digit or point follows directly. The grammar has no
    // arithmetic, so a lone sign ends as an unexpected character.
    if (IsDigit(c) || c == '.' ||
        ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
         (IsDigit(text_[pos_ + 1]) || text_[pos_ + 1] == '.')))
      return ScanNumber(t);
    if (IsNameStart(uc)) {
      std::size_t end = pos_;
      while (end < text_.size() && IsNamePart(static_cast<unsigned char>(text_[end]))) ++end;
      t.text = std::string(text_.substr(pos_, end - pos_));
      pos_ = end;
      // Tested on the whole word, so "android" stays a name.
      t.kind = KeywordIs(t.text, "and")    ? Tok::And
               : KeywordIs(t.text, "or")   ? Tok::Or
               : KeywordIs(t.text, "not")  ? Tok::Not
               : KeywordIs(t.text, "like") ? Tok::Like
               : KeywordIs(t.text, "null") ? Tok::Null
                                           : Tok::Name;
      return t;
    }
    // Quotes the whole character in the message, not just its first byte.
    const std::size_t len = std::min(Utf8Length(uc), text_.size() - pos_);
    Fail(pos_, "unexpected character '" + std::string(text_.substr(pos_, len)) + "'");
  }

  // Two quotes in a row stand for one: 'O''Brien' gives O'Brien. A missing end quote is reported
  // at the opening one.
  Token ScanText(Token t) {
    t.kind = Tok::Text;
    std::size_t i = pos_ + 1;
    for (;;) {
      if (i >= text_.size()) Fail(t.offset, "unterminated text");
      if (text_[i] == '\'') {
        if (i + 1 < text_.size() && text_[i + 1] == '\'') {
          t.text += '\'';
          i += 2;
          continue;
        }
        pos_ = i + 1;
        return t;
      }
      t.text += text_[i++];
    }
  }

  Token ScanNumber(Token t) {
    t.kind = Tok::Number;
    std::size_t i = pos_;
    if (text_[i] == '-' || text_[i] == '+') ++i;
    std::size_t digits = 0;
    while (i < text_.size() && IsDigit(text_[i])) ++i, ++digits;
    if (i < text_.size() && text_[i] == '.') {
      ++i;
      while (i < text_.size() && IsDigit(text_[i])) ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so ".5" and "5." are numbers, but
    // "." and "-." are not.
    if (digits == 0) Fail(pos_, "invalid number");
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
      // The exponent is taken only if it has a digit. "2e+3" is one number; "2e" gives the number
      // 2 and then the name e.
      if (j < text_.size() && IsDigit(text_[j])) {
        while (j < text_.size() && IsDigit(text_[j])) ++j;
        i = j;
      }
    }
    t.text = std::string(text_.substr(pos_, i - pos_));
    pos_ = i;
    return t;
  }

  // ---- Grammar ----

  int Add(FilterNode node) {
    // Children are added before their parent. Links are indexes, not pointers, so they stay right
    // when the vector grows or Bound copies it.
    program_->nodes_.push_back(std::move(node));
    return static_cast<int>(program_->nodes_.size()) - 1;
  }

  // Limits the recursion of the parser, and with it that of Eval over the finished tree, for long
  // runs of "(" or "not".
  void CheckDepth(int depth, std::size_t offset) const {
    if (depth > kMaxFilterDepth) Fail(offset, "filter nested too deeply");
  }

  // A lone part is returned as it is, without an Or node; "a or b or c" becomes one node with
  // three children. In "a = 1 or b = 2 and c = 3" the second child is the And node.
  int ParseOr(int depth) {
    const int first = ParseAnd(depth);
    if (current_.kind != Tok::Or) return first;
    FilterNode node;
    node.kind = FilterNode::Kind::Or;
    node.children.push_back(first);
    while (current_.kind == Tok::Or) {
      Advance();
      node.children.push_back(ParseAnd(depth));
    }
    return Add(std::move(node));
  }

  // Keeps a chain of "and" in one flat node, which FindKeyTests relies on: it looks only at the
  // root's direct children.
  int ParseAnd(int depth) {
    const int first = ParseNot(depth);
    if (current_.kind != Tok::And) return first;
    FilterNode node;
    node.kind = FilterNode::Kind::And;
    node.children.push_back(first);
    while (current_.kind == Tok::And) {
      Advance();
      node.children.push_back(ParseNot(depth));
    }
    return Add(std::move(node));
  }

  // "not" takes just the next condition: "not a = 1 and b = 2" means (not a = 1) and b = 2.
  // Parentheses only group and leave no node of their own.
  int ParseNot(int depth) {
    if (current_.kind == Tok::Not) {
      CheckDepth(depth + 1, current_.offset);
      Advance();
      FilterNode node;
      node.kind = FilterNode::Kind::Not;
      node.children.push_back(ParseNot(depth + 1));
      return Add(std::move(node));
    }
    if (current_.kind == Tok::LParen) {
      // Kept because Advance replaces the token, and a missing ")" is reported together with its
      // "(".
      const std::size_t open = current_.offset;
      CheckDepth(depth + 1, open);
      Advance();
      const int inner = ParseOr(depth + 1);
      if (current_.kind != Tok::RParen)
        Fail(current_.offset, "')' expected for the '(' at position " +
                                  std::to_string(CharacterPosition(text_, open)) + ", found " +
                                  Describe(current_));
      Advance();
      return inner;
    }
    return ParseComparison();
  }

  FilterOperand ParseOperand() {
    FilterOperand operand;
    // Kept in the node, since Bound reports an unknown field after the tokens are gone.
    operand.offset = current_.offset;
    switch (current_.kind) {
      case Tok::Name:
        operand.kind = FilterOperand::Kind::Field;
        operand.name = current_.text;
        break;
      case Tok::Null:
        operand.kind = FilterOperand::Kind::Null;
        break;
      case Tok::Text:
        operand.literal = Variant(current_.text);
        break;
      case Tok::Number:
        operand.literal = NumberLiteral(current_);
        break;
      default:
        Fail(current_.offset, "a field name or a value is expected, found " + Describe(current_));
    }
    Advance();
    return operand;
  }

  // Digits alone become a whole number if TryTextToInt takes them, otherwise a double. The type
  // matters later: "Id = 5" can become a key test, "Id = 5.0" cannot.
  Variant NumberLiteral(const Token& t) const {
    const bool integral = t.text.find_first_of(".eE") == std::string::npos;
    std::int64_t i = 0;
    if (integral && TryTextToInt(t.text, i)) return Variant(static_cast<long long>(i));
    double d = 0;
    if (TryTextToFloat(t.text, d)) return Variant(d);
    Fail(t.offset, "invalid number '" + t.text + "'");
  }

  int ParseComparison() {
    FilterNode node;
    node.lhs = ParseOperand();
    if (current_.kind == Tok::Like || current_.kind == Tok::Not) {
      if (current_.kind == Tok::Not) {
        Advance();
        if (current_.kind != Tok::Like)
          Fail(current_.offset, "'like' expected after 'not', found " + Describe(current_));
        // Not the same as a leading "not" when the value is null: "Name not like 'A%'" is then
        // false, while "not Name like 'A%'" is true.
        node.negate = true;
      }
      Advance();
      node.kind = FilterNode::Kind::Like;
      if (current_.kind != Tok::Text && current_.kind != Tok::Number && current_.kind != Tok::Null)
        Fail(current_.offset, "'like' needs a text pattern, found " + Describe(current_));
      node.rhs = ParseOperand();
      // Eval reads the pattern with GetText, so a number is turned into text here: "Code like 12"
      // compares with "12".
      if (node.rhs.kind == FilterOperand::Kind::Literal &&
          node.rhs.literal.type() != Variant::Type::Text)
        node.rhs.literal = Variant(node.rhs.literal.AsText());
      return Add(std::move(node));
    }
    if (current_.kind != Tok::Op)
      Fail(current_.offset, "a comparison operator is expected, found " + Describe(current_));
    node.kind = FilterNode::Kind::Compare;
    node.op = current_.op;
    Advance();
    node.rhs = ParseOperand();
    return Add(std::move(node));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  Token current_;
  FilterProgram* program_ = nullptr;
};

FilterProgram FilterProgram::Parse(std::string_view text) { return FilterParser(text).Run(); }

// Works on a copy, so one parsed program can be bound to several field lists. resolve gives a
// field's index, or a negative number for an unknown name, which throws.
FilterProgram FilterProgram::Bound(const std::function<int(std::string_view)>& resolve) const {
  FilterProgram copy = *this;
  for (FilterNode& node : copy.nodes_) {
    for (FilterOperand* operand : {&node.lhs, &node.rhs}) {
      if (operand->kind != FilterOperand::Kind::Field) continue;
      operand->field = resolve(operand->name);
      if (operand->field < 0)
        throw FilterError(text_, CharacterPosition(text_, operand->offset),
                          "unknown field '" + operand->name + "'");
    }
  }
  // Must follow the loop, as the key tests are built from the field indexes.
  copy.FindKeyTests();
  return copy;
}

namespace {

// The operand's value without a copy: the literal (a Null operand holds a
// null literal), a data field's stored value, or a computed field's value,
// which is placed in `scratch` (made only then).
const Variant& OperandValue(const FilterOperand& operand, const RecordView& row,
                            std::optional<Variant>& scratch) {
  if (operand.kind != FilterOperand::Kind::Field) return operand.literal;
  if (const Variant* stored = row.Stored(operand.field)) return *stored;
  // The result may refer into scratch, so the caller must keep scratch alive while it uses the
  // value.
  return row.Ref(operand.field, scratch.emplace());
}

// c is a three-way result of which only the sign counts: with c = -1, Lt, Le and Ne hold.
bool Holds(CompareOp op, int c) {
  switch (op) {
    case CompareOp::Eq:
      return c == 0;
    case CompareOp::Ne:
      return c != 0;
    case CompareOp::Lt:
      return c < 0;
    case CompareOp::Gt:
      return c > 0;
    case CompareOp::Le:
      return c <= 0;
    case CompareOp::Ge:
      return c >= 0;
  }
  return false;
}

}  // namespace

// Builds the short list for Matches, all or nothing. "Id = 5 and Owner <> null" gives two tests;
// adding "and Name = 'x'" gives none, because a text literal does not qualify. The field must
// stand on the left.
void FilterProgram::FindKeyTests() {
  keyTests_.clear();
  if (root_ < 0) return;
  const FilterNode& root = nodes_[static_cast<std::size_t>(root_)];
  std::vector<int> compares;
  if (root.kind == FilterNode::Kind::And)
    compares = root.children;
  else
    compares.push_back(root_);
  // Collected apart, so an early return leaves keyTests_ empty and Matches uses Eval.
  std::vector<KeyTest> tests;
  for (int index : compares) {
    const FilterNode& node = nodes_[static_cast<std::size_t>(index)];
    if (node.kind != FilterNode::Kind::Compare || node.lhs.kind != FilterOperand::Kind::Field ||
        node.lhs.field < 0)
      return;
    KeyTest test;
    test.field = node.lhs.field;
    test.op = node.op;
    if (node.rhs.kind == FilterOperand::Kind::Null) {
      test.null = true;
    } else if (node.rhs.kind == FilterOperand::Kind::Literal &&
               node.rhs.literal.type() == Variant::Type::Int) {
      test.value = node.rhs.literal.GetInt();
    } else {
      return;
    }
    tests.push_back(test);
  }
  keyTests_ = std::move(tests);
}

bool FilterProgram::Matches(const RecordView& row) const {
  if (root_ < 0) return true;
  if (keyTests_.empty()) return Eval(root_, row);
  // As Eval decides these comparisons; any other value goes the general way.
  for (const KeyTest& test : keyTests_) {
    const Variant* v = row.Stored(test.field);
    // No stored value, as for a computed field: the whole filter is decided again from the root,
    // not just this test.
    if (v == nullptr) return Eval(root_, row);
    bool holds = false;
    if (test.null) {
      holds = test.op == CompareOp::Eq ? v->IsNull() : test.op == CompareOp::Ne && !v->IsNull();
    } else if (v->type() == Variant::Type::Int) {
      const std::int64_t x = v->GetInt();
      holds = Holds(test.op, x < test.value ? -1 : (x > test.value ? 1 : 0));
    } else {
      return Eval(root_, row);
    }
    // The tests are joined by "and", so the first failure decides.
    if (!holds) return false;
  }
  return true;
}

bool FilterProgram::Eval(int index, const RecordView& row) const {
  const FilterNode& node = nodes_[static_cast<std::size_t>(index)];
  switch (node.kind) {
    case FilterNode::Kind::And:
      for (int child : node.children)
        if (!Eval(child, row)) return false;
      return true;
    case FilterNode::Kind::Or:
      for (int child : node.children)
        if (Eval(child, row)) return true;
      return false;
    case FilterNode::Kind::Not:
      // Plain two-valued logic: "Age > 5" is false for a null Age, so "not Age > 5" lets that
      // record pass.
      return !Eval(node.children.front(), row);
    case FilterNode::Kind::Compare: {
      const bool lhsNull = node.lhs.kind == FilterOperand::Kind::Null;
      const bool rhsNull = node.rhs.kind == FilterOperand::Kind::Null;
      // One scratch for each side, as two computed fields must both stay alive during the
      // comparison.
      std::optional<Variant> scratchA, scratchB;
      if (lhsNull || rhsNull) {
        // "= null" and "<> null" test for null; other operators are false.
        const bool otherIsNull =
            (lhsNull && rhsNull) ||
            OperandValue(lhsNull ? node.rhs : node.lhs, row, scratchA).IsNull();
        if (node.op == CompareOp::Eq) return otherIsNull;
        if (node.op == CompareOp::Ne) return !otherIsNull;
        return false;
      }
      const Variant& a = OperandValue(node.lhs, row, scratchA);
      const Variant& b = OperandValue(node.rhs, row, scratchB);
      // Two whole numbers, the common case of a key filter, compare here;
      // CompareValues gives them the same order.
      if (a.type() == Variant::Type::Int && b.type() == Variant::Type::Int) {
        const std::int64_t x = a.GetInt(), y = b.GetInt();
        return Holds(node.op, x < y ? -1 : (x > y ? 1 : 0));
      }
      // A null value fails every operator against a non-null operand, even "<>": "Age <> 5" drops
      // records without an age.
      if (a.IsNull() || b.IsNull()) return false;
      const std::optional<int> c = CompareValues(a, b, true);
      if (!c) return node.op == CompareOp::Ne;  // not comparable: only "differs" holds
      return Holds(node.op, *c);
    }
    case FilterNode::Kind::Like: {
      if (node.rhs.kind == FilterOperand::Kind::Null) return false;
      std::optional<Variant> scratch;
      const Variant& v = OperandValue(node.lhs, row, scratch);
      if (v.IsNull()) return false;
      // Text is compared in place. The temporary from AsText lives until the end of this
      // statement, long enough for the views LikeMatch takes.
      const bool match = v.type() == Variant::Type::Text
                             ? LikeMatch(v.GetText(), node.rhs.literal.GetText())
                             : LikeMatch(v.AsText(), node.rhs.literal.GetText());
      return node.negate ? !match : match;
    }
  }
  return false;
}

// "%" stands for any run of characters, "_" for exactly one. Matching "abcbd" with "a%bd": the "b"
// after "a" fits, "c" does not fit "d", so "%" grows to "bc" and the rest "bd" fits.
bool LikeMatch(std::string_view value, std::string_view pattern) {
  // Only the value is trimmed, so "AB  " matches 'AB'; blanks at the end of the pattern still
  // count.
  value = TrimTrailingBlanks(value);
  std::size_t vi = 0, pi = 0;
  std::size_t starP = std::string_view::npos, starV = 0;
  auto step = [&](std::size_t at) {
    return std::min(Utf8Length(static_cast<unsigned char>(value[at])), value.size() - at);
  };
  while (vi < value.size()) {
    if (pi < pattern.size() && pattern[pi] == '%') {
      // Only the newest "%" is remembered. It first takes nothing and grows on a mismatch; going
      // back to an earlier one could not find more matches.
      starP = pi++;
      starV = vi;
      continue;
    }
    if (pi < pattern.size() && pattern[pi] == '_') {
      // Steps over a whole UTF-8 character, so 'M_ller' matches "Müller".
      vi += step(vi);
      ++pi;
      continue;
    }
    if (pi < pattern.size() && text::AsciiLower(pattern[pi]) == text::AsciiLower(value[vi])) {
      ++vi;
      ++pi;
      continue;
    }
    if (starP == std::string_view::npos) return false;
    // Let the last "%" take one more character and try again from there.
    starV += step(starV);
    vi = starV;
    pi = starP + 1;
  }
  while (pi < pattern.size() && pattern[pi] == '%') ++pi;
  // The value is used up; a pattern with more than "%" left needs characters that are not there,
  // as 'ab_' does for "ab".
  return pi == pattern.size();
}

}  // namespace lis::dataset_internal

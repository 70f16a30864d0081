#pragma once
// The record filter language of datasets, compiled once into a tree and
// evaluated per row.
//
//   filter     := or-expr | (nothing: every row passes)
//   or-expr    := and-expr { "or" and-expr }
//   and-expr   := not-expr { "and" not-expr }
//   not-expr   := "not" not-expr | "(" or-expr ")" | comparison
//   comparison := operand op operand
//               | operand ["not"] "like" pattern
//   op         := "=" | "<>" | "<" | ">" | "<=" | ">="
//   operand    := field | number | text | "null"
//   field      := name of letters, digits, "_" and non-ASCII characters not
//                 starting with a digit, or any name in square brackets
//   number     := [+|-] digits [. digits] [e [+|-] digits]
//   text       := '...' with '' for a quote inside
//   pattern    := text (or a number, read as its text)
//
// Keywords (and, or, not, like, null) and field names ignore letter case;
// blanks between tokens are optional: "(SampleTypeNo=1)or(SampleTypeNo = NULL)".
//
// Meaning:
// - "X = null" is true when X is null, "X <> null" when it is not; any other
//   comparison with a null value (a null field, or null with < or >) is
//   false, and so is "like" on a null value. "not" turns false into true.
// - Values compare by the rules of platform/dataset/ValueCompare.h: texts
//   without regard to ASCII letter case and ignoring trailing blanks (as the
//   database compares them, so that a filter on rows read from a query lets
//   through what the query's WHERE would, and typed short codes match in
//   either case), a
//   number against a text numerically when the text is a number, a
//   date-time against a text as date-times when the text is one. Values that
//   are not comparable (5 against 'abc') are different: only "<>" holds.
//   Fields may be compared with fields.
// - "like": "%" stands for any run of characters, "_" for exactly one
//   character; every other character (also "*") stands for itself; letter
//   case is ignored and trailing blanks of the value are not significant.
//   A non-text value is matched by its text.
//
// A text that does not parse, names an unknown field, or nests parentheses
// or "not" deeper than kMaxFilterDepth is refused with FilterError, carrying
// the text and the 1-based character position of the fault.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

namespace lis {
class RecordView;
}

namespace lis::dataset_internal {

inline constexpr int kMaxFilterDepth = 100;

enum class CompareOp { Eq, Ne, Lt, Gt, Le, Ge };

struct FilterOperand {
  enum class Kind { Field, Literal, Null };
  Kind kind = Kind::Literal;
  std::string name;        // a field's name as written
  std::size_t offset = 0;  // byte offset of the operand in the text
  int field = -1;          // bound field index
  Variant literal;
};

struct FilterNode {
  enum class Kind { And, Or, Not, Compare, Like };
  Kind kind = Kind::Compare;
  CompareOp op = CompareOp::Eq;
  FilterOperand lhs, rhs;  // Compare; Like uses lhs and the pattern in rhs
  bool negate = false;     // "not like"
  std::vector<int> children;
};

class FilterProgram {
 public:
  // Parses `text`; throws FilterError. A text of blanks only gives an empty
  // program, which every row passes.
  static FilterProgram Parse(std::string_view text);

  // A copy with every field name resolved through `resolve` (field index, or
  // -1 for an unknown name, which throws FilterError at the name).
  FilterProgram Bound(const std::function<int(std::string_view)>& resolve) const;

  bool Empty() const { return root_ < 0; }
  const std::string& Text() const { return text_; }
  // Evaluates a bound program for one row. Throws only what a calculated
  // field's function throws.
  bool Matches(const RecordView& row) const;

 private:
  friend class FilterParser;
  bool Eval(int node, const RecordView& row) const;

  // A bound program that is one comparison, or comparisons joined by "and",
  // each of a field with a whole number or with null ("ItemNo = 5",
  // "EquipNo <> null"), is also kept as this list: a row whose fields hold
  // whole numbers or nulls is decided by it without walking the tree.
  struct KeyTest {
    int field = -1;
    CompareOp op = CompareOp::Eq;
    bool null = false;  // compared with null, else with `value`
    std::int64_t value = 0;
  };
  void FindKeyTests();

  std::string text_;
  std::vector<FilterNode> nodes_;
  int root_ = -1;
  std::vector<KeyTest> keyTests_;
};

// Converts a byte offset in `text` to a 1-based character position.
int CharacterPosition(std::string_view text, std::size_t offset);

// True when `value` matches the like-pattern (rules above).
bool LikeMatch(std::string_view value, std::string_view pattern);

}  // namespace lis::dataset_internal

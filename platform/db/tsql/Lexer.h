#pragma once
// Tokens of T-SQL: the lexical rules of SQL Server for the statements this
// system sends.
//
//   'text'  with '' standing for one quote; N'text' the same (Unicode)
//   [name]  with ]] standing for one bracket; "name" with "" for one quote
//   @name   a local variable; @@name a system function such as @@ERROR
//   -- to the end of the line, /* ... */ (nesting) are comments
//   numbers: 12, 1.5, .5, 1e5, 1.5E-3
//
// Tokenize and ShapeOf throw DbError (number 105 or 102) for an unclosed
// quote, bracket or comment and for a character T-SQL does not know; both
// read the text with one scanner, so they agree on every token boundary.
//
// The shape of a batch. The library writes its values into the text
// ("... where SerialNo='1001'"), so most texts it sends are new while their
// statements are not. ShapeOf gives a key that is the text with every
// literal (string, integer, decimal, float) replaced by a mark of its class,
// and the literals themselves in text order: literal number i is "slot" i.
// Two texts with equal keys tokenize to the same tokens except for the
// values of their literals, so a parse made for one serves the other as long
// as it read no literal value that differs (see Program in Batch.h). The
// class of a literal is the part of its value that the typing rules read
// from every literal:
//   s / N    a text / a Unicode (N'') text
//   i / b    an integer that is an int / a bigint (no sign: a minus is an operator)
//   n        an integer beyond bigint (numeric(19,0) on the server)
//   d / f    a decimal (1.5, .5, 1.) / a float (1e5)
// Everything else a translation learns from a literal's value it records,
// and its result is used again only where that holds (Translator.h).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace lis::db::tsql {

enum class TokenKind {
  Identifier,        // plain word; keywords are identifiers the parser recognises
  QuotedIdentifier,  // [name] or "name": never a keyword
  String,            // '...' or N'...'
  Integer,           // digits only
  Decimal,           // digits with a point
  Float,             // with an exponent
  Variable,          // @name
  SystemVariable,    // @@name
  Symbol,            // operators and punctuation
  End,
};

// True for String, Integer, Decimal and Float: the tokens that are values.
constexpr bool IsLiteral(TokenKind k) {
  return k == TokenKind::String || k == TokenKind::Integer || k == TokenKind::Decimal ||
         k == TokenKind::Float;
}

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;        // identifier or variable name (without @), string value, number, symbol
  std::size_t offset = 0;  // position in the batch text
  bool unicode = false;    // N'...'
  std::size_t slot = 0;    // a literal: its number among the batch's literals, from 0

  bool IsSymbol(std::string_view s) const { return kind == TokenKind::Symbol && text == s; }
  // A plain identifier equal to `word` without regard to case.
  bool IsWord(std::string_view word) const;
};

// The tokens of a whole batch, ending with one End token.
std::vector<Token> Tokenize(std::string_view sql);

// One literal of a batch text. `raw` views the text: a string without its
// quotes (a doubled quote still doubled), a number as written. It is valid
// as long as the text is.
struct Literal {
  TokenKind kind = TokenKind::String;
  bool unicode = false;
  // A string known to hold no doubled quote (its raw text is its value);
  // false says only that nobody looked.
  bool plain = false;
  std::string_view raw;

  // The value: a string with '' read as ', a number as written.
  std::string Text() const;
  // The value's length in characters (UTF-8).
  int Length() const;
};
using Literals = std::vector<Literal>;

// The shape key and the literals of `sql`, into `key` and `literals` (both
// cleared first, their storage reused). Returns false for a text that
// contains a NUL character: the key marks literals with NUL, so the key of
// such a text must not be used (its literals are right all the same).
// Throws DbError as Tokenize does.
bool ShapeOf(std::string_view sql, std::string& key, Literals& literals);

// A shape key made ready for matching texts against it.
class ShapeMatcher {
 public:
  // `key` must come from ShapeOf.
  explicit ShapeMatcher(std::string key);
  const std::string& Key() const { return key_; }

  // True when `sql` has this shape: the same text outside its literals, and
  // literals of the same classes at the same places, each beginning a token
  // there, so that ShapeOf(sql) would give this key. Then `literals` holds
  // its literals (otherwise what it holds is of no use). It compares the
  // text between the literals and scans only the literals, which makes it
  // much cheaper than ShapeOf for a text of a known shape.
  bool Match(std::string_view sql, Literals& literals) const;

 private:
  struct Piece {
    std::size_t offset = 0, length = 0;  // the text before a literal, in key_
    char cls = 0;                        // the literal's class
    bool afterWord = true;               // the text before it may end in a word
  };
  std::string key_;
  std::vector<Piece> pieces_;
  std::size_t tailOffset_ = 0;  // the text after the last literal
};

// The bytes every text of a shape begins with, to find the known shapes a
// text may have without scanning it: the text up to its first quote or
// digit, at most kShapePrefix bytes. (A text whose first literal is written
// differently, .5 and 0.5, may give another prefix for the same shape.)
constexpr std::size_t kShapePrefix = 64;
std::string_view ShapePrefix(std::string_view sql);

// The class letter of an integer literal's digits: 'i' int, 'b' bigint, 'n' beyond.
char IntegerClass(std::string_view digits);

// Names and keywords compare without regard to the case of ASCII letters.
using text::EqualsNoCase;

}  // namespace lis::db::tsql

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
// Tokenize throws DbError (number 105 or 102) for an unclosed quote, bracket
// or comment and for a character T-SQL does not know.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;        // identifier or variable name (without @), string value, number, symbol
  std::size_t offset = 0;  // position in the batch text
  bool unicode = false;    // N'...'

  bool IsSymbol(std::string_view s) const { return kind == TokenKind::Symbol && text == s; }
  // A plain identifier equal to `word` without regard to case.
  bool IsWord(std::string_view word) const;
};

// The tokens of a whole batch, ending with one End token.
std::vector<Token> Tokenize(std::string_view sql);

// Case-insensitive comparison of ASCII texts.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace lis::db::tsql

#include "platform/db/tsql/Lexer.h"

#include "platform/db/tsql/Errors.h"

namespace lis::db::tsql {
namespace {

bool IsIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || c >= 0x80;
}
bool IsIdentPart(unsigned char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '@';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Reads a quoted run that ends at `close`, a doubled `close` standing for one.
// Returns false when the text ends first.
bool ReadQuoted(std::string_view sql, std::size_t& i, char close, std::string& out) {
  while (i < sql.size()) {
    const char c = sql[i++];
    if (c == close) {
      if (i < sql.size() && sql[i] == close) {
        out += close;
        ++i;
        continue;
      }
      return true;
    }
    out += c;
  }
  return false;
}

std::string Near(std::string_view sql, std::size_t at) { return std::string(sql.substr(at, 10)); }

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool Token::IsWord(std::string_view word) const {
  return kind == TokenKind::Identifier && EqualsNoCase(text, word);
}

std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> out;
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (true) {
    // Blanks and comments.
    while (i < n) {
      if (IsSpace(sql[i])) {
        ++i;
      } else if (sql[i] == '-' && i + 1 < n && sql[i + 1] == '-') {
        while (i < n && sql[i] != '\n') ++i;
      } else if (sql[i] == '/' && i + 1 < n && sql[i + 1] == '*') {
        const std::size_t start = i;
        int depth = 0;
        while (i < n) {
          if (sql[i] == '/' && i + 1 < n && sql[i + 1] == '*') {
            ++depth;
            i += 2;
          } else if (sql[i] == '*' && i + 1 < n && sql[i + 1] == '/') {
            --depth;
            i += 2;
            if (depth == 0) break;
          } else {
            ++i;
          }
        }
        if (depth != 0)
          throw MakeError(err::kSyntax,
                          "Missing end comment mark '*/' after '" + Near(sql, start) + "'.");
      } else {
        break;
      }
    }
    Token t;
    t.offset = i;
    if (i >= n) {
      t.kind = TokenKind::End;
      out.push_back(std::move(t));
      return out;
    }
    const char c = sql[i];
    const auto uc = static_cast<unsigned char>(c);
    if ((c == 'N' || c == 'n') && i + 1 < n && sql[i + 1] == '\'') {
      i += 2;
      t.kind = TokenKind::String;
      t.unicode = true;
      if (!ReadQuoted(sql, i, '\'', t.text))
        throw MakeError(err::kUnclosedQuote,
                        "Unclosed quotation mark after the character string '" + t.text + "'.");
    } else if (c == '\'') {
      ++i;
      t.kind = TokenKind::String;
      if (!ReadQuoted(sql, i, '\'', t.text))
        throw MakeError(err::kUnclosedQuote,
                        "Unclosed quotation mark after the character string '" + t.text + "'.");
    } else if (c == '[') {
      ++i;
      t.kind = TokenKind::QuotedIdentifier;
      if (!ReadQuoted(sql, i, ']', t.text))
        throw MakeError(err::kUnclosedQuote,
                        "Unclosed quotation mark after the character string '" + t.text + "'.");
    } else if (c == '"') {
      ++i;
      t.kind = TokenKind::QuotedIdentifier;
      if (!ReadQuoted(sql, i, '"', t.text))
        throw MakeError(err::kUnclosedQuote,
                        "Unclosed quotation mark after the character string '" + t.text + "'.");
    } else if (c == '@') {
      std::size_t j = i + 1;
      bool system = false;
      if (j < n && sql[j] == '@') {
        system = true;
        ++j;
      }
      const std::size_t start = j;
      while (j < n && IsIdentPart(static_cast<unsigned char>(sql[j]))) ++j;
      if (j == start) throw MakeError(err::kSyntax, "Incorrect syntax near '@'.");
      t.kind = system ? TokenKind::SystemVariable : TokenKind::Variable;
      t.text = std::string(sql.substr(start, j - start));
      i = j;
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(sql[i + 1]))) {
      std::size_t j = i;
      while (j < n && IsDigit(sql[j])) ++j;
      t.kind = TokenKind::Integer;
      if (j < n && sql[j] == '.') {
        t.kind = TokenKind::Decimal;
        ++j;
        while (j < n && IsDigit(sql[j])) ++j;
      }
      if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
        if (k < n && IsDigit(sql[k])) {
          while (k < n && IsDigit(sql[k])) ++k;
          t.kind = TokenKind::Float;
          j = k;
        }
      }
      if (j < n && (sql[j] == 'x' || sql[j] == 'X') && j == i + 1 && sql[i] == '0')
        throw MakeError(err::kUnsupported,
                        "T-SQL construct not supported by the SQLite backend: binary literal");
      t.text = std::string(sql.substr(i, j - i));
      i = j;
    } else if (IsIdentStart(uc)) {
      std::size_t j = i;
      while (j < n && IsIdentPart(static_cast<unsigned char>(sql[j]))) ++j;
      t.kind = TokenKind::Identifier;
      t.text = std::string(sql.substr(i, j - i));
      i = j;
    } else {
      static constexpr std::string_view kTwo[] = {"<>", "!=", "<=", ">=", "!<",
                                                  "!>", "+=", "-=", "*=", "/="};
      t.kind = TokenKind::Symbol;
      bool matched = false;
      if (i + 1 < n) {
        const std::string_view two = sql.substr(i, 2);
        for (std::string_view s : kTwo) {
          if (two == s) {
            t.text = std::string(two);
            i += 2;
            matched = true;
            break;
          }
        }
      }
      if (!matched) {
        static constexpr std::string_view kOne = "=<>+-*/%(),.;:~&|^";
        if (kOne.find(c) == std::string_view::npos)
          throw MakeError(err::kSyntax, "Incorrect syntax near '" + std::string(1, c) + "'.");
        t.text = std::string(1, c);
        ++i;
      }
    }
    out.push_back(std::move(t));
  }
}

}  // namespace lis::db::tsql

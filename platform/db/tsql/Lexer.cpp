#include "platform/db/tsql/Lexer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

#include "platform/db/tsql/Errors.h"

namespace lis::db::tsql {
namespace {

// Byte classes of the scanner, one table look-up per byte.
enum : unsigned char {
  kIdentStart = 1,
  kIdentPart = 2,
  kDigit = 4,
  kSpace = 8,
  kSymbol = 16,     // a one-character operator or punctuation
  kCommentCh = 32,  // '-' and '/', which may open a comment
  kNumberOn = 64    // '.', 'e', 'E', 'x', 'X': after digits, the number may go on
};

constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> t{};
  constexpr std::string_view kSymbols = "=<>+-*/%(),.;:~&|^";
  for (int c = 0; c < 256; ++c) {
    unsigned char v = 0;
    const bool start =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || c >= 0x80;
    const bool digit = c >= '0' && c <= '9';
    if (start) v |= kIdentStart | kIdentPart;
    if (digit) v |= kDigit | kIdentPart;
    if (c == '$' || c == '@') v |= kIdentPart;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') v |= kSpace;
    if (kSymbols.find(static_cast<char>(c)) != std::string_view::npos) v |= kSymbol;
    if (c == '-' || c == '/') v |= kCommentCh;
    if (c == '.' || c == 'e' || c == 'E' || c == 'x' || c == 'X') v |= kNumberOn;
    t[static_cast<std::size_t>(c)] = v;
  }
  return t;
}();

unsigned char ClassOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }
bool Is(char c, unsigned char cls) { return (ClassOf(c) & cls) != 0; }

// The text of a quoted run with each doubled `close` read as one.
std::string Unquote(std::string_view raw, char close) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    out += raw[i];
    if (raw[i] == close && i + 1 < raw.size() && raw[i + 1] == close) ++i;
  }
  return out;
}

std::string Near(std::string_view sql, std::size_t at) { return std::string(sql.substr(at, 10)); }

// One token as the scanner found it: [start, end) in the text, its content
// [contentStart, contentEnd) (a quoted run without its quotes, a variable
// without its @), and whether a quoted run holds a doubled quote.
struct Span {
  TokenKind kind = TokenKind::End;
  std::size_t start = 0, end = 0, contentStart = 0, contentEnd = 0;
  bool unicode = false;
  bool doubled = false;
  char close = 0;  // the closing quote of a quoted run
};

// A quoted run from `i` (just after the opening quote) to its closing quote;
// `i` ends after it.
void ReadQuoted(std::string_view sql, std::size_t& i, Span& t, char close) {
  const char* s = sql.data();
  const std::size_t n = sql.size();
  t.contentStart = i;
  t.close = close;
  while (true) {
    const void* hit = i < n ? std::memchr(s + i, close, n - i) : nullptr;
    if (!hit)
      throw MakeError(err::kUnclosedQuote, "Unclosed quotation mark after the character string '" +
                                               Unquote(sql.substr(t.contentStart), close) + "'.");
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - s);
    if (at + 1 < n && s[at + 1] == close) {
      t.doubled = true;
      i = at + 2;
      continue;
    }
    t.contentEnd = at;
    i = at + 1;
    return;
  }
}

// A number from `i` (a digit, or a '.' before a digit); `i` ends after it.
void ReadNumber(std::string_view sql, std::size_t& i, Span& t) {
  const char* s = sql.data();
  const std::size_t n = sql.size();
  std::size_t j = i;
  while (j < n && Is(s[j], kDigit)) ++j;
  t.kind = TokenKind::Integer;
  if (j < n && s[j] == '.') {
    t.kind = TokenKind::Decimal;
    ++j;
    while (j < n && Is(s[j], kDigit)) ++j;
  }
  if (j < n && (s[j] == 'e' || s[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < n && Is(s[k], kDigit)) {
      while (k < n && Is(s[k], kDigit)) ++k;
      t.kind = TokenKind::Float;
      j = k;
    }
  }
  if (j < n && (s[j] == 'x' || s[j] == 'X') && j == i + 1 && s[i] == '0')
    throw MakeError(err::kUnsupported,
                    "T-SQL construct not supported by the SQLite backend: binary literal");
  t.contentStart = i;
  t.contentEnd = j;
  i = j;
}

// The class letter of a literal in a shape key (Lexer.h).
char ClassLetter(const Span& t, std::string_view sql) {
  switch (t.kind) {
    case TokenKind::String:
      return t.unicode ? 'N' : 's';
    case TokenKind::Integer:
      return IntegerClass(sql.substr(t.contentStart, t.contentEnd - t.contentStart));
    case TokenKind::Float:
      return 'f';
    default:
      return 'd';
  }
}

// Skips a comment that starts at `i` ("--" or "/*"); false when none does.
bool SkipComment(std::string_view sql, std::size_t& i) {
  const char* s = sql.data();
  const std::size_t n = sql.size();
  if (i + 1 >= n) return false;
  if (s[i] == '-' && s[i + 1] == '-') {
    const void* nl = std::memchr(s + i, '\n', n - i);
    i = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s) : n;
    return true;
  }
  if (s[i] != '/' || s[i + 1] != '*') return false;
  const std::size_t start = i;
  int depth = 0;
  while (i < n) {
    if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (s[i] == '*' && i + 1 < n && s[i + 1] == '/') {
      --depth;
      i += 2;
      if (depth == 0) return true;
    } else {
      ++i;
    }
  }
  throw MakeError(err::kSyntax, "Missing end comment mark '*/' after '" + Near(sql, start) + "'.");
}

// The length of the operator at `i`: 2 for <> != <= >= !< !> += -= *= /=,
// else 1; 0 for a character T-SQL does not know.
std::size_t SymbolLength(std::string_view sql, std::size_t i) {
  const char c = sql[i];
  const char d = i + 1 < sql.size() ? sql[i + 1] : '\0';
  switch (c) {
    case '<':
      if (d == '>' || d == '=') return 2;
      break;
    case '!':
      return d == '=' || d == '<' || d == '>' ? 2 : 0;
    case '>':
    case '+':
    case '-':
    case '*':
    case '/':
      if (d == '=') return 2;
      break;
    default:
      break;
  }
  return Is(c, kSymbol) ? 1 : 0;
}

// The one scanner of T-SQL text: calls sink.Add(span) for every token (or,
// when Sink::kLiteralsOnly, for the literals only) and sink.End(offset) at
// the end. Tokenize and ShapeOf differ only in the sink, so they agree on
// every token boundary.
template <class Sink>
void Scan(std::string_view sql, Sink& sink) {
  std::size_t i = 0;
  const std::size_t n = sql.size();
  const char* s = sql.data();
  while (true) {
    // Blanks and comments.
    while (i < n) {
      const unsigned char cls = ClassOf(s[i]);
      if (cls & kSpace) {
        ++i;
      } else if (!(cls & kCommentCh) || !SkipComment(sql, i)) {
        break;
      }
    }
    if (i >= n) {
      sink.End(i);
      return;
    }
    const char c = s[i];
    const unsigned char cls = ClassOf(c);
    const std::size_t start = i;
    // Words first: most tokens are.
    if ((cls & kIdentStart) && !((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'')) {
      std::size_t j = i + 1;
      while (j < n && Is(s[j], kIdentPart)) ++j;
      i = j;
      if constexpr (!Sink::kLiteralsOnly) {
        Span t;
        t.kind = TokenKind::Identifier;
        t.start = t.contentStart = start;
        t.end = t.contentEnd = j;
        sink.Add(t);
      }
      continue;
    }
    if ((cls & kSymbol) && !(c == '.' && i + 1 < n && Is(s[i + 1], kDigit))) {
      const std::size_t len = SymbolLength(sql, i);
      i += len;
      if constexpr (!Sink::kLiteralsOnly) {
        Span t;
        t.kind = TokenKind::Symbol;
        t.start = t.contentStart = start;
        t.end = t.contentEnd = i;
        sink.Add(t);
      }
      continue;
    }
    Span t;
    t.start = i;
    if (cls & kIdentStart) {  // N'...'
      i += 2;
      t.kind = TokenKind::String;
      t.unicode = true;
      ReadQuoted(sql, i, t, '\'');
    } else if (c == '\'') {
      ++i;
      t.kind = TokenKind::String;
      ReadQuoted(sql, i, t, '\'');
    } else if (c == '[') {
      ++i;
      t.kind = TokenKind::QuotedIdentifier;
      ReadQuoted(sql, i, t, ']');
    } else if (c == '"') {
      ++i;
      t.kind = TokenKind::QuotedIdentifier;
      ReadQuoted(sql, i, t, '"');
    } else if (c == '@') {
      std::size_t j = i + 1;
      bool system = false;
      if (j < n && s[j] == '@') {
        system = true;
        ++j;
      }
      const std::size_t nameStart = j;
      while (j < n && Is(s[j], kIdentPart)) ++j;
      if (j == nameStart) throw MakeError(err::kSyntax, "Incorrect syntax near '@'.");
      t.kind = system ? TokenKind::SystemVariable : TokenKind::Variable;
      t.contentStart = nameStart;
      t.contentEnd = j;
      i = j;
    } else if ((cls & kDigit) || c == '.') {  // a '.' here is followed by a digit
      ReadNumber(sql, i, t);
    } else {
      // '!' opens != !< !>; anything else is not T-SQL.
      const std::size_t len = SymbolLength(sql, i);
      if (len == 0)
        throw MakeError(err::kSyntax, "Incorrect syntax near '" + std::string(1, c) + "'.");
      t.kind = TokenKind::Symbol;
      t.contentStart = i;
      t.contentEnd = i + len;
      i += len;
    }
    t.end = i;
    if constexpr (Sink::kLiteralsOnly) {
      if (IsLiteral(t.kind)) sink.Add(t);
    } else {
      sink.Add(t);
    }
  }
}

struct TokenSink {
  static constexpr bool kLiteralsOnly = false;
  std::string_view sql;
  std::vector<Token>& out;
  std::size_t slots = 0;

  void Add(const Span& s) {
    Token t;
    t.kind = s.kind;
    t.offset = s.start;
    t.unicode = s.unicode;
    const std::string_view content = sql.substr(s.contentStart, s.contentEnd - s.contentStart);
    t.text = s.doubled ? Unquote(content, s.close) : std::string(content);
    if (IsLiteral(s.kind)) t.slot = slots++;
    out.push_back(std::move(t));
  }
  void End(std::size_t at) {
    Token t;
    t.kind = TokenKind::End;
    t.offset = at;
    out.push_back(std::move(t));
  }
};

struct ShapeSink {
  static constexpr bool kLiteralsOnly = true;
  std::string_view sql;
  std::string& key;
  Literals& literals;
  std::size_t copied = 0;

  void Add(const Span& s) {
    if (!IsLiteral(s.kind)) return;
    Literal lit;
    lit.kind = s.kind;
    lit.unicode = s.unicode;
    lit.raw = sql.substr(s.contentStart, s.contentEnd - s.contentStart);
    key.append(sql.data() + copied, s.start - copied);
    key += '\0';
    key += ClassLetter(s, sql);
    copied = s.end;
    literals.push_back(lit);
  }
  void End(std::size_t) { key.append(sql.data() + copied, sql.size() - copied); }
};

}  // namespace

bool Token::IsWord(std::string_view word) const {
  return kind == TokenKind::Identifier && EqualsNoCase(text, word);
}

std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> out;
  out.reserve(sql.size() / 4 + 2);
  TokenSink sink{sql, out};
  Scan(sql, sink);
  return out;
}

std::string Literal::Text() const {
  if (kind != TokenKind::String || raw.find('\'') == std::string_view::npos)
    return std::string(raw);
  return Unquote(raw, '\'');
}

int Literal::Length() const {
  int chars = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if ((static_cast<unsigned char>(raw[i]) & 0xC0) != 0x80) ++chars;
    if (raw[i] == '\'' && kind == TokenKind::String) ++i;  // '' is one character
  }
  return chars;
}

bool ShapeOf(std::string_view sql, std::string& key, Literals& literals) {
  key.clear();
  literals.clear();
  key.reserve(sql.size() + 16);
  ShapeSink sink{sql, key, literals};
  Scan(sql, sink);
  return std::memchr(sql.data(), '\0', sql.size()) == nullptr;
}

ShapeMatcher::ShapeMatcher(std::string key) : key_(std::move(key)) {
  std::size_t k = 0;
  while (true) {
    const std::size_t mark = key_.find('\0', k);
    if (mark == std::string::npos || mark + 1 >= key_.size()) break;
    // Whether the byte before the literal can continue a word: only then
    // must a match check that the literal does not continue it.
    const bool afterWord = mark == k || Is(key_[mark - 1], kIdentPart);
    pieces_.push_back(Piece{k, mark - k, key_[mark + 1], afterWord});
    k = mark + 2;
  }
  tailOffset_ = k;
}

namespace {

// True when the `n` bytes at `a` and `b` are the same. The texts between the
// literals of a shape are mostly a few bytes long, where calling memcmp
// costs more than comparing: words of 16, 8 or 4 bytes are compared in
// place, the last one overlapping the one before it. (Made part of its
// caller: a call for every piece costs as much as comparing it.)
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool
SameBytes(const char* a, const char* b, std::size_t n) {
  auto word8 = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  auto word4 = [](const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  };
#if defined(__SSE2__)
  if (n >= 16) {
    auto same16 = [](const char* x, const char* y) {
      const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
      const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(vx, vy)) == 0xFFFF;
    };
    for (std::size_t i = 0; i + 16 < n; i += 16)
      if (!same16(a + i, b + i)) return false;
    return same16(a + n - 16, b + n - 16);
  }
#else
  if (n >= 16) return std::memcmp(a, b, n) == 0;
#endif
  if (n >= 8) return word8(a) == word8(b) && word8(a + n - 8) == word8(b + n - 8);
  if (n >= 4) return word4(a) == word4(b) && word4(a + n - 4) == word4(b + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The first quote at or after `from` in the `n` bytes at `s`, or n.
std::size_t FindQuote(const char* s, std::size_t from, std::size_t n) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('\'');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
    if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found));
  }
#endif
  while (i < n && s[i] != '\'') ++i;
  return i;
}

}  // namespace

bool ShapeMatcher::Match(std::string_view sql, Literals& literals) const {
  // One literal per piece, written in place (what a text that does not
  // match leaves there is of no use to anyone).
  literals.resize(pieces_.size());
  Literal* out = literals.data();
  const char* s = sql.data();
  const std::size_t n = sql.size();
  std::size_t i = 0;
  try {
    for (const Piece& piece : pieces_) {
      Literal& lit = *out++;
      if (n - i <= piece.length || !SameBytes(s + i, key_.data() + piece.offset, piece.length))
        return false;
      i += piece.length;
      // The literal must begin a token: after a word, a digit or N would
      // continue the word.
      if (piece.afterWord && i > 0 && Is(s[i], kIdentPart) && Is(s[i - 1], kIdentPart))
        return false;
      const char c = s[i];
      // The common literals read here directly: a quoted string without a
      // doubled quote, and a whole number that ends before anything that
      // could continue it. Any other takes the scanner's way below.
      if (c == '\'' && piece.cls == 's') {
        const std::size_t close = FindQuote(s, i + 1, n);
        if (close < n) {
          if (close + 1 >= n || s[close + 1] != '\'') {
            lit.kind = TokenKind::String;
            lit.unicode = false;
            lit.plain = true;
            lit.raw = std::string_view(s + i + 1, close - i - 1);
            i = close + 1;
            continue;
          }
        }
      } else if (Is(c, kDigit)) {
        std::size_t j = i + 1;
        while (j < n && Is(s[j], kDigit)) ++j;
        // Nine digits or fewer are always an int, leading zeros or not.
        constexpr std::size_t kIntDigits = 9;
        if (j - i <= kIntDigits && (j == n || !Is(s[j], kNumberOn))) {
          if (piece.cls != 'i') return false;
          lit.kind = TokenKind::Integer;
          lit.unicode = false;
          lit.plain = false;
          lit.raw = std::string_view(s + i, j - i);
          i = j;
          continue;
        }
      }
      Span t;
      t.start = i;
      if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
        i += 2;
        t.kind = TokenKind::String;
        t.unicode = true;
        ReadQuoted(sql, i, t, '\'');
      } else if (c == '\'') {
        ++i;
        t.kind = TokenKind::String;
        ReadQuoted(sql, i, t, '\'');
      } else if (Is(c, kDigit) || (c == '.' && i + 1 < n && Is(s[i + 1], kDigit))) {
        ReadNumber(sql, i, t);
      } else {
        return false;
      }
      if (ClassLetter(t, sql) != piece.cls) return false;
      lit.kind = t.kind;
      lit.unicode = t.unicode;
      lit.plain = false;
      lit.raw = sql.substr(t.contentStart, t.contentEnd - t.contentStart);
    }
  } catch (const DbError&) {
    return false;  // an unclosed quote or a binary literal: not this shape
  }
  const std::size_t tail = key_.size() - tailOffset_;
  return n - i == tail && SameBytes(s + i, key_.data() + tailOffset_, tail);
}

namespace {

// The high bit of each of the eight bytes of `w` (in memory order from the
// low end) that is a quote or a digit; above the lowest such byte a bit may
// also be set for another byte, but the lowest set bit is always exact. A
// byte of 0x80 or above never counts.
constexpr std::uint64_t QuotesAndDigits(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t quote = w ^ (kOnes * '\'');
  const std::uint64_t quotes = (quote - kOnes) & ~quote & kHigh;
  // Bytes strictly between '0' - 1 and '9' + 1, of those below 0x80: no
  // byte of the sums borrows from or carries into its neighbour.
  const std::uint64_t low = w & (kOnes * 127);
  const std::uint64_t digits =
      (kOnes * (127 + ('9' + 1)) - low) & ~w & (low + kOnes * (127 - ('0' - 1))) & kHigh;
  return quotes | digits;
}

// Eight bytes with the first one lowest.
std::uint64_t LoadLittleEndian(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native != std::endian::little) {
    unsigned char b[8];
    std::memcpy(b, p, 8);
    w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | b[i];
  }
  return w;
}

}  // namespace

std::string_view ShapePrefix(std::string_view sql) {
  const std::size_t cap = std::min(sql.size(), kShapePrefix);
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor compares them at once.
  // Bytes of 0x80 and above compare as negative and never count as digits.
  const __m128i quote = _mm_set1_epi8('\'');
  const __m128i belowDigits = _mm_set1_epi8('0' - 1);
  const __m128i aboveDigits = _mm_set1_epi8('9' + 1);
  for (; i + 16 <= cap; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sql.data() + i));
    const __m128i digits =
        _mm_and_si128(_mm_cmpgt_epi8(v, belowDigits), _mm_cmplt_epi8(v, aboveDigits));
    const auto found =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), digits)));
    if (found != 0) return sql.substr(0, i + static_cast<std::size_t>(std::countr_zero(found)));
  }
#endif
  // Eight bytes at a time; the first quote or digit of a word is found from
  // its bit, not by reading the word again byte by byte.
  for (; i + 8 <= cap; i += 8) {
    const std::uint64_t found = QuotesAndDigits(LoadLittleEndian(sql.data() + i));
    if (found != 0) return sql.substr(0, i + static_cast<std::size_t>(std::countr_zero(found)) / 8);
  }
  while (i < cap && sql[i] != '\'' && !Is(sql[i], kDigit)) ++i;
  return sql.substr(0, i);
}

char IntegerClass(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  constexpr std::string_view kMaxBigInt = "9223372036854775807";
  constexpr std::string_view kMaxInt = "2147483647";
  if (digits.size() > kMaxBigInt.size() ||
      (digits.size() == kMaxBigInt.size() && digits > kMaxBigInt))
    return 'n';
  if (digits.size() > kMaxInt.size() || (digits.size() == kMaxInt.size() && digits > kMaxInt))
    return 'b';
  return 'i';
}

}  // namespace lis::db::tsql

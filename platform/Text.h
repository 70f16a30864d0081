#pragma once
// Text helpers that several layers share. Names of the database (tables,
// columns, keywords, functions, settings keys) ignore the case of ASCII
// letters only: every other byte, UTF-8 sequences included, compares as it is.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace lis::text {

// The ASCII letter in lower case; any other byte unchanged.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The ASCII letter in upper case; any other byte unchanged.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with its ASCII letters in lower case.
inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// The text with its ASCII letters in upper case.
inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// True when both texts are equal but for the case of ASCII letters.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// True when every byte of the text is ASCII (below 0x80).
constexpr bool IsAscii(std::string_view s) {
  std::size_t i = 0;
  if (!std::is_constant_evaluated()) {
    // Eight bytes at a time: every line of a log goes through here.
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) return false;
    }
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// How many bytes at the start of the text are ASCII (below 0x80): the length
// of the text when all are. Eight bytes at a time, as IsAscii reads them.
inline std::size_t AsciiPrefixLength(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The text as a SQL string literal: in single quotes, each quote in it doubled.
inline std::string QuoteSql(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  // The text between its quotes is appended a run at a time.
  for (std::size_t at = 0;;) {
    const std::size_t quote = text.find('\'', at);
    if (quote == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, quote + 1 - at));
    out += '\'';
    at = quote + 1;
  }
  out += '\'';
  return out;
}

// Wildcard match of `text` against `pattern`: '*' stands for any run of bytes,
// any other pattern byte for one byte of which `matchOne(patternByte,
// textByte)` holds. Iterative with one backtracking point, so long texts
// cannot make it slow or deep.
template <typename MatchOne>
bool WildcardMatch(std::string_view pattern, std::string_view text, MatchOne matchOne) {
  std::size_t p = 0, t = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && matchOne(pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace lis::text

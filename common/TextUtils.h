#pragma once
// Small text utilities: splitting, SQL literals and the system's reversible
// text encoding. Texts in the arguments and results are UTF-8 unless a
// function says it works on GBK bytes.

#include <string>
#include <string_view>
#include <vector>

namespace lis {

using TStrList = std::vector<std::string>;

// Splits `text` at every occurrence of `delimiter` (a single blank when empty).
// An empty text gives the empty list; a text without the delimiter gives one
// part; a delimiter at the end gives an empty last part; two delimiters in a
// row give an empty part between them. With the blank delimiter, blanks
// (characters with codes up to 32) before each part are skipped, so runs of
// blanks count as one and leading blanks give no part.
TStrList SplitText(const std::string& text, const std::string& delimiter);

// "NULL" when `value` holds only blanks (codes up to 32) or nothing; otherwise
// `value` unchanged when `raw`, else QuotedSql(value).
std::string QuoteOrNull(const std::string& value, bool raw);

// `text` as an SQL string literal: enclosed in single quotes, every single
// quote inside doubled. Every text that goes into SQL text goes through this.
// The one quoting of the system (lis::text::QuoteSql) under the name callers use.
std::string QuotedSql(std::string_view text);

// The encoding alphabet: the character at position d writes the digit value d
// of a base-64 number. Digits, upper-case letters, lower-case letters, then
// '+' and '/': 64 distinct printable ASCII characters none of which needs
// quoting in a settings file (no blank, quote, ';', '=', '[' or ']'). Every
// program that reads or writes the encoded settings keys must use this one.
extern const std::string_view kEncodeAlphabet;

// The system's reversible encoding of a text (used for the database login and
// password in the settings file). `plain` is UTF-8; its GBK bytes are cut into
// groups of three counted from the end (the first group holds the remaining
// one or two bytes) and each group is written as four alphabet characters
// (its bytes read as one number, first byte most significant). An empty text
// gives the single digit-0 character. The result is printable ASCII.
std::string EncodeText(const std::string& plain);

// The same encoding of bytes taken as they are (GBK as a settings file holds
// them, valid or not): nothing is converted, so every byte survives.
// DecodeTextBytes(EncodeTextBytes(b)) gives b back when b has no zero byte.
std::string EncodeTextBytes(const std::string& bytes);

// The bytes an encoded text stands for: groups of four characters counted
// from the end (the first group holds the remaining one to three), each read
// as a base-64 number (a character outside the alphabet counts as -1), written
// as up to three bytes, most significant first, leading zero bytes dropped.
// Accepts any input; an empty text gives an empty result.
std::string DecodeTextBytes(const std::string& encoded);

// DecodeTextBytes read as GBK and returned as UTF-8. DecodeText(EncodeText(t))
// gives t back for every text t without zero bytes.
std::string DecodeText(const std::string& encoded);

// `text` decoded when it is an encoded text of printable ASCII, else `text`
// unchanged: empty when the decoded bytes are empty; the decoded bytes when
// all of them lie between 32 and 127; otherwise `text` itself. Lets the
// settings file hold a login or password either encoded or plain.
std::string DecodeIfEncoded(const std::string& text);

}  // namespace lis

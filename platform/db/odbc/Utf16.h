#pragma once
// UTF-8 <-> UTF-16 for the wide-character ODBC API (SQLWCHAR is UTF-16 on
// unixODBC and on Windows). Texts in memory are UTF-8; everything that crosses
// into ODBC is converted here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lis::db::odbc {

// Converts UTF-8 to UTF-16. Returns nothing when `text` is not valid UTF-8
// (a stray or missing continuation byte, an overlong form, an encoded
// surrogate, a code point above U+10FFFF); `badOffset`, when given, then
// receives the offset of the first byte that is wrong. A statement or a
// connection string is never sent with a guessed replacement.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text, std::size_t* badOffset = nullptr);

// Converts UTF-16 to UTF-8. A surrogate without its partner (which SQL Server
// can store in an nvarchar) becomes U+FFFD, so reading a column never fails.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace lis::db::odbc

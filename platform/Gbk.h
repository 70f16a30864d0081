#pragma once
// Conversion between UTF-8 (the library's texts in memory) and code page 936
// (GBK: the host's arguments, log files, settings files, the text encoding).
//
// Neither direction fails: bytes that do not form a character are replaced
// (U+FFFD when decoding GBK, '?' when encoding a character GBK lacks) and the
// byte offset of the first such place is reported through `badOffset`, which
// is left unset when the whole input converted cleanly.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lis {

std::string GbkToUtf8(std::string_view gbk, std::optional<std::size_t>* badOffset = nullptr);
std::string Utf8ToGbk(std::string_view utf8, std::optional<std::size_t>* badOffset = nullptr);

}  // namespace lis

#pragma once
// UTF-8 to UTF-16 and back for the Windows API (Windows only). Invalid input
// is replaced (U+FFFD), never refused: these texts are paths and names.

#include <string>
#include <string_view>

namespace lis {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

}  // namespace lis

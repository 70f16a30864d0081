// GBK conversion with Windows' code page 936, narrowed to the characters that
// the iconv converter of the POSIX build accepts, so that both builds turn the
// same bytes into the same texts and back. Code page 936 has in addition the
// user-defined codes (0xAAA1-0xAFFE, 0xF8A1-0xFEFE, 0xA140-0xA7A0 and a few
// more) and the single byte 0xFF, all mapped to the private use area
// U+E000-U+F8FF; iconv refuses them, so they are refused here as well, in both
// directions. Everything else of the two tables is the same character for
// character. A refused place is replaced exactly as the iconv converter does.

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>

#include "platform/Gbk.h"
#include "platform/Text.h"

namespace lis {
namespace {

constexpr unsigned kLeadFirst = 0x81, kLeadLast = 0xFE, kTrailFirst = 0x40, kTrailLast = 0xFE;
constexpr unsigned kTrails = kTrailLast - kTrailFirst + 1;
constexpr char32_t kPrivateFirst = 0xE000, kPrivateLast = 0xF8FF;

// Both directions as tables, filled once from the code page itself.
struct Tables {
  std::array<char16_t, 128> single{};                                   // bytes 0x80-0xFF
  std::array<char16_t, (kLeadLast - kLeadFirst + 1) * kTrails> pair{};  // 0 = no character
  std::array<std::uint16_t, 0x10000> encode{};  // BMP character -> GBK code; 0 = none

  Tables() {
    auto decode = [](const char* bytes, int n) -> char16_t {
      wchar_t out[2] = {};
      if (MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, n, out, 2) != 1) return 0;
      const char32_t c = static_cast<char16_t>(out[0]);
      return c >= kPrivateFirst && c <= kPrivateLast ? 0 : static_cast<char16_t>(c);
    };
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      if (b >= kLeadFirst && b <= kLeadLast) continue;  // lead bytes stand for nothing alone
      const char byte = static_cast<char>(b);
      single[b - 0x80] = decode(&byte, 1);
      if (single[b - 0x80] && !encode[single[b - 0x80]]) encode[single[b - 0x80]] = b;
    }
    for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
      for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
        if (trail == 0x7F) continue;
        const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        const char16_t c = decode(bytes, 2);
        pair[(lead - kLeadFirst) * kTrails + (trail - kTrailFirst)] = c;
        if (c && !encode[c]) encode[c] = static_cast<std::uint16_t>(lead << 8 | trail);
      }
    }
  }
};

const Tables& GetTables() {
  static const std::unique_ptr<const Tables> tables = std::make_unique<const Tables>();
  return *tables;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One UTF-8 character at `s`; 0 with `length` 0 when the bytes do not form a
// well-formed character (overlong, surrogate, beyond U+10FFFF, cut off).
char32_t DecodeUtf8(std::string_view s, std::size_t& length) {
  length = 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  char32_t c = 0, least = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, c = b0 & 0x1F, least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0F, least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, c = b0 & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = c << 6 | (b & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  length = n;
  return c;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk, std::optional<std::size_t>* badOffset) {
  if (text::IsAscii(gbk)) return std::string(gbk);
  const Tables& t = GetTables();
  std::string out;
  out.reserve(gbk.size() * 2);
  for (std::size_t i = 0; i < gbk.size();) {
    const auto b = static_cast<unsigned char>(gbk[i]);
    char16_t c = 0;
    std::size_t width = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= kLeadFirst && b <= kLeadLast) {
      if (i + 1 < gbk.size()) {
        const auto trail = static_cast<unsigned char>(gbk[i + 1]);
        if (trail >= kTrailFirst && trail <= kTrailLast)
          c = t.pair[(b - kLeadFirst) * kTrails + (trail - kTrailFirst)];
        width = 2;
      }
    } else {
      c = t.single[b - 0x80];
    }
    if (c == 0 && b != 0) {
      // No character here: one byte is replaced and the next one starts afresh.
      if (badOffset && !*badOffset) *badOffset = i;
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    AppendUtf8(out, c);
    i += width;
  }
  return out;
}

std::string Utf8ToGbk(std::string_view utf8, std::optional<std::size_t>* badOffset) {
  if (text::IsAscii(utf8)) return std::string(utf8);
  const Tables& t = GetTables();
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      // A run of ASCII is the same bytes in GBK, appended at once.
      const std::size_t run = text::AsciiPrefixLength(utf8.substr(i));
      out.append(utf8.data() + i, run);
      i += run;
      continue;
    }
    std::size_t length = 0;
    const char32_t c = DecodeUtf8(utf8.substr(i), length);
    const std::uint16_t code = length != 0 && c < 0x10000 ? t.encode[c] : 0;
    if (code == 0) {
      // Replaced as one '?': the lead byte and the continuation bytes that belong to it.
      if (badOffset && !*badOffset) *badOffset = i;
      out += '?';
      const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      std::size_t skip = 1;
      while (skip < len && i + skip < utf8.size() &&
             (static_cast<unsigned char>(utf8[i + skip]) & 0xC0) == 0x80)
        ++skip;
      i += skip;
      continue;
    }
    if (code > 0xFF) out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    i += length;
  }
  return out;
}

}  // namespace lis

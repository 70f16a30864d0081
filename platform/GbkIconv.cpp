#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Gbk.h"
#include "platform/Text.h"

namespace lis {
namespace {

// One conversion descriptor per direction and thread: iconv_open is costly and
// a descriptor keeps shift state, so it must not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from, bool utf8Input)
      : utf8Input_(utf8Input), cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string Run(std::string_view in, std::string_view replacement,
                  std::optional<std::size_t>* badOffset) {
    if (utf8Input_ && !plane_.empty()) {
      // Text of first-plane characters met before: read from the table
      // straight into the result, which is never longer than the UTF-8.
      std::string out(in.size(), '\0');
      if (const std::size_t n = FromPlane(in, out.data()); n != kNotInPlane) {
        out.resize(n);
        return out;
      }
    }
    std::string out;
    out.reserve(in.size() * 2 + 4);
    if (!utf8Input_) {
      Convert(in, 0, in.size(), replacement, badOffset, out);
      return out;
    }
    // UTF-8 text: runs of ASCII are the same bytes in the target and are
    // copied; iconv converts only the runs between them. No UTF-8 sequence
    // holds an ASCII byte, so a run boundary never splits a character.
    std::size_t at = 0;
    while (at < in.size()) {
      std::size_t end = at + text::AsciiPrefixLength(in.substr(at));
      out.append(in.data() + at, end - at);
      at = end;
      while (end < in.size() && static_cast<unsigned char>(in[end]) >= 0x80) ++end;
      if (end > at && !FromCache(in, at, end, out))
        Convert(in, at, end, replacement, badOffset, out);
      at = end;
    }
    return out;
  }

 private:
  // Appends the conversion of the UTF-8 characters in[from, to) from the
  // table of first-plane characters converted before (a log's labels repeat
  // on every line, and a look-up costs far less than iconv), converting and
  // keeping each new one. False, with `out` as it was, when the piece holds
  // anything but whole first-plane characters of the target (the target has
  // none beyond the first plane): then iconv converts the piece as a whole and
  // reports what it cannot convert. The target keeps no shift state, so a
  // text converted character by character is the text converted at once.
  bool FromCache(std::string_view in, std::size_t from, std::size_t to, std::string& out) {
    const std::size_t start = out.size();
    for (std::size_t at = from; at < to;) {
      const auto* p = reinterpret_cast<const unsigned char*>(in.data()) + at;
      const std::size_t len = p[0] >= 0xE0 && p[0] < 0xF0 ? 3 : p[0] >= 0xC2 && p[0] < 0xE0 ? 2 : 0;
      bool whole = len > 0 && len <= to - at;
      for (std::size_t i = 1; whole && i < len; ++i) whole = (p[i] & 0xC0) == 0x80;
      if (!whole || !Plane(in.substr(at, len), out)) break;
      at += len;
      if (at == to) return true;
    }
    out.resize(start);
    return false;
  }

  // The code of the first-plane character whose `len` (2 or 3) UTF-8 bytes
  // start at `p`.
  static std::uint32_t PlaneCode(const unsigned char* p, std::size_t len) {
    return len == 2 ? (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu)
                    : (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
  }

  // Writes the target's bytes for `in` at `to` and returns how many, when
  // `in` holds only ASCII and first-plane characters whose entries the table
  // has; kNotInPlane otherwise (Run then converts it the general way, which
  // also fills the table).
  std::size_t FromPlane(std::string_view in, char* to) const {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* const end = p + in.size();
    char* const start = to;
    while (p < end) {
      const unsigned c = *p;
      if (c < 0x80) {
        // A run of ASCII is copied as it stands, found eight bytes at a time.
        const std::size_t run = text::AsciiPrefixLength(
            std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)));
        std::memcpy(to, p, run);
        to += run;
        p += run;
        continue;
      }
      std::size_t len = 0;
      if (c >= 0xC2 && c < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80)
        len = 2;
      else if (c >= 0xE0 && c < 0xF0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
               (p[2] & 0xC0) == 0x80)
        len = 3;
      else
        return kNotInPlane;
      const std::uint32_t code = PlaneCode(p, len);
      p += len;
      const std::uint16_t entry = plane_[code];
      if (entry == 0 || entry == kNoCharacter) return kNotInPlane;
      if (entry > 0xFF) *to++ = static_cast<char>(entry >> 8);
      *to++ = static_cast<char>(entry & 0xFF);
    }
    return static_cast<std::size_t>(to - start);
  }

  // The target's bytes for one character, converted alone; false when it has
  // none or holds anything the target cannot say.
  bool ConvertOne(std::string_view utf8, std::string& one) {
    std::optional<std::size_t> bad;
    Convert(utf8, 0, utf8.size(), "", &bad, one);
    return !bad && !one.empty();
  }

  // Appends the target's bytes for the first-plane character `utf8` (two
  // or three bytes), from the table or converted and kept there. An entry
  // holds the one or two bytes of the target (a value below 0x100 is one
  // byte), kNoCharacter when the target has none, 0 before the character is
  // first met.
  bool Plane(std::string_view utf8, std::string& out) {
    const std::uint32_t code =
        PlaneCode(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
    if (plane_.empty()) plane_.assign(0x10000, 0);
    std::uint16_t& entry = plane_[code];
    if (entry == 0) {
      std::string one;
      entry = ConvertOne(utf8, one) && one.size() <= 2
                  ? static_cast<std::uint16_t>(one.size() == 1
                                                   ? static_cast<unsigned char>(one[0])
                                                   : static_cast<unsigned char>(one[0]) << 8 |
                                                         static_cast<unsigned char>(one[1]))
                  : kNoCharacter;
    }
    if (entry == kNoCharacter) return false;
    if (entry > 0xFF) out += static_cast<char>(entry >> 8);
    out += static_cast<char>(entry & 0xFF);
    return true;
  }

  // Converts in[from, to) onto `out`; a byte with no character in the target
  // becomes `replacement` (its offset in `in` goes to `badOffset`, the first time).
  void Convert(std::string_view in, std::size_t from, std::size_t to, std::string_view replacement,
               std::optional<std::size_t>* badOffset, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data()) + from;
    std::size_t srcLeft = to - from;
    char buf[1024];
    while (srcLeft > 0) {
      char* dst = buf;
      std::size_t dstLeft = sizeof buf;
      const std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, static_cast<std::size_t>(dst - buf));
      if (rc != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ (no character here) or EINVAL (cut off at the end): replace
      // one byte, or for UTF-8 input the whole broken sequence, and go on.
      if (badOffset && !*badOffset) *badOffset = static_cast<std::size_t>(src - in.data());
      out.append(replacement);
      std::size_t skip = 1;
      if (utf8Input_) {
        const unsigned char lead = static_cast<unsigned char>(*src);
        const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Skip the lead byte and the continuation bytes that belong to it.
        while (skip < len && skip < srcLeft &&
               (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80)
          ++skip;
      }
      src += skip;
      srcLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
  }

  static constexpr std::uint16_t kNoCharacter = 0xFFFF;
  static constexpr std::size_t kNotInPlane = static_cast<std::size_t>(-1);
  bool utf8Input_;
  iconv_t cd_;
  std::vector<std::uint16_t> plane_;  // first-plane code -> target bytes (see Plane)
};

}  // namespace

std::string GbkToUtf8(std::string_view gbk, std::optional<std::size_t>* badOffset) {
  if (text::IsAscii(gbk)) return std::string(gbk);
  thread_local Converter conv("UTF-8", "CP936", false);
  return conv.Run(gbk, "\xEF\xBF\xBD", badOffset);
}

std::string Utf8ToGbk(std::string_view utf8, std::optional<std::size_t>* badOffset) {
  if (text::IsAscii(utf8)) return std::string(utf8);
  thread_local Converter conv("CP936", "UTF-8", true);
  return conv.Run(utf8, "?", badOffset);
}

}  // namespace lis

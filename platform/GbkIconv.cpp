#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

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
      std::size_t end = at;
      while (end < in.size() && static_cast<unsigned char>(in[end]) < 0x80) ++end;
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
  // characters converted before (a log's labels repeat on every line, and a
  // look-up costs far less than iconv), converting and keeping each new one.
  // False, with `out` as it was, when the piece holds anything but whole
  // characters of the target or the store is full: then iconv converts the
  // piece as a whole and reports what it cannot convert. The target keeps no
  // shift state, so a text converted character by character is the text
  // converted at once.
  bool FromCache(std::string_view in, std::size_t from, std::size_t to, std::string& out) {
    const std::size_t start = out.size();
    for (std::size_t at = from; at < to;) {
      const auto lead = static_cast<unsigned char>(in[at]);
      const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
      bool whole = len > 0 && len <= to - at && lead <= 0xF4;
      std::uint32_t key = lead;
      for (std::size_t i = 1; whole && i < len; ++i) {
        const auto c = static_cast<unsigned char>(in[at + i]);
        whole = (c & 0xC0) == 0x80;
        key = key << 8 | c;
      }
      if (!whole) break;
      auto it = cache_.find(key);
      if (it == cache_.end()) {
        std::string one;
        std::optional<std::size_t> bad;
        if (cache_.size() >= kCacheLimit) break;
        Convert(in, at, at + len, "", &bad, one);
        if (bad || one.empty()) break;
        it = cache_.emplace(key, std::move(one)).first;
      }
      out += it->second;
      at += len;
      if (at == to) return true;
    }
    out.resize(start);
    return false;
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

  static constexpr std::size_t kCacheLimit = 8192;
  bool utf8Input_;
  iconv_t cd_;
  std::unordered_map<std::uint32_t, std::string> cache_;  // UTF-8 bytes -> target bytes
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

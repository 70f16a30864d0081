// Splitting, SQL literals and the system's reversible text encoding.

#include "common/TextUtils.h"

#include <array>
#include <cstdint>

#include "platform/Gbk.h"
#include "platform/Text.h"

namespace lis {

const std::string_view kEncodeAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

namespace {

constexpr int kDigitsPerGroup = 4;  // characters of one encoded group
constexpr int kBytesPerGroup = 3;   // plain bytes of one encoded group
constexpr std::int64_t kBase = 64;
constexpr std::int64_t kByteBase = 256;
constexpr const char* kSqlNull = "NULL";

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view SkipLeadingBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Digit value of each byte: its position in the alphabet, -1 outside it.
std::array<int, 256> MakeDigitTable() {
  std::array<int, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kEncodeAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kEncodeAlphabet[i])] = static_cast<int>(i);
  return table;
}

// Writes the bytes of one group value, most significant first. The remainder
// keeps the value's sign (values of groups with characters outside the
// alphabet can be negative) and its low eight bits are the byte; at most
// three bytes are written and a value of 0 writes none.
void AppendGroupBytes(std::int64_t value, std::string& out) {
  char bytes[kBytesPerGroup];
  int count = 0;
  while (count < kBytesPerGroup && value != 0) {
    const std::int64_t remainder = value % kByteBase;  // sign of the value, as truncation gives
    bytes[kBytesPerGroup - 1 - count] =
        static_cast<char>(static_cast<std::uint64_t>(remainder) & 0xFF);
    value /= kByteBase;
    ++count;
  }
  out.append(bytes + (kBytesPerGroup - count), static_cast<std::size_t>(count));
}

}  // namespace

TStrList SplitText(const std::string& text, const std::string& delimiter) {
  TStrList parts;
  if (text.empty()) return parts;
  const std::string delim = delimiter.empty() ? std::string(" ") : delimiter;
  const bool blankDelimiter = delim == " ";
  const std::string whole = text + delim;
  std::string_view rest(whole);
  if (blankDelimiter) rest = SkipLeadingBlanks(rest);
  for (std::size_t at = rest.find(delim); at != std::string_view::npos; at = rest.find(delim)) {
    parts.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + delim.size());
    if (blankDelimiter) rest = SkipLeadingBlanks(rest);
  }
  return parts;
}

std::string QuotedSql(std::string_view text) { return text::QuoteSql(text); }

std::string QuoteOrNull(const std::string& value, bool raw) {
  bool onlyBlanks = true;
  for (char c : value)
    if (!IsBlank(c)) {
      onlyBlanks = false;
      break;
    }
  if (onlyBlanks) return kSqlNull;
  return raw ? value : QuotedSql(value);
}

std::string EncodeText(const std::string& plain) { return EncodeTextBytes(Utf8ToGbk(plain)); }

std::string EncodeTextBytes(const std::string& bytes) {
  if (bytes.empty()) return std::string(1, kEncodeAlphabet[0]);
  std::string out;
  out.reserve((bytes.size() + kBytesPerGroup - 1) / kBytesPerGroup * kDigitsPerGroup);
  std::size_t first = bytes.size() % kBytesPerGroup;
  if (first == 0) first = kBytesPerGroup;
  for (std::size_t begin = 0, len = first; begin < bytes.size();
       begin += len, len = kBytesPerGroup) {
    std::uint32_t value = 0;
    for (std::size_t i = begin; i < begin + len; ++i)
      value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    char digits[kDigitsPerGroup];
    for (int d = kDigitsPerGroup - 1; d >= 0; --d) {
      digits[d] = kEncodeAlphabet[value % kBase];
      value /= kBase;
    }
    out.append(digits, kDigitsPerGroup);
  }
  return out;
}

std::string DecodeTextBytes(const std::string& encoded) {
  static const std::array<int, 256> kDigit = MakeDigitTable();
  std::string out;
  if (encoded.empty()) return out;
  std::size_t first = encoded.size() % kDigitsPerGroup;
  if (first == 0) first = kDigitsPerGroup;
  for (std::size_t begin = 0, len = first; begin < encoded.size();
       begin += len, len = kDigitsPerGroup) {
    // At most four digits of -1..63: the value stays within -266305..16777215.
    std::int64_t value = 0;
    for (std::size_t i = begin; i < begin + len; ++i)
      value = value * kBase + kDigit[static_cast<unsigned char>(encoded[i])];
    AppendGroupBytes(value, out);
  }
  return out;
}

std::string DecodeText(const std::string& encoded) { return GbkToUtf8(DecodeTextBytes(encoded)); }

std::string DecodeIfEncoded(const std::string& text) {
  std::string decoded = DecodeTextBytes(text);
  if (decoded.empty()) return decoded;
  for (char c : decoded) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b > 127) return text;
  }
  return decoded;
}

}  // namespace lis

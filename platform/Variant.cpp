/*
 * Converts a Variant's stored value to the type a caller asks for, and numbers to and from text.
 * The conversions switch on type() and read the value through the getter of that same type, since
 * std::get throws for any other. Texts read as numbers go through the TryTextTo... parsers, which
 * report failure by returning false; the conversions turn that into a VariantError through Fail,
 * and AsIntOr turns the error into its fallback.
 */
#include "platform/Variant.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/Text.h"

namespace lis {
namespace {

// Control characters count as blanks too. The unsigned casts matter where char is signed: the
// bytes of UTF-8 characters would be negative there and be cut off as blanks.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

[[noreturn]] void Fail(std::string_view what, std::string_view text) {
  throw VariantError("could not convert '" + std::string(text) + "' to " + std::string(what));
}

}  // namespace

bool TryTextToInt(std::string_view text, std::int64_t& out) {
  std::string_view s = TrimBlanks(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  // from_chars accepts '-' but not '+', hence the sign removed above. It stops at the first
  // non-digit, so "12a" fails the ptr test below with 12 already in `out`: use `out` only after
  // true.
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

bool TryTextToFloat(std::string_view text, double& out) {
  const std::string s(TrimBlanks(text));
  if (s.empty()) return false;
  // Only plain decimal numbers: no hexadecimal, infinity or NaN words.
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E'))
      return false;
  // strtod sets errno on a range error but does not clear it, so an older ERANGE would refuse a
  // good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // "1-2" passes the character test, but strtod stops after the 1; "1e999" overflows and sets
  // ERANGE.
  if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::string FloatToText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  // 15 significant digits, as the system's general number format keeps.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14E", value);
  const std::string sci(buf);
  const std::size_t e = sci.find('E');
  // The exponent is read after rounding to 15 digits: 999999999999999.9 becomes
  // 1.00000000000000E+15, so it is written as "1E15".
  const int exponent = std::atoi(sci.c_str() + e + 1);
  auto stripZeros = [](std::string s) {
    // Without a point the zeros belong to the number, as in 100000000000000.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s;
  };
  // Fixed notation unless the number is below 0.00001 or has more than 15
  // digits before the point; the exponent then has no padding and no '+'.
  if (exponent < -5 || exponent >= 15)
    return stripZeros(sci.substr(0, e)) + "E" + std::to_string(exponent);
  // 1234.5 has exponent 3, so 11 decimals give "1234.50000000000", stripped to "1234.5".
  std::snprintf(buf, sizeof buf, "%.*f", std::max(0, 14 - exponent), value);
  return stripZeros(buf);
}

bool Variant::AsBool() const {
  switch (type()) {
    case Type::Null:
      return false;
    case Type::Bool:
      return GetBool();
    case Type::Int:
      return GetInt() != 0;
    case Type::Float:
      return GetFloat() != 0;
    case Type::DateTime:
      return GetDateTime().Days() != 0;
    case Type::Text: {
      const std::string_view s = TrimBlanks(GetText());
      if (text::EqualsNoCase(s, "true")) return true;
      if (text::EqualsNoCase(s, "false")) return false;
      double d = 0;
      // Any nonzero number is true, "0.5" included. An empty text is no number and throws, unlike
      // a null.
      if (TryTextToFloat(s, d)) return d != 0;
      Fail("a Boolean", GetText());
    }
  }
  return false;
}

std::int64_t Variant::AsInt() const {
  switch (type()) {
    case Type::Null:
      return 0;
    case Type::Bool:
      return GetBool() ? -1 : 0;  // the system's True is -1
    case Type::Int:
      return GetInt();
    case Type::Float: {
      const double r = std::nearbyint(GetFloat());  // round half to even
      // The upper bound is 2^63, one above the largest integer, so it is excluded. The negated
      // test also catches NaN, for which every comparison is false.
      if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
        Fail("an integer", FloatToText(GetFloat()));
      return static_cast<std::int64_t>(r);
    }
    case Type::DateTime: {
      return static_cast<std::int64_t>(std::nearbyint(GetDateTime().Days()));
    }
    case Type::Text: {
      std::int64_t v = 0;
      // Tried first because a double cannot hold every 64-bit integer exactly. Texts such as "1e3"
      // or "2.5" take the second way and give 1000 and 2.
      if (TryTextToInt(GetText(), v)) return v;
      double d = 0;
      if (TryTextToFloat(GetText(), d) && std::fabs(d) < 9.2e18)
        return static_cast<std::int64_t>(std::nearbyint(d));
      Fail("an integer", GetText());
    }
  }
  return 0;
}

// A number out of range gives the fallback as well, while the text "2.5" still reads as 2.
std::int64_t Variant::AsIntOr(std::int64_t fallback) const {
  if (IsNull()) return fallback;
  try {
    return AsInt();
  } catch (const VariantError&) {
    return fallback;
  }
}

double Variant::AsFloat() const {
  switch (type()) {
    case Type::Null:
      return 0;
    case Type::Bool:
      return GetBool() ? -1 : 0;
    case Type::Int:
      return static_cast<double>(GetInt());
    case Type::Float:
      return GetFloat();
    case Type::DateTime:
      return GetDateTime().Days();
    case Type::Text: {
      double d = 0;
      if (TryTextToFloat(GetText(), d)) return d;
      Fail("a number", GetText());
    }
  }
  return 0;
}

std::string Variant::AsText() const {
  switch (type()) {
    case Type::Null:
      return {};
    case Type::Bool:
      return GetBool() ? "True" : "False";
    case Type::Int:
      return std::to_string(GetInt());
    case Type::Float:
      return FloatToText(GetFloat());
    case Type::DateTime:
      return GetDateTime().DateTimeText();
    case Type::Text:
      return GetText();
  }
  return {};
}

DateTime Variant::AsDateTime() const {
  switch (type()) {
    case Type::Null:
      return DateTime();
    case Type::DateTime:
      return GetDateTime();
    case Type::Int:
    case Type::Float: {
      // A number is a count of days; one outside the years 1 to 9999 (or
      // not a number at all) is no date and time.
      constexpr double kFirstDay = -693594.0;  // 0001-01-01
      constexpr double kEndDay = 2958466.0;    // the day after 9999-12-31
      const double days = type() == Type::Int ? static_cast<double>(GetInt()) : GetFloat();
      // The end is exclusive so that times on the last day pass, such as 2958465.75. NaN fails the
      // negated test.
      if (!(days >= kFirstDay && days < kEndDay)) Fail("a date and time", AsText());
      return DateTime(days);
    }
    case Type::Bool:
      return DateTime(GetBool() ? -1.0 : 0.0);
    case Type::Text: {
      if (auto dt = DateTime::Parse(GetText())) return *dt;
      Fail("a date and time", GetText());
    }
  }
  return DateTime();
}

}  // namespace lis

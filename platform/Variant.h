#pragma once
// A value as datasets and query results carry it: null, a Boolean, an
// integer, a floating-point number, a text (UTF-8) or a date and time.
//
// The As... conversions follow the system's variant rules: a null reads as
// 0, false, "" or day 0; a text converts to a number or a date only when it
// is one, otherwise VariantError is thrown. Nothing converts silently to a
// different value.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "platform/DateTime.h"

namespace lis {

class VariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Variant {
 public:
  enum class Type { Null, Bool, Int, Float, Text, DateTime };

  Variant() = default;
  Variant(bool v) : v_(v) {}
  Variant(int v) : v_(static_cast<std::int64_t>(v)) {}
  Variant(long v) : v_(static_cast<std::int64_t>(v)) {}
  Variant(long long v) : v_(static_cast<std::int64_t>(v)) {}
  Variant(double v) : v_(v) {}
  Variant(std::string v) : v_(std::move(v)) {}
  // Texts are made in the value's own storage, not made and then moved.
  Variant(std::string_view v) : v_(std::in_place_type<std::string>, v) {}
  Variant(const char* v) : v_(std::in_place_type<std::string>, v) {}
  Variant(DateTime v) : v_(v) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool IsNull() const { return type() == Type::Null; }

  bool AsBool() const;
  std::int64_t AsInt() const;
  double AsFloat() const;
  // Numbers as the system writes them (shortest text with up to 15
  // significant digits); date-times in the library's format; Booleans as
  // "True"/"False".
  std::string AsText() const;
  DateTime AsDateTime() const;

  // Reads the value as an integer, a null or a text that is no integer
  // giving `fallback` instead of an error.
  std::int64_t AsIntOr(std::int64_t fallback) const;

  // The stored alternatives, for code that switches on type().
  bool GetBool() const { return std::get<bool>(v_); }
  std::int64_t GetInt() const { return std::get<std::int64_t>(v_); }
  double GetFloat() const { return std::get<double>(v_); }
  const std::string& GetText() const { return std::get<std::string>(v_); }
  DateTime GetDateTime() const { return std::get<DateTime>(v_); }

  // Same type and same value (nulls are equal to each other).
  friend bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, DateTime> v_;
};

// Formats a floating-point number as the system's FloatToStr does: up to
// 15 significant digits, no trailing zeros, exponent form for very large or
// very small magnitudes.
std::string FloatToText(double value);

// Parses a whole text as a number; blanks around it are allowed.
bool TryTextToInt(std::string_view text, std::int64_t& out);
bool TryTextToFloat(std::string_view text, double& out);

}  // namespace lis

/*
 * Sorts each value into a class (null, number, date or text) and derives from it how two values
 * compare, how they sort and which key they hash under. CompareValues picks a helper by the pair
 * of classes; for a text against a number or date it tries to parse the text, and gives nothing
 * when that fails. Sorting takes two steps: MakeSortCell folds and trims a value once, then
 * CompareSortCells works on cells alone. CanonicalKey builds its text independently of both. The
 * functions share no state.
 */
#include "platform/dataset/ValueCompare.h"

#include <cmath>

namespace lis::dataset_internal {
namespace {

// The order of the enumerators is the sort order, because cells store the class as an integer and
// compare it first. A default SortCell has class 0, which is Null.
enum class Klass { Null, Number, Date, Text };

Klass KlassOf(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Null:
      return Klass::Null;
    case Variant::Type::Bool:
    case Variant::Type::Int:
    case Variant::Type::Float:
      return Klass::Number;
    case Variant::Type::DateTime:
      return Klass::Date;
    case Variant::Type::Text:
      return Klass::Text;
  }
  return Klass::Null;
}

template <typename T>
int Three(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// NaN (only a calculated field can make one) sorts below every number and
// equals itself, so that the order stays strict.
int CompareDoubles(double a, double b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  // With a plain "<" a NaN would be neither below nor above any number, so Three would call it
  // equal to all of them.
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  return Three(a, b);
}

double NumberOf(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Bool:
      return v.GetBool() ? 1.0 : 0.0;
    case Variant::Type::Int:
      return static_cast<double>(v.GetInt());
    case Variant::Type::Float:
      return v.GetFloat();
    default:
      return 0.0;
  }
}

int CompareNumbers(const Variant& a, const Variant& b) {
  // Integers stay integers because a double cannot hold all of them beyond 2^53: 9007199254740993
  // would round to 9007199254740992 and the two would seem equal.
  if (a.type() == Variant::Type::Int && b.type() == Variant::Type::Int)
    return Three(a.GetInt(), b.GetInt());
  return CompareDoubles(NumberOf(a), NumberOf(b));
}

// A number against a text: numerically when the text is a number (a
// Boolean also reads "true"/"false"); not comparable otherwise.
std::optional<int> CompareNumberText(const Variant& number, const std::string& text) {
  std::int64_t i = 0;
  // The integer reading comes first for the same exactness; a text it rejects still gets its
  // chance as a double.
  if (number.type() == Variant::Type::Int && TryTextToInt(text, i))
    return Three(number.GetInt(), i);
  double d = 0;
  if (TryTextToFloat(text, d)) return CompareDoubles(NumberOf(number), d);
  if (number.type() == Variant::Type::Bool) {
    const std::string_view t = TrimTrailingBlanks(text);
    if (CompareText(t, "true", true) == 0) return Three(NumberOf(number), 1.0);
    if (CompareText(t, "false", true) == 0) return Three(NumberOf(number), 0.0);
  }
  return std::nullopt;
}

std::optional<int> CompareDateText(DateTime date, const std::string& text) {
  if (auto parsed = DateTime::Parse(text)) return CompareDoubles(date.Days(), parsed->Days());
  return std::nullopt;
}

// Serves the pairs whose text stands on the left: the helper is called with the operands swapped,
// so its sign must be turned round. For '7' against 5 it compares 5 with 7, gets -1, and the
// answer is 1. "Not comparable" passes through unchanged.
std::optional<int> Negated(std::optional<int> c) {
  if (c) return -*c;
  return c;
}

}  // namespace

// The result points into the caller's characters and must not outlive them. Leading blanks stay.
std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int CompareText(std::string_view a, std::string_view b, bool ignoreCase) {
  a = TrimTrailingBlanks(a);
  b = TrimTrailingBlanks(b);
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    char ca = a[i], cb = b[i];
    if (ignoreCase) {
      ca = text::AsciiLower(ca);
      cb = text::AsciiLower(cb);
    }
    // Plain char may be signed, which would put the bytes of non-ASCII characters below the ASCII
    // letters.
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
  }
  // One text is a prefix of the other here, so the shorter sorts first: 'ab' before 'abc'. The
  // sizes are those after trimming.
  return Three(a.size(), b.size());
}

// The case flag matters only for text against text; the words "true" and "false" are read in any
// case.
std::optional<int> CompareValues(const Variant& a, const Variant& b, bool ignoreCase) {
  const Klass ka = KlassOf(a), kb = KlassOf(b);
  if (ka == Klass::Text && kb == Klass::Text)
    return CompareText(a.GetText(), b.GetText(), ignoreCase);
  if (ka == Klass::Number && kb == Klass::Number) return CompareNumbers(a, b);
  if (ka == Klass::Number && kb == Klass::Text) return CompareNumberText(a, b.GetText());
  if (ka == Klass::Text && kb == Klass::Number) return Negated(CompareNumberText(b, a.GetText()));
  if (ka == Klass::Date && kb == Klass::Date)
    return CompareDoubles(a.GetDateTime().Days(), b.GetDateTime().Days());
  if (ka == Klass::Date && kb == Klass::Text) return CompareDateText(a.GetDateTime(), b.GetText());
  if (ka == Klass::Text && kb == Klass::Date)
    return Negated(CompareDateText(b.GetDateTime(), a.GetText()));
  if (ka == Klass::Date && kb == Klass::Number)
    return CompareDoubles(a.GetDateTime().Days(), NumberOf(b));
  if (ka == Klass::Number && kb == Klass::Date)
    return CompareDoubles(NumberOf(a), b.GetDateTime().Days());
  return std::nullopt;  // a null: not the callers' case
}

SortCell MakeSortCell(const Variant& v) {
  SortCell cell;
  cell.klass = static_cast<int>(KlassOf(v));
  switch (v.type()) {
    case Variant::Type::Null:
      break;
    case Variant::Type::Int:
      // Both forms are kept: the integer for an exact comparison with another integer cell, the
      // double for one with a Float or Bool cell.
      cell.isInt = true;
      cell.integer = v.GetInt();
      cell.number = static_cast<double>(v.GetInt());
      break;
    case Variant::Type::Bool:
    case Variant::Type::Float:
      cell.number = NumberOf(v);
      break;
    case Variant::Type::DateTime:
      cell.number = v.GetDateTime().Days();
      break;
    case Variant::Type::Text:
      for (char c : TrimTrailingBlanks(v.GetText())) cell.text += text::AsciiLower(c);
      break;
  }
  return cell;
}

int CompareSortCells(const SortCell& a, const SortCell& b) {
  // Sorting never parses a text, so the number 10 comes before the text '5', although
  // CompareValues puts '5' below 10. Going by class gives an answer even for pairs that are not
  // comparable.
  if (a.klass != b.klass) return Three(a.klass, b.klass);
  switch (static_cast<Klass>(a.klass)) {
    case Klass::Null:
      return 0;
    case Klass::Number:
      if (a.isInt && b.isInt) return Three(a.integer, b.integer);
      return CompareDoubles(a.number, b.number);
    case Klass::Date:
      return CompareDoubles(a.number, b.number);
    case Klass::Text: {
      // std::string compares its characters as unsigned, so this agrees with the byte order of
      // CompareText.
      const int c = a.text.compare(b.text);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
  return 0;
}

std::string CanonicalKey(const Variant& v) {
  // Built by appending: GCC 12 at -O3 warns falsely on "n" + std::string.
  auto tagged = [](char tag, const std::string& body) {
    std::string key(1, tag);
    key += body;
    return key;
  };
  auto numberKey = [&](double d) {
    // Whole doubles are written as integers so that 5.0 and the integer 5 both give "n5". The
    // limit lies below 2^53, where whole doubles are exact, and keeps the cast in range; NaN and
    // infinities fail the test and go to FloatToText.
    if (std::nearbyint(d) == d && std::fabs(d) < 9e15)
      return tagged('n', std::to_string(static_cast<std::int64_t>(d)));
    return tagged('n', FloatToText(d));
  };
  switch (v.type()) {
    case Variant::Type::Null:
      return {};
    case Variant::Type::Bool:
      return v.GetBool() ? "n1" : "n0";
    case Variant::Type::Int:
      return tagged('n', std::to_string(v.GetInt()));
    case Variant::Type::Float:
      return numberKey(v.GetFloat());
    case Variant::Type::DateTime:
      return tagged('d', FloatToText(v.GetDateTime().Days()));
    case Variant::Type::Text: {
      std::int64_t i = 0;
      // A numeric text takes a number's key, so '007' meets the integer 7 at "n7". The texts '7'
      // and '007' then share a key though CompareText tells them apart: equal keys do not prove
      // equal values.
      if (TryTextToInt(v.GetText(), i)) return tagged('n', std::to_string(i));
      double d = 0;
      if (TryTextToFloat(v.GetText(), d)) return numberKey(d);
      // The tag keeps the key of a text without characters at "t", distinct from the empty key of
      // null.
      std::string key(1, 't');
      for (char c : TrimTrailingBlanks(v.GetText())) key += text::AsciiLower(c);
      return key;
    }
  }
  return {};
}

}  // namespace lis::dataset_internal

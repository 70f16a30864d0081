#pragma once
// How the dataset compares values: one set of rules for the record filter,
// Locate, lookup fields and sorting.
//
// - Texts compare byte by byte after folding ASCII letters to lower case
//   (when case is ignored) and ignore trailing blanks, as the database does:
//   'ab' equals 'AB  '. Other characters (Chinese text in UTF-8) compare by
//   their bytes, which is code-point order.
// - Numbers (integers, floating-point, Booleans as 1 and 0) compare by value.
// - A number against a text compares numerically when the text is a number
//   (' 12', '1e5', '007'); a Boolean also reads 'true' and 'false'.
// - A date-time against a text compares as date-times when the text is one
//   ("yyyy-mm-dd[ hh:nn[:ss[.zzz]]]"). A date-time against a number compares
//   its day number.
// - Otherwise (a number against 'abc' or '', a date-time against a text that
//   is no date) the two are not comparable: neither equal nor ordered.
//
// Nulls are the caller's business: these functions are only given non-null
// values; sort cells put nulls first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Text.h"
#include "platform/Variant.h"

namespace lis::dataset_internal {

std::string_view TrimTrailingBlanks(std::string_view s);

// <0, 0 or >0 as a is below, equal to or above b.
int CompareText(std::string_view a, std::string_view b, bool ignoreCase);

// Compares two non-null values by the rules above: <0, 0 or >0, or nothing
// when they are not comparable.
std::optional<int> CompareValues(const Variant& a, const Variant& b, bool ignoreCase);

// A value prepared for sorting (texts folded and trimmed once). Cells give
// a strict weak order of one field's values: nulls first, then numbers,
// date-times and texts, each class in its own order, texts ignoring case.
struct SortCell {
  int klass = 0;
  bool isInt = false;
  std::int64_t integer = 0;
  double number = 0;
  std::string text;
};
SortCell MakeSortCell(const Variant& v);
int CompareSortCells(const SortCell& a, const SortCell& b);

// A text that is equal for values that CompareValues finds equal (ignoring
// case), for hashing lookup keys. Empty for null.
std::string CanonicalKey(const Variant& v);

}  // namespace lis::dataset_internal

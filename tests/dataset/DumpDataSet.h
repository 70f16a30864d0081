#pragma once
// Prints a dataset's whole visible state as one text, so that one assertion
// checks rows, order, current row and state together:
//
//   [browse 3 rows, at 2]
//     1 | 'a' | NULL
//   > 2 | 'b' | 2024-03-05
//     3 | '' | 1.5
//
// Texts are quoted (so '' and NULL differ), date-times use the library's
// text, the current row is marked ">". The cursor is not moved.

#include <string>
#include <string_view>

#include "platform/dataset/DataSet.h"

namespace lis::testing {

// `fields` names the columns to print, separated by ";" (all when empty).
std::string Dump(const DataSet& dataSet, std::string_view fields = {});

// A value as Dump prints it.
std::string ValueText(const Variant& v);

// A result column for hand-made result sets.
inline db::ColumnInfo Column(std::string name, db::FieldType type, int size = 0,
                             bool nullable = true) {
  db::ColumnInfo c;
  c.name = std::move(name);
  c.type = type;
  c.size = size;
  c.nullable = nullable;
  return c;
}

}  // namespace lis::testing

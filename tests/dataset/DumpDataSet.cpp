/*
 * Renders an active dataset as text by reading cells through ValueAtRow by row index, so the
 * cursor stays where it is. Dump settles the column indexes first, then writes the state line and
 * one line per row, with ValueText formatting each cell.
 */
#include "DumpDataSet.h"

#include <vector>

namespace lis::testing {

std::string ValueText(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Null:
      return "NULL";
    case Variant::Type::Text:
      return "'" + v.GetText() + "'";
    default:
      return v.AsText();
  }
}

std::string Dump(const DataSet& dataSet, std::string_view fields) {
  if (!dataSet.Active()) return "[closed]\n";
  std::vector<int> columns;
  if (fields.empty()) {
    for (int i = 0; i < dataSet.FieldCount(); ++i) columns.push_back(i);
  } else {
    std::size_t start = 0;
    // `<=` lets a trailing ";" yield one more, empty name to look up. For "Id;Memo" the pieces are
    // 0 to 2 and 3 to 7; start then becomes 8, past the size of 7, and the loop ends.
    while (start <= fields.size()) {
      std::size_t end = fields.find(';', start);
      if (end == std::string_view::npos) end = fields.size();
      columns.push_back(dataSet.FieldByName(fields.substr(start, end - start)).Index());
      start = end + 1;
    }
  }
  const char* state = dataSet.State() == DataSetState::Edit     ? "edit"
                      : dataSet.State() == DataSetState::Insert ? "insert"
                                                                : "browse";
  std::string out = "[" + std::string(state) + " " + std::to_string(dataSet.RecordCount()) +
                    " rows, at " + std::to_string(dataSet.RecNo()) + "]\n";
  for (int row = 0; row < dataSet.RecordCount(); ++row) {
    // RecNo counts from 1, row from 0.
    out += row + 1 == dataSet.RecNo() ? "> " : "  ";
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) out += " | ";
      out += ValueText(dataSet.ValueAtRow(row, columns[c]));
    }
    out += "\n";
  }
  return out;
}

}  // namespace lis::testing

#pragma once
// Column-name classes: a table's column names, one text per column, in the
// table's declaration order. Each table's class (LabFields.h) declares
// one member per column holding the column's name exactly as written.

#include <string>
#include <vector>

namespace lis {

class TObjField {
 public:
  TObjField() = default;
  virtual ~TObjField() = default;
  TObjField(const TObjField&) = default;
  TObjField& operator=(const TObjField&) = default;

  // Every column name of the table, in declaration order.
  virtual std::vector<std::string> ColumnNames() const { return {}; }
};

}  // namespace lis

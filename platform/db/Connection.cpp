#include "platform/db/Connection.h"

#include "platform/Text.h"

namespace lis::db {

int ResultSet::ColumnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string& c = columns[i].name;
    if (text::EqualsNoCase(c, name)) return static_cast<int>(i);
  }
  return -1;
}

ResultSet Connection::Query(std::string_view sql) {
  ExecResult r = Execute(sql);
  if (r.resultSets.empty()) return {};
  return std::move(r.resultSets.front());
}

}  // namespace lis::db

#include "platform/db/Connection.h"

#include "platform/Text.h"

namespace lis::db {

ColumnList::ColumnList(std::initializer_list<ColumnInfo> columns)
    : ColumnList(std::vector<ColumnInfo>(columns)) {}

ColumnList::ColumnList(std::vector<ColumnInfo> columns) {
  if (!columns.empty()) list_ = std::make_shared<std::vector<ColumnInfo>>(std::move(columns));
}

const std::vector<ColumnInfo>& ColumnList::Get() const {
  static const std::vector<ColumnInfo> kNone;
  return list_ ? *list_ : kNone;
}

std::vector<ColumnInfo>& ColumnList::Own() {
  // Only this list refers to the vector when the count is one: nobody else
  // can take a new reference to it without going through this object.
  if (!list_ || !own_ || list_.use_count() != 1) {
    auto mine = std::make_shared<std::vector<ColumnInfo>>(Get());
    std::vector<ColumnInfo>& out = *mine;
    list_ = std::move(mine);
    own_ = true;
    return out;
  }
  return const_cast<std::vector<ColumnInfo>&>(*list_);
}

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

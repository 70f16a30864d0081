/*
 * Holds the process's list of named connection objects and the lookups over it. RegisterConnection
 * checks its arguments and writes the log lines, AddConnectionObj does the adding, and
 * FindConnection goes through FindConnectionObj. A name already present wins, so registering it
 * again with another connection or type changes nothing until FreeAllConnections has emptied the
 * list. That call also ends the life of the objects the lookups point to, so flows must not use
 * their attached objects after it.
 */
#include "dataobj/ConnectionRegistry.h"

#include "dataobj/LabWriteLog.h"
#include "dataobj/SqlBuilder.h"
#include "platform/Text.h"

namespace lis {
namespace {

constexpr const char* kConnectArgs = "连接参数：";
constexpr const char* kConnectArgsTail = "》》连接数据库：";
constexpr const char* kConnectIncomplete = "连接参数不完整，终止数据库连接！";
constexpr const char* kConnected = "数据库已连接！";

// Process-wide: connections are found by name from any table object or flow;
// the save flow registers the library's connection for its run and removes it.
std::vector<std::unique_ptr<TConnectionObj>>& Registry() {
  // Elements are held by pointer, so an object keeps its address while the vector grows; flow
  // connections rely on this.
  static std::vector<std::unique_ptr<TConnectionObj>> registry;
  return registry;
}

std::string DelimiterOf(std::uint8_t dbType) {
  switch (dbType) {
    case kDBTypeAccess:
      return "#";
    case 0:
    case kDBTypeSqlServer:
      return "'";
    default:
      return "";
  }
}

}  // namespace

TConnectionObj::TConnectionObj(db::Connection& connection, std::string name, std::uint8_t dbType)
    : connection_(&connection),
      name_(std::move(name)),
      dbType_(dbType),
      dateDelimiter_(DelimiterOf(dbType)) {
  if (!connection_->IsOpen()) connection_->Open();
}

bool RegisterConnection(db::Connection* connection, const std::string& name, std::uint8_t dbType) {
  if (!connection || name.empty()) {
    WriteLisLog(kConnectArgs + name + kConnectArgsTail);
    WriteLisLog(kConnectIncomplete);
    return false;
  }
  if (!AddConnectionObj(dbType, *connection, name)) return false;
  WriteLisLog(kConnected);
  return true;
}

bool AddConnectionObj(std::uint8_t dbType, db::Connection& connection, const std::string& name) {
  // Names match without regard to ASCII case: with "lis" registered, adding "LIS" returns true and
  // adds nothing.
  if (FindConnectionObj(name)) return true;
  try {
    // The object is built before push_back runs, so a constructor that throws on opening leaves
    // the list as it was.
    Registry().push_back(std::make_unique<TConnectionObj>(connection, name, dbType));
    return true;
  } catch (const std::exception&) {
    return false;  // the name stays unregistered; the caller reports it
  }
}

TConnectionObj* FindConnectionObj(std::string_view name) {
  for (const auto& obj : Registry())
    if (obj && text::EqualsNoCase(obj->ConnectionName(), name)) return obj.get();
  return nullptr;
}

db::Connection* FindConnection(std::string_view name) {
  TConnectionObj* obj = FindConnectionObj(name);
  return obj ? &obj->Connection() : nullptr;
}

void FreeAllConnections() { Registry().clear(); }

void CopyDataSet(DataSet& target, const DataSet& source) {
  target.Close();
  target.CopyFrom(source);
  target.First();
}

}  // namespace lis

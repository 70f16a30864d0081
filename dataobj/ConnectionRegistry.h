#pragma once
// Named connections of the data-object library. Data objects and flows never
// hold a database connection directly: they address it by name through a
// process-wide registry of connection objects, each wrapping a connection
// (not owned), its database type and the delimiter its date literals need.
// A flow attaches registered connections to itself as flow connections, each
// with a small id and a flag saying whether the flow runs transactions on it.
//
// The registry is process-wide and unguarded: it is used on the host's
// calling thread only, one save at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/DataSet.h"
#include "platform/db/Connection.h"

namespace lis {

// Database types and their date delimiters.
inline constexpr std::uint8_t kDBTypeAccess = 1;     // "#"
inline constexpr std::uint8_t kDBTypeSqlServer = 2;  // "'" (also type 0)

// The one name registered in this system, bound to the shared connection.
inline constexpr const char* kLisConnectionName = "lis";

class TConnectionObj {
 public:
  // Wraps `connection` (not owned; it must outlive this object). Opens it
  // when it is not open; throws db::DbError when that fails.
  TConnectionObj(db::Connection& connection, std::string name, std::uint8_t dbType);
  TConnectionObj(const TConnectionObj&) = delete;
  TConnectionObj& operator=(const TConnectionObj&) = delete;

  db::Connection& Connection() const { return *connection_; }
  const std::string& ConnectionName() const { return name_; }
  std::uint8_t DBType() const { return dbType_; }
  // "#" for type 1, "'" for types 0 and 2, empty for any other.
  const std::string& DateDelimiter() const { return dateDelimiter_; }

  bool IsConnected() const { return connection_->IsOpen(); }
  bool InTransaction() const { return connection_->InTransaction(); }
  // The connection's own operations; db::DbError propagates.
  void BeginTransaction() { connection_->BeginTransaction(); }
  void CommitTransaction() { connection_->Commit(); }
  void RollbackTransaction() { connection_->Rollback(); }

 private:
  db::Connection* connection_;
  std::string name_;
  std::uint8_t dbType_;
  std::string dateDelimiter_;
};

// Registers `connection` under `name`. With no connection or an empty name,
// writes "连接参数：" + name + "》》连接数据库：" and "连接参数不完整，终止数据库连接！"
// to the laboratory write log and returns false. Otherwise adds the object
// (AddConnectionObj); on success writes "数据库已连接！" and returns true, also
// when the name was registered already (the first registration stays); when
// the object could not be made returns false without a line.
bool RegisterConnection(db::Connection* connection, const std::string& name, std::uint8_t dbType);

// True when `name` is registered afterwards: an existing registration is kept
// unchanged; otherwise a new object is appended. A failure while making it (a
// connection that cannot be opened) gives false, logs nothing and leaves the
// name unregistered.
bool AddConnectionObj(std::uint8_t dbType, db::Connection& connection, const std::string& name);

// The first registered object whose name equals `name` ignoring ASCII case;
// nullptr when none.
TConnectionObj* FindConnectionObj(std::string_view name);
// The connection of that object; nullptr when none.
db::Connection* FindConnection(std::string_view name);

// Frees every registered object; the wrapped connections stay open.
void FreeAllConnections();

// A registered connection attached to a flow. The connection object is not
// owned and may be none when the name was not registered.
class TFlowConnection {
 public:
  TFlowConnection(TConnectionObj* connectionObj, int id, bool useTransaction)
      : connectionObj_(connectionObj), id_(id), useTransaction_(useTransaction) {}

  TConnectionObj* ConnectionObj() const { return connectionObj_; }
  // The connection of the object; nullptr without one.
  db::Connection* Connection() const {
    return connectionObj_ ? &connectionObj_->Connection() : nullptr;
  }
  // The object's name; empty without one.
  std::string ConnectionName() const {
    return connectionObj_ ? connectionObj_->ConnectionName() : std::string();
  }
  int FlowConnectionId() const { return id_; }
  void SetFlowConnectionId(int id) { id_ = id; }
  bool UseTransaction() const { return useTransaction_; }

 private:
  TConnectionObj* connectionObj_;
  int id_;
  bool useTransaction_;
};
using TFlowConn = std::vector<std::unique_ptr<TFlowConnection>>;

// Makes `target` an independent in-memory copy of every row and field that
// `source` shows, open and on its first row (closed first when open). The
// source must be open; DataSetError otherwise.
void CopyDataSet(DataSet& target, const DataSet& source);

}  // namespace lis

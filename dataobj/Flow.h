#pragma once
// Flows: one business operation that writes to the database as a unit. A
// flow attaches registered connections (ConnectionRegistry.h), runs transactions on
// them, and collects one result (success flag, message text, message kind)
// that the data objects it owns can also set. Every message set is also a
// line of the laboratory write log.
//
// Flows share a small store of named text values, the system parameters,
// kept by the process-wide flow manager (FlowManager() below).

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataobj/ConnectionRegistry.h"
#include "platform/db/Transaction.h"

namespace lis {

// Kinds of a flow message: a failure found by a check of the flow or by a
// transaction step, and an error raised while the flow ran.
inline constexpr int kFlowMessageCheck = 1;
inline constexpr int kFlowMessageError = 2;

struct TFlowMessage {
  bool success = true;
  std::string text;
  int kind = 0;
};

class TFlowObj {
 public:
  // Starts with the result (true, "", 0) and writes "开始... ..." and
  // "》》流程" + flowName + "：启动" to the laboratory write log.
  explicit TFlowObj(std::string flowName);
  virtual ~TFlowObj() = default;
  TFlowObj(const TFlowObj&) = delete;
  TFlowObj& operator=(const TFlowObj&) = delete;

  const std::string& FlowName() const { return flowName_; }

  // Attaches the registered connection `name` as flow connection `id`
  // (without a connection object when the name is not registered). An id
  // already attached changes nothing. Returns true; false only when the
  // attachment failed, which is recorded as the flow's failure.
  bool AddConnection(int id, const std::string& name, bool useTransaction);

  // Takes a transaction on every flow connection that uses transactions, has
  // a connection object and is connected: begins one where the connection is
  // not in a transaction yet, and takes charge of the caller's where it is
  // (the flow's commit or rollback ends that one too). A failure stops there
  // and is recorded ("流程事务开启失败：" + error); it does not propagate.
  void BeginTransactions();
  // Commits the transactions taken, on the connections still connected. A
  // failure is recorded ("流程事务提交失败：" + error) and propagates as
  // db::DbError.
  void CommitTransactions();
  // Rolls back the transactions taken and not committed, on the connections
  // still connected and in a transaction (one that is not has nothing to
  // undo). A failure is recorded ("流程事务回滚失败：" + error) and propagates.
  // A flow destroyed with transactions neither committed nor rolled back
  // rolls them back, dropping any failure.
  void RollbackTransactions();

  // Stores the result, replacing the previous one, and logs `text`.
  void SetResult(bool success, const std::string& text, int kind);
  const TFlowMessage& Result() const { return result_; }

  // The flow connection of `id`; nullptr when not attached.
  TFlowConnection* FindFlowConnection(int id) const;
  // Its connection, or nullptr when not attached or without a connection object.
  db::Connection* GetConnection(int id) const;
  // Its connection's name, or the empty text.
  std::string GetConnectionName(int id) const;

 protected:
  // Clears the success flag and keeps the message: for failures whose text
  // the data objects have logged already.
  void ClearSuccess() { result_.success = false; }

 private:
  // True when `fc` holds a transaction taken and not yet ended.
  bool Guarded(const TFlowConnection* fc) const;

  std::string flowName_;
  TFlowConn connections_;
  // Declared after the connections: destroyed first, rolling back what is left.
  std::vector<std::pair<const TFlowConnection*, db::Transaction>> transactions_;
  TFlowMessage result_;
};

struct TSysParam {
  std::string Name;
  std::string Value;
};
using TSysParams = std::vector<TSysParam>;

// Named text values, in the order added; names compared ignoring ASCII case.
class TFlowManager {
 public:
  virtual ~TFlowManager() = default;
  // The first parameter named `name`; nullptr when none.
  TSysParam* FindParam(std::string_view name);
  // Replaces the value of the parameter, or appends it.
  void SetParam(const std::string& name, const std::string& value);
  // Its value; the empty text when none.
  std::string GetParam(std::string_view name);

 private:
  TSysParams params_;
};

class TVMFlowManager : public TFlowManager {};

// The process-wide flow manager; its parameters outlive single flows.
TVMFlowManager& FlowManager();
// FlowManager()'s parameter `name` (ignoring case); empty when never set.
std::string GetSysParam(const std::string& name);
void SetSysParam(const std::string& name, const std::string& value);

}  // namespace lis

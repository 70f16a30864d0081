/*
 * Runs one flow's transactions over its attached connections and keeps the named parameter store
 * shared by flows. Connections are attached first, since BeginTransactions looks only at those
 * present when it is called; the transactions it takes are then ended by CommitTransactions or
 * RollbackTransactions. Failures pass through SetResult, which overwrites the previous result. A
 * failed begin is recorded but not thrown, so callers must read Result() before writing, while
 * commit and rollback record and rethrow.
 */
#include "dataobj/Flow.h"

#include "dataobj/LabWriteLog.h"
#include "dataobj/SqlBuilder.h"
#include "platform/Text.h"

namespace lis {
namespace {

constexpr const char* kFlowStarting = "开始... ...";
constexpr const char* kFlowPrefix = "》》流程";
constexpr const char* kFlowStarted = "：启动";
constexpr const char* kAddConnectionFailed = "流程添加事务对象";
constexpr const char* kAddConnectionFailedTail = "失败：";
constexpr const char* kBeginFailed = "流程事务开启失败：";
constexpr const char* kCommitFailed = "流程事务提交失败：";
constexpr const char* kRollbackFailed = "流程事务回滚失败：";

}  // namespace

TFlowObj::TFlowObj(std::string flowName) : flowName_(std::move(flowName)) {
  WriteLisLog(kFlowStarting);
  WriteLisLog(kFlowPrefix + flowName_ + kFlowStarted);
}

bool TFlowObj::AddConnection(int id, const std::string& name, bool useTransaction) {
  // The id alone decides: a second call with the same id and another name returns true and keeps
  // the first connection.
  if (FindFlowConnection(id)) return true;
  try {
    // An unregistered name is still attached, with a null object; GetConnection(id) then gives
    // nullptr although this returned true.
    connections_.push_back(
        std::make_unique<TFlowConnection>(FindConnectionObj(name), id, useTransaction));
    return true;
  } catch (const std::exception& e) {
    SetResult(false, kAddConnectionFailed + name + kAddConnectionFailedTail + e.what(),
              kFlowMessageCheck);
    return false;
  }
}

void TFlowObj::BeginTransactions() {
  try {
    for (const auto& fc : connections_) {
      TConnectionObj* obj = fc->ConnectionObj();
      // Guarded makes a repeated call skip connections whose transaction is still pending, while
      // one whose transaction has ended gets a new entry.
      if (!fc->UseTransaction() || !obj || !obj->IsConnected() || Guarded(fc.get())) continue;
      if (obj->InTransaction())
        transactions_.emplace_back(fc.get(), db::Transaction::Adopt(obj->Connection()));
      else
        transactions_.emplace_back(fc.get(), db::Transaction(obj->Connection()));
    }
  } catch (const std::exception& e) {
    // Transactions taken before the failure stay pending: if the second of three connections
    // fails, the first is begun and the third untouched.
    SetResult(false, kBeginFailed + std::string(e.what()), kFlowMessageCheck);
  }
}

void TFlowObj::CommitTransactions() {
  try {
    // ConnectionObj() needs no null check because BeginTransactions skips connections without an
    // object. Commits run one by one, so when the second throws, the first is already committed.
    for (auto& [fc, transaction] : transactions_)
      if (fc->ConnectionObj()->IsConnected()) transaction.Commit();
  } catch (const std::exception& e) {
    SetResult(false, kCommitFailed + std::string(e.what()), kFlowMessageCheck);
    throw;
  }
}

void TFlowObj::RollbackTransactions() {
  try {
    for (auto& [fc, transaction] : transactions_)
      if (fc->ConnectionObj()->IsConnected()) transaction.Rollback();
  } catch (const std::exception& e) {
    SetResult(false, kRollbackFailed + std::string(e.what()), kFlowMessageCheck);
    throw;
  }
}

bool TFlowObj::Guarded(const TFlowConnection* fc) const {
  for (const auto& entry : transactions_)
    if (entry.first == fc && entry.second.Pending()) return true;
  return false;
}

void TFlowObj::SetResult(bool success, const std::string& text, int kind) {
  result_ = {success, text, kind};
  WriteLisLog(text);
}

TFlowConnection* TFlowObj::FindFlowConnection(int id) const {
  for (const auto& fc : connections_)
    if (fc->FlowConnectionId() == id) return fc.get();
  return nullptr;
}

db::Connection* TFlowObj::GetConnection(int id) const {
  TFlowConnection* fc = FindFlowConnection(id);
  return fc ? fc->Connection() : nullptr;
}

std::string TFlowObj::GetConnectionName(int id) const {
  TFlowConnection* fc = FindFlowConnection(id);
  return fc ? fc->ConnectionName() : std::string();
}

TSysParam* TFlowManager::FindParam(std::string_view name) {
  // The pointer leads into the vector, so it must not be kept across a SetParam that appends.
  for (auto& p : params_)
    if (text::EqualsNoCase(p.Name, name)) return &p;
  return nullptr;
}

void TFlowManager::SetParam(const std::string& name, const std::string& value) {
  try {
    if (TSysParam* p = FindParam(name))
      p->Value = value;
    else
      params_.push_back({name, value});
  } catch (const std::exception&) {
    // A parameter that cannot be stored is dropped; readers then get the empty text.
  }
}

std::string TFlowManager::GetParam(std::string_view name) {
  const TSysParam* p = FindParam(name);
  return p ? p->Value : std::string();
}

// Process-wide: its system parameters outlive single flows and are read by name anywhere.
TVMFlowManager& FlowManager() {
  static TVMFlowManager manager;
  return manager;
}

std::string GetSysParam(const std::string& name) { return FlowManager().GetParam(name); }

void SetSysParam(const std::string& name, const std::string& value) {
  FlowManager().SetParam(name, value);
}

}  // namespace lis

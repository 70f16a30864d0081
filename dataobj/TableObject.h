#pragma once
// Data objects: the library's handle on one database table. A data object
// finds its connection by name in the registry (ConnectionRegistry.h), knows its table
// and column names, and inserts, updates and deletes rows from TSqlParam
// lists, writing every statement it executes to the laboratory write log.
// An object that belongs to a flow (OwnerFlow) reports its refusals to that
// flow, which then fails.
//
// Table objects never let a database error out of Insert, Update, Delete or
// their lookups: they log it and return false or their marked value. Every
// such swallowed error is also kept as the object's LastError, so that a flow
// can refuse to go on with a value that could not be read.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataobj/ConnectionRegistry.h"
#include "dataobj/SqlBuilder.h"
#include "dataobj/TableFields.h"
#include "platform/Variant.h"
#include "platform/dataset/DataSet.h"

namespace lis {

class TFlowObj;

// Creating a data object on a name that is not registered.
class DataObjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kNoValidConnection = "创建数据对象时，未得到有效的数据连接！";

// A named dataset holder kept by a table object.
struct TObjDataSet {
  std::string Name;
  DataSet Query;
};
using TObjDataSets = std::vector<std::unique_ptr<TObjDataSet>>;

class TDataObject {
 public:
  // Finds `connectionName` in the registry. Throws DataObjectError with
  // kNoValidConnection when it is not registered. The registered object must
  // outlive this one.
  explicit TDataObject(const std::string& connectionName);
  virtual ~TDataObject() = default;
  TDataObject(const TDataObject&) = delete;
  TDataObject& operator=(const TDataObject&) = delete;

  db::Connection& Connection() const { return connectionObj_->Connection(); }
  const std::string& ConnectionName() const { return connectionObj_->ConnectionName(); }

  // The value's text between two date delimiters of the connection: empty for
  // a null; a date-time as "yyyy-mm-dd", followed by " hh:nn:ss" when its time
  // of day is not midnight; any other value as its text. A delimiter inside
  // the text is doubled, so that no value can end the literal early.
  std::string DateLiteral(const Variant& value) const;

  // With an owner flow: its SetResult(false, text, kind), which also logs the
  // text; without one: the text to the laboratory write log.
  void ReportMessage(const std::string& text, int kind);

  TFlowObj* OwnerFlow() const { return ownerFlow_; }
  void SetOwnerFlow(TFlowObj* flow) { ownerFlow_ = flow; }

  // The text of the last error an operation of this object swallowed, if any.
  const std::optional<std::string>& LastError() const { return lastError_; }
  void ClearLastError() { lastError_.reset(); }

 protected:
  void NoteError(const std::string& text) { lastError_ = text; }

 private:
  TConnectionObj* connectionObj_;
  TFlowObj* ownerFlow_ = nullptr;
  std::optional<std::string> lastError_;
};

class TTableObject : public TDataObject {
 public:
  // An object with an empty TableName and no column names; table classes set both.
  explicit TTableObject(const std::string& connectionName) : TDataObject(connectionName) {}

  const std::string& TableName() const { return tableName_; }
  void SetTableName(std::string name) { tableName_ = std::move(name); }
  // The column-name object; never null.
  const TObjField& FieldNames() const { return *fieldNames_; }
  TObjDataSets& DataSets() { return dataSets_; }

  // Executes BuildInsertSql(TableName, values). Returns true when the
  // statement ran (whatever it affected) and logs it with the affected count;
  // on a database error logs the error and the statement and returns false.
  // Without a table name or a list nothing runs: one refusal line, false.
  bool Insert(const TSqlParam* values);
  // As Insert with BuildUpdateSql(TableName, values, &conditions).
  bool Update(const TSqlParam* values, const TSqlParam& conditions);
  // As Insert with BuildDeleteSql(TableName, conditions); its refusals go
  // through ReportMessage with kind 1, so they fail an owner flow.
  virtual bool Delete(const TSqlParam* conditions);

 protected:
  void SetFieldNames(std::unique_ptr<TObjField> names) { fieldNames_ = std::move(names); }

 private:
  struct Texts;
  bool Run(const Texts& texts, const std::string& sql);

  TObjDataSets dataSets_;
  std::string tableName_;
  std::unique_ptr<TObjField> fieldNames_ = std::make_unique<TObjField>();
};

}  // namespace lis

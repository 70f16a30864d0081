/*
 * Runs inserts, updates and deletes for one table on a connection looked up once at construction.
 * Insert, Update and Delete check the table name and the list, let the SQL builders make the text
 * and pass it to Run, which executes and logs it and turns exceptions into false. Refused calls
 * never reach Run and leave LastError unchanged, so a caller has to test the return value too. No
 * transaction is begun or ended here.
 */
#include "dataobj/TableObject.h"

#include "dataobj/Flow.h"
#include "dataobj/LabWriteLog.h"

namespace lis {

TDataObject::TDataObject(const std::string& connectionName)
    : connectionObj_(FindConnectionObj(connectionName)) {
  // The other methods use the pointer without a check and rely on this throw.
  if (!connectionObj_) throw DataObjectError(kNoValidConnection);
}

std::string TDataObject::DateLiteral(const Variant& value) const {
  std::string text;
  if (value.type() == Variant::Type::DateTime) {
    const DateTime dt = value.GetDateTime();
    text = dt.Format("yyyy-mm-dd");
    if (dt.TimePart().Days() != 0.0) text += " " + dt.Format("hh:nn:ss");
  } else if (!value.IsNull()) {
    text = value.AsText();
  }
  const std::string& d = connectionObj_->DateDelimiter();
  // An empty delimiter must skip this loop: it would match at every position and advance by zero,
  // so the loop would never end.
  if (!d.empty()) {
    std::string escaped;
    for (std::size_t i = 0; i < text.size();) {
      // Compares the whole delimiter, which may be longer than one character; with ' as delimiter,
      // a'b becomes a''b.
      if (text.compare(i, d.size(), d) == 0) {
        escaped += d + d;
        i += d.size();
      } else {
        escaped += text[i++];
      }
    }
    text = std::move(escaped);
  }
  return d + text + d;
}

void TDataObject::ReportMessage(const std::string& text, int kind) {
  if (ownerFlow_)
    ownerFlow_->SetResult(false, text, kind);
  else
    WriteLisLog(text);
}

// The log texts of one of the three statements.
struct TTableObject::Texts {
  const char* statement;  // "的插入语句："
  const char* affected;   // "插入操作影响的记录条数："
  const char* error;      // "的插入操作发生错误："
  const char* failed;     // "发生错误的插入语句："
};

namespace {

constexpr const char* kTablePrefix = "表";

constexpr const char* kInsertNoTable = "插入表未指定，插入操作终止！";
constexpr const char* kInsertNoList = "的插入参数未指定，插入操作终止！";
constexpr const char* kUpdateNoTable = "修改表未指定，修改操作终止！";
constexpr const char* kUpdateNoList = "的修改参数未指定，修改操作终止！";
constexpr const char* kDeleteNoTable = "删除表未指定，删除操作终止！";
constexpr const char* kDeleteNoList = "的删除条件参数未指定，删除操作终止！";

}  // namespace

bool TTableObject::Run(const Texts& texts, const std::string& sql) {
  const std::string& t = TableName();
  try {
    const auto result = Connection().Execute(sql);
    WriteLisLog(kTablePrefix + t + texts.statement + sql);
    // The count goes to the log only; a caller cannot tell from the result that an update or
    // delete matched no row.
    WriteLisLog(texts.affected + std::to_string(result.rowsAffected));
    return true;
  } catch (const std::exception& e) {
    // The noted error outlasts later successful statements, until ClearLastError or a newer error
    // replaces it.
    NoteError(e.what());
    WriteLisLog(kTablePrefix + t + texts.error + e.what());
    WriteLisLog(kTablePrefix + t + texts.failed + sql);
    return false;
  }
}

bool TTableObject::Insert(const TSqlParam* values) {
  static constexpr Texts kTexts{"的插入语句：", "插入操作影响的记录条数：", "的插入操作发生错误：",
                                "发生错误的插入语句："};
  if (TableName().empty()) {
    WriteLisLog(kInsertNoTable);
    return false;
  }
  if (!values) {
    WriteLisLog(kTablePrefix + TableName() + kInsertNoList);
    return false;
  }
  return Run(kTexts, BuildInsertSql(TableName(), values));
}

bool TTableObject::Update(const TSqlParam* values, const TSqlParam& conditions) {
  static constexpr Texts kTexts{"的修改语句：", "修改操作影响的记录条数：", "的修改操作发生错误：",
                                "发生错误的修改语句："};
  if (TableName().empty()) {
    WriteLisLog(kUpdateNoTable);
    return false;
  }
  if (!values) {
    WriteLisLog(kTablePrefix + TableName() + kUpdateNoList);
    return false;
  }
  // The conditions come by reference and so are never null, but an empty list is not stopped here
  // and the update then covers every row.
  return Run(kTexts, BuildUpdateSql(TableName(), values, &conditions));
}

bool TTableObject::Delete(const TSqlParam* conditions) {
  static constexpr Texts kTexts{"的删除语句：", "删除操作影响的记录条数：", "的删除操作发生错误：",
                                "发生错误的删除语句："};
  if (TableName().empty()) {
    ReportMessage(kDeleteNoTable, kFlowMessageCheck);
    return false;
  }
  if (!conditions) {
    ReportMessage(kTablePrefix + TableName() + kDeleteNoList, kFlowMessageCheck);
    return false;
  }
  // An empty condition list passes the checks above; the database's refusal is then caught in Run,
  // which gives false and a LastError but does not fail the owner flow by itself.
  return Run(kTexts, BuildDeleteSql(TableName(), conditions));
}

}  // namespace lis

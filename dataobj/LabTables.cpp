/*
 * Turns a sample key or a single code into a query on one laboratory table and hands back a plain
 * answer. Each lookup fills a parameter list, expands it into a statement template, opens its own
 * data set on the object's connection and reads the first row or walks the rows. Errors end in the
 * method's own catch, which records them with NoteError, so a caller that must tell "not found"
 * from "could not be read" has to look at LastError. The save flow does this in its Check and
 * NoteLookup.
 */
#include "dataobj/LabTables.h"

#include "common/TextUtils.h"
#include "dataobj/Flow.h"
#include "dataobj/LabSqlTemplates.h"
#include "dataobj/LabWriteLog.h"

namespace lis {

namespace sql = lab_sql;

namespace {

// A text ending in a colon gets an error text, a statement, a code or a count appended.
constexpr const char* kInTestFailed = "查询样本是否已在检验中时发生错误：";
constexpr const char* kReportedStart = "开始查询样本是否审定！";
constexpr const char* kReportedStatement = "查询是否审定语句：";
constexpr const char* kReportedEnd = "结束查询样本是否审定！记录数：";
constexpr const char* kReportedFailed = "查询样本是否审定时发生错误：";
constexpr const char* kGroupItemFailed = "GroupItem.GetInfoBy发生错误: ";
constexpr const char* kNRequestItemFailed = "NRequestItem.GetInfoBy发生错误: ";
constexpr const char* kDoctorLookup = "监测Doctor取值：";
constexpr const char* kDoctorFound = "找到Doctor信息：";
constexpr const char* kDoctorNotFound = "未找到Doctor信息，返回：";
constexpr const char* kDoctorFailed = "Doctor.GetDoctorName发生错误: ";
// A query's SQL text as a query object holds it: its lines,
// each ended by a line break.
constexpr const char* kQueryTextEnd = "\r\n";

// `text` with every single quote doubled, for a place between a template's quotes.
std::string DoubledQuotes(std::string_view text) {
  // QuotedSql doubles the quotes and adds one outer pair, which the template already supplies, so
  // that pair is cut off. For A'1 it gives 'A''1', six characters, and substr(1, 4) leaves A''1.
  const std::string quoted = QuotedSql(text);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

// The key condition's list: the first four column names with the sample's values.
static TSqlParam SampleKey(const TTableObject& table, const std::string& receiveDate,
                           const std::string& sampleNo, int sectionNo, int testTypeNo) {
  // The field object must list date, section, test type and sample number first, in that order,
  // which differs from the order of the parameters here. With fewer than four names at() throws,
  // and the caller's catch takes the error.
  const auto names = table.FieldNames().ColumnNames();
  TSqlParam key;
  key.SetValue(names.at(0), table.DateLiteral(Variant(receiveDate)));
  key.SetValue(names.at(1), std::to_string(sectionNo));
  key.SetValue(names.at(2), std::to_string(testTypeNo));
  key.SetValue(names.at(3), DoubledQuotes(sampleNo));
  return key;
}

// Defines a constructor that names the table and hands over its column-name object. SampleKey
// depends on that object for the names of the key columns.
#define LISD_TABLE_CONSTRUCTOR(cls, fieldCls, table)                           \
  cls::cls(const std::string& connectionName) : TTableObject(connectionName) { \
    SetTableName(table);                                                       \
    SetFieldNames(std::make_unique<fieldCls>());                               \
  }

LISD_TABLE_CONSTRUCTOR(TRequestForm, TRequestFormField, "RequestForm")
LISD_TABLE_CONSTRUCTOR(TRequestItem, TRequestItemField, "RequestItem")
LISD_TABLE_CONSTRUCTOR(TReportForm, TReportFormField, "ReportForm")
LISD_TABLE_CONSTRUCTOR(TSectionItem, TSectionItemField, "SectionItem")
LISD_TABLE_CONSTRUCTOR(TRequestMicro, TRequestMicroField, "RequestMicro")
LISD_TABLE_CONSTRUCTOR(TGroupItem, TGroupItemField, "GroupItem")
LISD_TABLE_CONSTRUCTOR(TPUser, TPUserField, "PUser")
LISD_TABLE_CONSTRUCTOR(TPGroup, TPGroupField, "PGroup")
LISD_TABLE_CONSTRUCTOR(TNRequestForm, TNRequestFormField, "NRequestForm")
LISD_TABLE_CONSTRUCTOR(TNRequestItem, TNRequestItemField, "NRequestItem")
LISD_TABLE_CONSTRUCTOR(TDoctor, TDoctorField, "Doctor")

#undef LISD_TABLE_CONSTRUCTOR

int TRequestForm::IsSampleInTest(const std::string& receiveDate, const std::string& sampleNo,
                                 int sectionNo, int testTypeNo) {
  try {
    const TSqlParam key = SampleKey(*this, receiveDate, sampleNo, sectionNo, testTypeNo);
    DataSet q;
    q.Open(Connection(), ExpandSqlMacros(sql::kRequestFormSampleNo, &key));
    return q.IsEmpty() ? 0 : 1;
  } catch (const std::exception& e) {
    // The error is both kept and reported: the save flow treats -1 as neither insert nor update
    // and relies on the kept error to fail its step.
    NoteError(e.what());
    ReportMessage(kInTestFailed + std::string(e.what()), kFlowMessageError);
    return -1;
  }
}

int TReportForm::IsSampleReported(const std::string& receiveDate, const std::string& sampleNo,
                                  int sectionNo, int testTypeNo) {
  try {
    WriteLisLog(kReportedStart);
    const TSqlParam key = SampleKey(*this, receiveDate, sampleNo, sectionNo, testTypeNo);
    // Expanded once into a variable so that the logged statement is the one that is run.
    const std::string text = ExpandSqlMacros(sql::kReportFormSampleNo, &key);
    WriteLisLog(kReportedStatement + text + kQueryTextEnd);
    DataSet q;
    q.Open(Connection(), text);
    WriteLisLog(kReportedEnd + std::to_string(q.RecordCount()));
    return q.IsEmpty() ? 0 : 1;
  } catch (const std::exception& e) {
    NoteError(e.what());
    WriteLisLog(kReportedFailed + std::string(e.what()));
    return -1;
  }
}

void TRequestItem::GetItemList(TStrList& items, const std::string& receiveDate,
                               const std::string& sampleNo, int sectionNo, int testTypeNo) {
  // Cleared before the try, so items from an earlier call are gone even when the key or the query
  // fails.
  items.clear();
  try {
    const TSqlParam key = SampleKey(*this, receiveDate, sampleNo, sectionNo, testTypeNo);
    DataSet q;
    q.Open(Connection(), ExpandSqlMacros(sql::kRequestItemNumbers, &key));
    // The reference stays bound to the field while the cursor moves, so AsString reads the current
    // row on each pass.
    const Field& item = q.FieldByName("ItemNo");
    for (q.First(); !q.Eof(); q.Next()) items.push_back(item.AsString());
  } catch (const std::exception& e) {
    NoteError(e.what());  // the list keeps what was read
  }
}

// Empty text stands for "no default" as well as for an error. InsertItem therefore passes the
// object to NoteLookup right after the call.
std::string TSectionItem::GetDefaultValue(int sectionNo, int itemNo) {
  try {
    TSqlParam values;
    values.SetValue("sectionno", std::to_string(sectionNo));
    values.SetValue("itemno", std::to_string(itemNo));
    DataSet q;
    q.Open(Connection(), ExpandSqlMacros(sql::kSectionItemDefault, &values));
    return q.IsEmpty() ? std::string() : q.FieldByName("DefaultValue").AsString();
  } catch (const std::exception& e) {
    NoteError(e.what());
    return {};
  }
}

void TGroupItem::GetInfoBy(DataSet& target, const std::string& profileItemNo) {
  try {
    std::int64_t number = 0;
    // The number goes into the statement as it stands: only an integer may.
    if (!TryTextToInt(profileItemNo, number))
      throw DataSetError("'" + profileItemNo + "' is not a valid integer value");
    TSqlParam values;
    // The parsed number is written back as text, so nothing of the caller's string reaches the
    // statement.
    values.SetValue("PItemNo", std::to_string(number));
    DataSet q;
    q.Open(Connection(), ExpandSqlMacros(sql::kGroupItemsOfProfile, &values));
    // Copying comes last: a bad number or a failed query jumps to the catch before the target is
    // touched.
    CopyDataSet(target, q);
  } catch (const std::exception& e) {
    NoteError(e.what());
    WriteLisLog(kGroupItemFailed + std::string(e.what()));
  }
}

void TNRequestItem::GetInfoBy(DataSet& target, const std::string& serialNo) {
  try {
    TSqlParam values;
    // A barcode is text and stands between quotes in the statement, so quotes inside it are
    // doubled instead of being checked as a number.
    values.SetValue("SerialNo", DoubledQuotes(serialNo));
    DataSet q;
    q.Open(Connection(), ExpandSqlMacros(sql::kOrderedItemsOfBarcode, &values));
    CopyDataSet(target, q);
  } catch (const std::exception& e) {
    NoteError(e.what());
    WriteLisLog(kNRequestItemFailed + std::string(e.what()));
  }
}

std::string TPUser::GetUserName(int userNo) {
  try {
    TSqlParam values;
    values.SetValue("userno", std::to_string(userNo));
    DataSet q;
    q.Open(Connection(), ExpandSqlMacros(sql::kUserName, &values));
    return q.IsEmpty() ? std::string() : q.FieldByName("cname").AsString();
  } catch (const std::exception& e) {
    NoteError(e.what());
    return {};
  }
}

// Scans the visible sections instead of asking for one, so a hidden section looks the same as a
// missing one: both give -1.
int TPGroup::GetSectionType(int sectionNo) {
  try {
    DataSet q;
    q.Open(Connection(), ExpandSqlMacros(sql::kVisibleSections, nullptr));
    const Field& section = q.FieldByName("SectionNo");
    const Field& type = q.FieldByName("SectionType");
    for (q.First(); !q.Eof(); q.Next()) {
      if (section.IsNull() || section.AsInteger() != sectionNo) continue;
      // The first row with the number decides. A null type there ends the search with -1 and no
      // later row is tried.
      return type.IsNull() ? -1 : static_cast<int>(type.AsInteger());
    }
    return -1;
  } catch (const std::exception& e) {
    NoteError(e.what());
    return -1;
  }
}

std::string TDoctor::GetDoctorName(const std::string& code) {
  if (sqllib::Trim(code).empty()) return {};
  WriteLisLog(kDoctorLookup + code);
  // Set to the code beforehand, so a missing row or an error still returns something to show as
  // the doctor. Trim above serves only the test for blanks; the lookup uses the code as it was
  // given.
  std::string result = code;
  try {
    TSqlParam values;
    values.SetValue("DoctorNo", DoubledQuotes(code));
    DataSet q;
    q.Open(Connection(), ExpandSqlMacros(sql::kDoctorName, &values));
    if (q.Active() && !q.IsEmpty()) {
      result = q.FieldByName("cname").AsString();
      WriteLisLog(kDoctorFound + result);
    } else {
      WriteLisLog(kDoctorNotFound + result);
    }
  } catch (const std::exception& e) {
    NoteError(e.what());
    WriteLisLog(kDoctorFailed + std::string(e.what()));
  }
  return result;
}

}  // namespace lis

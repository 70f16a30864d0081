#pragma once
// Table classes of the laboratory tables and the lookup tables the save flow
// consults. Each sets its TableName and its column-name object; the sample
// operations use the sample key (receive date, section number, test type
// number, sample number) written as a date literal, two decimals and a text
// literal.
//
// Every operation makes and frees its own queries on the object's
// connection. None lets an error out except CorrectRefRanges: each returns
// its marked value (-1, the empty text, the code itself) or leaves its target
// unchanged, writes the lines stated below, and keeps the error as LastError.

#include <cstdint>
#include <optional>
#include <string>

#include "common/TextUtils.h"
#include "dataobj/LabFields.h"
#include "dataobj/TableObject.h"
#include "platform/dataset/DataSet.h"

namespace lis {

class TRequestForm : public TTableObject {
 public:
  explicit TRequestForm(const std::string& connectionName);
  // 1 when a RequestForm row has the key, 0 when none; -1 when the query
  // failed, after ReportMessage("查询样本是否已在检验中时发生错误：" + error, 2).
  int IsSampleInTest(const std::string& receiveDate, const std::string& sampleNo, int sectionNo,
                     int testTypeNo);
};

class TReportForm : public TTableObject {
 public:
  explicit TReportForm(const std::string& connectionName);
  // 1 when the sample has been audited into ReportForm, 0 when not, -1 when
  // the query failed ("查询样本是否审定时发生错误：" + error logged). Logs its start,
  // the statement and the row count.
  int IsSampleReported(const std::string& receiveDate, const std::string& sampleNo, int sectionNo,
                       int testTypeNo);
};

class TRequestItem : public TTableObject {
 public:
  explicit TRequestItem(const std::string& connectionName);
  // Fills `items` with the ItemNo of the sample's RequestItem rows, in the
  // order the database returns them. On an error the list keeps what was
  // read before it; nothing is logged.
  void GetItemList(TStrList& items, const std::string& receiveDate, const std::string& sampleNo,
                   int sectionNo, int testTypeNo);
  // Recomputes ResultStatus and RefRange of every RequestItem row of the
  // sample from ItemRange and writes back the rows that changed. A sample
  // without its RequestForm row or without items is left alone. On an error
  // logs "修正申请单检验条目的参考范围时发生错误：" + error and throws
  // std::runtime_error with the error text; rows already written stay written.
  void CorrectRefRanges(const std::string& receiveDate, const std::string& sampleNo, int sectionNo,
                        int testTypeNo);
};

class TSectionItem : public TTableObject {
 public:
  explicit TSectionItem(const std::string& connectionName);
  // The DefaultValue of the item in the section; empty when none, null or on error.
  std::string GetDefaultValue(int sectionNo, int itemNo);
};

class TRequestMicro : public TTableObject {
 public:
  explicit TRequestMicro(const std::string& connectionName);
};

class TGroupItem : public TTableObject {
 public:
  explicit TGroupItem(const std::string& connectionName);
  // Replaces `target` with the GroupItem rows of the profile. On an error
  // (also a profile number that is not an integer) logs
  // "GroupItem.GetInfoBy发生错误: " + error and leaves the target as it was.
  void GetInfoBy(DataSet& target, const std::string& profileItemNo);
};

class TNRequestItem : public TTableObject {
 public:
  explicit TNRequestItem(const std::string& connectionName);
  // Replaces `target` with the barcode's ordered items that have a TestItem
  // row, in itemno order: ParItemNo, OrderNo, ISPROFILE, ItemName,
  // receiveflag, sampletypeno, barcode. On an error logs
  // "NRequestItem.GetInfoBy发生错误: " + error and leaves the target as it was.
  void GetInfoBy(DataSet& target, const std::string& serialNo);
};

class TNRequestForm : public TTableObject {
 public:
  explicit TNRequestForm(const std::string& connectionName);
};

class TPUser : public TTableObject {
 public:
  explicit TPUser(const std::string& connectionName);
  // The user's cname; empty when none or on error.
  std::string GetUserName(int userNo);
};

class TPGroup : public TTableObject {
 public:
  explicit TPGroup(const std::string& connectionName);
  // The SectionType of the first visible section (in DispOrder) with that
  // number; -1 when there is none, its SectionType is null, or on error.
  int GetSectionType(int sectionNo);
};

class TDoctor : public TTableObject {
 public:
  explicit TDoctor(const std::string& connectionName);
  // The doctor's cname, or `code` itself when no Doctor row has it or on
  // error; the empty text for a code of blanks (nothing logged then).
  std::string GetDoctorName(const std::string& code);
};

// ---- Reference ranges ------------------------------------------------------

// The value standing for "no numeric result".
inline constexpr double kNoValue = -9999;

// The number in a text result: the first run of digits and "." (with a "-"
// before it when the text's first character is "-"), rounded to four
// decimals; kNoValue when there is none, when a second "." or a second run
// follows, or when it does not convert.
double ExtractNumber(const std::string& text);

// Fixed-point values (four decimals, as integers) against inclusive limits.
// "L" below, "H" above, empty within.
std::string RangeFlag(std::int64_t value, std::int64_t low, std::int64_t high);
// "LL" below, "HH" above, empty within.
std::string AbnormalFlag(std::int64_t value, std::int64_t low, std::int64_t high);

// Filters `ranges` (a copy of ItemRange in itemno order) to the range rows
// that match the item and the sample of `form` (its current row): sample type,
// gender, age unit and age; else to the item's default ranges. True when a
// row matched; the ranges then stand on the first one. Throws the dataset's
// errors (a filter the values make invalid).
bool FindItemRange(int itemNo, const DataSet& form, DataSet& ranges);

}  // namespace lis

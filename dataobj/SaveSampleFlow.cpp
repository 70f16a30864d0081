/*
 * Saves one sample with its ordered items to the laboratory tables, between BeginTransactions and
 * CommitTransactions. SaveSampleToLab registers the connection, runs Execute and returns the
 * result text. Execute copies the input, lets Init prepare the table objects, and runs the steps
 * in a fixed order: SaveRequest sets the barcode that SaveRequestItem looks up, and
 * SaveRequestItem marks the written items that SetReceiveFlags needs. Steps mostly record failures
 * in the result or as LastError; Check then turns either into a FlowStop, and the catch in Execute
 * rolls back.
 */
#include "dataobj/SaveSampleFlow.h"

#include <cmath>

#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "dataobj/LabSqlTemplates.h"
#include "dataobj/LabWriteLog.h"
#include "startup/SettingsState.h"

namespace lis {

namespace {

// SaveSampleToLab adds the connection under this number; Init and CalcAge fetch it by the same
// one.
constexpr int kFlowConnectionId = 1;
// Init stores the user's name under this key and FillForm reads it back for the Operator column.
constexpr const char* kUserNameParam = "username";

// Log lines of the run.
constexpr const char* kBeginFlow = "BeginFlow";
constexpr const char* kEndFlow = "EndFlow";
constexpr const char* kDataSetsCreated = "初始化数据集完毕！";
constexpr const char* kDataSetsFilled = "初始化数据集的数据完毕！";
constexpr const char* kInitStart = "开始初始化流程函数！Init";
constexpr const char* kInReportFormBegin = "Begin InReportForm！";
constexpr const char* kInReportFormEnd = "End InReportForm！ResultValue：";
constexpr const char* kSaveSucceeded = "样本保存流程执行成功！";
constexpr const char* kSaveFailed = "样本保存流程执行失败！";
constexpr const char* kTestTypeDefaulted = "检验类型小于1时则默认为1";
constexpr const char* kNoSampleNo = "样本号不能为空";
constexpr const char* kSaveRequestBegin = "Begin  SaveRequest";
constexpr const char* kSaveRequestEnd = "End  SaveRequest";
constexpr const char* kSaveRequestError = "保存样本主信息时发生错误：";
constexpr const char* kNoFormRow = "没有样本的申请单信息！";
constexpr const char* kSaveItemsBegin = "Begin  SaveRequestItem";
constexpr const char* kSaveItemsEnd = "End  SaveRequestItem";
constexpr const char* kUnknownSectionType = "出现未知的专业类型：";
// An ordered item that got no laboratory row, with the reason; also in the run log.
constexpr const char* kItemLeftOut = "项目未写入检验系统：";
// The reasons start with a comma because LeaveOut puts them directly after barcode and item
// number.
constexpr const char* kReasonNoTestItem = "，检验项目表中没有此项目";
constexpr const char* kReasonEmptyProfile = "，组合项目没有成员项目";
constexpr const char* kReasonProfileKind = "，项目类型不可写入：ISPROFILE=";
constexpr const char* kReasonHiddenSection = "，小组不可见或不存在：";
constexpr const char* kReasonSectionType = "，小组的专业类型不写入项目：";

// Messages of the run's checks.
constexpr const char* kAuditCheckFailed = "样本保存发生异常！";
constexpr const char* kAlreadyAudited = "样本已审定！";
constexpr const char* kRequestFailed = "样本保存失败！";
constexpr const char* kItemsFailed = "样本项目保存失败！";
constexpr const char* kRangesFailed = "保存样本时，修正申请单检验条目的参考范围失败！";
constexpr const char* kFlagsFailed = "收费标志设置失败！";
constexpr const char* kNoItemWritten = "样本没有可写入检验系统的项目！";

// An unknown value in SQL.
constexpr const char* kSqlNull = "NULL";

// The urgent state that is written as the word for urgent.
constexpr const char* kUrgentCode = "1";
// Already a quoted literal, so FillForm writes it as it stands instead of passing it through
// TextValue.
constexpr const char* kUrgentLiteral = "'急'";

// Age units as AgeUnit names them.
constexpr const char* kUnitYears = "岁";
constexpr const char* kUnitMonths = "月";
constexpr const char* kUnitDays = "日";
constexpr const char* kUnitHours = "小时";
// One twelfth of kDaysPerYear, so that twelve months are exactly one year and an age shown in
// years is at least 1.
constexpr double kDaysPerMonth = 30.4375;
constexpr double kDaysPerYear = 365.25;
constexpr double kMsPerDay = 86'400'000;
constexpr double kMsPerHour = 3'600'000;

// Section types: 1 and 3 keep their items in RequestItem, 2 and 4 in RequestMicro.
bool IsItemSection(int type) { return type == 1 || type == 3; }
bool IsMicroSection(int type) { return type == 2 || type == 4; }

// Stops the guarded block of a run; its text is the error text of the result.
class FlowStop : public std::runtime_error {
 public:
  // The text is empty because the result has already been set to failed, with its message, before
  // the throw.
  FlowStop() : std::runtime_error("") {}
};

// A value as a number: decimal for numbers, "null" for a null or blank value.
// A text that is not a number is written as a quoted literal, so that it can
// never become SQL: the database then converts it or refuses the statement.
std::string NumberValue(const Variant& v) {
  // Int, float and bool values are written bare; a date-time needs quotes to be a literal.
  switch (v.type()) {
    case Variant::Type::Null:
      return NullIfEmpty("");
    case Variant::Type::Bool:
      return v.GetBool() ? "1" : "0";
    case Variant::Type::Int:
      return std::to_string(v.GetInt());
    case Variant::Type::Float:
      return FloatToText(v.GetFloat());
    case Variant::Type::DateTime:
      return QuotedSql(v.AsText());
    case Variant::Type::Text:
      break;
  }
  const std::string text = sqllib::Trim(v.GetText());
  if (text.empty()) return NullIfEmpty("");
  std::int64_t i = 0;
  // Integers are tried first, so long numbers keep all their digits instead of being rounded by a
  // double. " 12 " gives 12, while "abc" ends as the quoted 'abc'.
  if (TryTextToInt(text, i)) return std::to_string(i);
  double d = 0;
  // An infinite or not-a-number value has no SQL number form and falls through to the quoted text.
  if (TryTextToFloat(text, d) && std::isfinite(d)) return FloatToText(d);
  return QuotedSql(text);
}

std::string NumberValue(int v) { return std::to_string(v); }
std::string NumberValue(const std::string& text) { return NumberValue(Variant(text)); }

std::string TextValue(const Variant& v) { return VarToSqlValue(v); }

// Compares the text exactly, so item numbers must be written the same way as those GetItemList
// returns.
bool Contains(const TStrList& list, const std::string& value) {
  for (const auto& s : list)
    if (s == value) return true;
  return false;
}

}  // namespace

TSaveSampleToRequestForm::TSaveSampleToRequestForm() : TFlowObj(kSaveSampleFlowName) {}

// Keeps a copy of the first error only. The copy is needed because some lookup objects live just
// for a block in Init or InsertItem, and a later error is often a consequence of the first.
void TSaveSampleToRequestForm::NoteLookup(const TDataObject& object) {
  if (object.LastError() && !lookupError_) lookupError_ = *object.LastError();
}

// Called after a step with that step's message. It collects errors kept by the table objects, and
// goes on only if there is none and the result is still a success; otherwise it throws FlowStop,
// so the next step does not run.
void TSaveSampleToRequestForm::Check(const char* message) {
  for (const TDataObject* o : {static_cast<const TDataObject*>(reportForm_.get()),
                               static_cast<const TDataObject*>(requestForm_.get()),
                               static_cast<const TDataObject*>(requestItem_.get()),
                               static_cast<const TDataObject*>(requestMicro_.get()),
                               static_cast<const TDataObject*>(nRequestForm_.get()),
                               static_cast<const TDataObject*>(nRequestItem_.get()),
                               static_cast<const TDataObject*>(doctor_.get()),
                               static_cast<const TDataObject*>(groupItem_.get())})
    if (o) NoteLookup(*o);
  // A lookup that could not be read is a failure of the save: the database
  // may have ended the transaction with that error, and a value read as empty
  // would be saved as if it were the data.
  if (lookupError_) {
    // This also clears the success of the result, so the test below always fires after a lookup
    // error and adds the step's own message.
    SetResult(false, kAuditCheckFailed + *lookupError_, kFlowMessageError);
    lookupError_.reset();
  }
  if (!Result().success) {
    SetResult(false, message, kFlowMessageCheck);
    throw FlowStop();
  }
}

void TSaveSampleToRequestForm::Execute(const DataSet& formRows, const DataSet& itemRows,
                                       const SaveSampleArgs& args) {
  WriteLisLog(kBeginFlow);
  // The flow works on its own copies, because the steps move the cursors and the caller's data
  // sets are const.
  formData_.Close();
  itemData_.Close();
  WriteLisLog(kDataSetsCreated);
  CopyDataSet(formData_, formRows);
  CopyDataSet(itemData_, itemRows);
  WriteLisLog(kDataSetsFilled);
  WriteLisLog(kInitStart);
  // Runs before the transaction and outside the try: an exception from here, such as the one for
  // an empty sample number, goes to the caller of Execute and there is nothing to roll back.
  Init(args);
  BeginTransactions();
  try {
    // Nothing is written unless the transaction is there and Init could read
    // what it needs.
    if (!Result().success) throw FlowStop();
    if (lookupError_) Check(kAuditCheckFailed);
    WriteLisLog(kInReportFormBegin);
    // Asked before the first write, since an audited sample must not be changed. Of the three
    // answers only 0 lets the run go on.
    const int r = InReportForm();
    WriteLisLog(kInReportFormEnd + std::to_string(r));
    if (r == -1) {
      SetResult(false, kAuditCheckFailed, kFlowMessageCheck);
      throw FlowStop();
    }
    if (r == 1) {
      SetResult(false, kAlreadyAudited, kFlowMessageCheck);
      throw FlowStop();
    }
    SaveRequest();
    Check(kRequestFailed);
    SaveRequestItem();
    Check(kItemsFailed);
    // A sample none of whose items reached the laboratory is not saved: the
    // specimen stays to be dispensed, and its group waits to be written.
    if (!AnyItemWritten()) {
      SetResult(false, kNoItemWritten, kFlowMessageCheck);
      throw FlowStop();
    }
    // Must follow SaveRequestItem, because it reads the sample's request row and item rows back
    // from the tables to work out flags and ranges.
    if (!CorrectItemRanges()) {
      SetResult(false, kRangesFailed, kFlowMessageCheck);
      throw FlowStop();
    }
    SetReceiveFlags();
    Check(kFlagsFailed);
    // Inside the try, so an exception from the commit is handled like that of a failed step.
    CommitTransactions();
    WriteLisLog(kSaveSucceeded);
  } catch (const std::exception& e) {
    // Reached by FlowStop and by unexpected exceptions alike. The exception ends here, so the
    // caller learns of the failure from the result.
    RollbackTransactions();
    SetResult(false, kFlowFailed + std::string(e.what()), kFlowMessageError);
    WriteLisLog(kSaveFailed);
  }
  WriteLisLog(kEndFlow);
}

// Reads what the steps share: connection name, section type, user name and sample key. The section
// type later decides whether items go to RequestItem or RequestMicro.
void TSaveSampleToRequestForm::Init(const SaveSampleArgs& args) {
  connectionName_ = GetConnectionName(kFlowConnectionId);
  sectionNo_ = args.sectionNo;
  {
    TPGroup sections(connectionName_);
    sections.SetOwnerFlow(this);
    sectionType_ = sections.GetSectionType(sectionNo_);
    // The lookup object is gone after this block, so its error is taken over now; Execute tests it
    // once the transaction has begun.
    NoteLookup(sections);
  }
  sampleNo_ = args.sampleNo;
  testTypeNo_ = args.testTypeNo;
  receiveDate_ = args.receiveDate;
  equipSampleNo_ = args.equipSampleNo;
  {
    TPUser users(connectionName_);
    users.SetOwnerFlow(this);
    SetSysParam(kUserNameParam, users.GetUserName(args.userNo));
    NoteLookup(users);
  }
  // A test type of 0 or less becomes 1 before the first use of the key, so that the checks and the
  // writes use the same number.
  if (testTypeNo_ < 1) {
    testTypeNo_ = 1;
    WriteLisLog(kTestTypeDefaulted);
  }
  if (sampleNo_.empty()) {
    WriteLisLog(kNoSampleNo);
    throw std::runtime_error(kNoSampleNo);
  }
  // Made on the flow's connection name and kept for the whole run, so that Check can read their
  // errors after each step.
  reportForm_ = std::make_unique<TReportForm>(connectionName_);
  requestForm_ = std::make_unique<TRequestForm>(connectionName_);
  requestItem_ = std::make_unique<TRequestItem>(connectionName_);
  requestMicro_ = std::make_unique<TRequestMicro>(connectionName_);
  nRequestForm_ = std::make_unique<TNRequestForm>(connectionName_);
  nRequestItem_ = std::make_unique<TNRequestItem>(connectionName_);
  doctor_ = std::make_unique<TDoctor>(connectionName_);
  groupItem_ = std::make_unique<TGroupItem>(connectionName_);
}

int TSaveSampleToRequestForm::InReportForm() {
  return reportForm_->IsSampleReported(receiveDate_, sampleNo_, sectionNo_, testTypeNo_);
}

// Uses requestForm_, so it can only be called after Init.
std::string TSaveSampleToRequestForm::DateValue(const Variant& value) const {
  return requestForm_->DateLiteral(value);
}

TSaveSampleToRequestForm::Age TSaveSampleToRequestForm::CalcAge(DateTime birthday,
                                                                DateTime reference) {
  Age result;
  // A null birthday arrives as zero. Age 0 makes FillForm leave out both age columns.
  if (birthday.Days() == 0.0) {
    result.age = 0;
    return result;
  }
  // The difference in whole milliseconds, so that ten hours are 10 and not 9.999...
  const double ms = std::fabs(std::round((reference.Days() - birthday.Days()) * kMsPerDay));
  const double d = ms / kMsPerDay;
  const double m = d / kDaysPerMonth;
  double value = 0;
  const char* unit = nullptr;
  if (m >= 12) {
    value = d / kDaysPerYear;
    unit = kUnitYears;
  } else if (m >= 1) {
    value = m;
    unit = kUnitMonths;
  } else if (d > 1) {
    value = d;
    unit = kUnitDays;
  } else {
    value = ms / kMsPerHour;
    unit = kUnitHours;
  }
  db::Connection* connection = GetConnection(kFlowConnectionId);
  if (!connection) throw DataObjectError(kNoValidConnection);
  DataSet units;
  units.Open(*connection, lab_sql::kAgeUnits);
  const Field& name = units.FieldByName("CName");
  const Field& number = units.FieldByName("AgeUnitNo");
  // Stays -1 when AgeUnit has no row with the unit's name. The age is still returned, and
  // FindItemRange ignores a unit that is not positive.
  result.ageUnitNo = -1;
  for (units.First(); !units.Eof(); units.Next())
    if (!name.IsNull() && name.AsString() == unit) {
      result.ageUnitNo = static_cast<int>(number.AsInteger());
      break;
    }
  result.age = static_cast<int>(std::trunc(value));
  return result;
}

// Fills the column list for an insert or an update of the request row from the current row of
// formData_. The values are pieces of SQL, not raw data, so each must come from NumberValue,
// TextValue or DateValue, or be a fixed literal.
void TSaveSampleToRequestForm::FillForm(TSqlParam& columns, bool insert) {
  const DataSet& f = formData_;
  auto v = [&f](const char* name) { return f.FieldByName(name).Value(); };
  // A date-time of the row (zero when null) in a format.
  auto formatted = [&f](const char* name, const char* pattern) {
    return Variant(f.FieldByName(name).AsDateTime().Format(pattern));
  };
  // Taken once, so that test, operation and receive times of one save agree even if the clock
  // passes midnight meanwhile.
  const DateTime now = DateTime::Now();

  // An update names these four columns in its key instead.
  if (insert) {
    columns.SetValue("ReceiveDate", DateValue(Variant(receiveDate_)));
    columns.SetValue("SectionNo", NumberValue(sectionNo_));
    columns.SetValue("TestTypeNo", NumberValue(testTypeNo_));
    columns.SetValue("SampleNo", TextValue(Variant(sampleNo_)));
  }
  columns.SetValue("StatusNo", "1");
  columns.SetValue("SampleTypeNo", NumberValue(v("SampleTypeNo")));
  columns.SetValue("PatNo", TextValue(v("PatNo")));
  columns.SetValue("CName", TextValue(v("CName")));
  columns.SetValue("GenderNo", NumberValue(v("GenderNo")));
  const Field& birthday = f.FieldByName("birthday");
  columns.SetValue("Birthday",
                   birthday.IsNull() ? kSqlNull : DateValue(Variant(birthday.AsDateTime())));
  const Variant age = v("Age");
  // A given age is used together with its own unit. Otherwise the age is worked out at the
  // collection date, or at the present time if that date is missing.
  if (!sqllib::Trim(age.IsNull() ? std::string() : age.AsText()).empty()) {
    columns.SetValue("Age", NumberValue(age));
    columns.SetValue("AgeUnitNo", NumberValue(v("AgeUnitNo")));
  } else {
    const DateTime collected = f.FieldByName("CollectDate").AsDateTime();
    const Age a = CalcAge(birthday.AsDateTime(), collected.Days() > 0 ? collected : now);
    // With a computed age of 0, as for a missing birthday, neither column is named in the
    // statement.
    if (a.age > 0) {
      columns.SetValue("Age", NumberValue(a.age));
      columns.SetValue("AgeUnitNo", NumberValue(a.ageUnitNo));
    }
  }
  columns.SetValue("FolkNo", NumberValue(v("FolkNo")));
  columns.SetValue("DistrictNo", NumberValue(v("DistrictNo")));
  columns.SetValue("WardNo", NumberValue(v("WardNo")));
  columns.SetValue("Bed", TextValue(v("Bed")));
  columns.SetValue("DeptNo", NumberValue(v("DeptNo")));
  // For a code without a Doctor row the code itself comes back and is stored.
  columns.SetValue("Doctor",
                   TextValue(Variant(doctor_->GetDoctorName(f.FieldByName("Doctor").AsString()))));
  columns.SetValue("ChargeNo", NumberValue(v("ChargeNo")));
  columns.SetValue("Charge", NumberValue(v("Charge")));
  columns.SetValue("Collecter", TextValue(v("Collecter")));
  columns.SetValue("CollectDate", DateValue(formatted("CollectDate", "yyyy-mm-dd")));
  columns.SetValue("CollectTime", DateValue(formatted("CollectTime", "hh:nn")));
  columns.SetValue("incepter", TextValue(v("incepter")));
  columns.SetValue("inceptDate", DateValue(formatted("inceptDate", "yyyy-mm-dd")));
  columns.SetValue("inceptTime", DateValue(formatted("inceptTime", "hh:nn")));
  columns.SetValue("FormMemo", TextValue(v("FormMemo")));
  columns.SetValue("TestDate", DateValue(Variant(now.Format("yyyy-mm-dd"))));
  columns.SetValue("TestTime", DateValue(Variant(now.Format("hh:nn"))));
  columns.SetValue("Operator", TextValue(Variant(GetSysParam(kUserNameParam))));
  // Only a new row gets its operation time and empty check columns; an update does not touch them.
  if (insert) {
    columns.SetValue("OperDate", DateValue(Variant(now.Format("yyyy-mm-dd"))));
    columns.SetValue("OperTime", DateValue(Variant(now.Format("hh:nn"))));
    columns.SetValue("Checker", "Null");
    columns.SetValue("CheckDate", "Null");
    columns.SetValue("CheckTime", "Null");
  }
  columns.SetValue("SerialNo", TextValue(v("SerialNo")));
  columns.SetValue("RequestSource", TextValue(v("RequestSource")));
  // Both branches write clientno and DiagNo, just in a different order. PrintTimes is set for a
  // new row only, so an update keeps the count.
  if (insert) {
    columns.SetValue("DiagNo", NumberValue(v("DiagNo")));
    columns.SetValue("PrintTimes", "0");
    columns.SetValue("clientno", NumberValue(v("clientno")));
  } else {
    columns.SetValue("clientno", NumberValue(v("clientno")));
    columns.SetValue("DiagNo", NumberValue(v("DiagNo")));
  }
  // Source and target names differ here, as they do for ParItemName below, which is filled from
  // ItemNameList.
  columns.SetValue("sicktypeno", NumberValue(v("jztype")));
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "zdy" + std::to_string(i);
    columns.SetValue(name, TextValue(v(name.c_str())));
  }
  columns.SetValue("ParItemName", TextValue(v("ItemNameList")));
  columns.SetValue("CountNodesFormSource", TextValue(v("CountNodesFormSource")));
  columns.SetValue("ReceiveTime", DateValue(Variant(now.Format("yyyy-mm-dd hh:nn:ss"))));
  columns.SetValue("ReceiveMan", TextValue(Variant(GlobalVars().CurrentUser.UserName)));
  columns.SetValue("EquipSampleNo", TextValue(Variant(equipSampleNo_)));
  // The state is compared after trimming, so " 1 " is urgent too; other values are stored as they
  // came.
  const Variant urgent = v("UrgentState");
  if (!urgent.IsNull() && sqllib::Trim(urgent.AsText()) == kUrgentCode)
    columns.SetValue("UrgentState", kUrgentLiteral);
  else
    columns.SetValue("UrgentState", TextValue(urgent));
}

void TSaveSampleToRequestForm::SaveRequest() {
  WriteLisLog(kSaveRequestBegin);
  try {
    // Without the specimen's request row there is nothing to save: an empty
    // row would become a laboratory sample without patient.
    if (formData_.IsEmpty()) throw DataSetError(kNoFormRow);
    formData_.First();
    // The later steps use this barcode to find the ordered items and to set the receive flags, so
    // it must be set before they run.
    barcode_ = formData_.FieldByName("SerialNo").AsString();
    // The answer chooses the statement: 0 inserts a row, 1 updates the existing one.
    const int s = requestForm_->IsSampleInTest(receiveDate_, sampleNo_, sectionNo_, testTypeNo_);
    bool written = true;
    if (s == 0) {
      TSqlParam columns;
      FillForm(columns, true);
      written = requestForm_->Insert(&columns);
    } else if (s == 1) {
      TSqlParam columns, key;
      FillForm(columns, false);
      key.SetValue("ReceiveDate", DateValue(Variant(receiveDate_)));
      key.SetValue("SectionNo", NumberValue(sectionNo_));
      key.SetValue("TestTypeNo", NumberValue(testTypeNo_));
      key.SetValue("SampleNo", TextValue(Variant(sampleNo_)));
      written = requestForm_->Update(&columns, key);
    }
    // s == -1: the check failed; its error stays with the table object and
    // fails the step.
    if (!written) ClearSuccess();
    WriteLisLog(kSaveRequestEnd);
  } catch (const std::exception& e) {
    // The exception stops here; the failed result makes the following Check end the run.
    WriteLisLog(kSaveRequestError + std::string(e.what()));
    SetResult(false, kSaveRequestError + std::string(e.what()), kFlowMessageError);
  }
}

// Writes one laboratory row for an item or a profile member, into the table that the section type
// selects. The column list is passed in and used again for each row; the type is fixed during a
// run, so each call sets the same columns anew.
bool TSaveSampleToRequestForm::InsertItem(TSqlParam& columns, const std::string& item,
                                          const std::string& parent, int position) {
  columns.SetValue("receivedate", DateValue(Variant(receiveDate_)));
  columns.SetValue("sectionno", NumberValue(sectionNo_));
  columns.SetValue("testtypeno", NumberValue(testTypeNo_));
  columns.SetValue("sampleno", TextValue(Variant(sampleNo_)));
  // Read from the current ordered item, so all members of a profile get the values of the
  // profile's row.
  auto zdy = [this, &columns] {
    for (int i = 1; i <= 5; ++i) {
      const std::string name = "zdy" + std::to_string(i);
      columns.SetValue(name, TextValue(itemData_.FieldByName(name).Value()));
    }
  };
  if (IsItemSection(sectionType_)) {
    columns.SetValue("paritemno", NumberValue(parent));
    columns.SetValue("itemno", NumberValue(item));
    std::string defaultValue;
    std::int64_t itemNo = 0;
    // The default is looked up by an int, so an item number that is not an integer gets an empty
    // default.
    if (TryTextToInt(item, itemNo)) {
      TSectionItem sectionItems(connectionName_);
      sectionItems.SetOwnerFlow(this);
      defaultValue = sectionItems.GetDefaultValue(sectionNo_, static_cast<int>(itemNo));
      NoteLookup(sectionItems);
    }
    columns.SetValue("ReportDesc", TextValue(Variant(defaultValue)));
    zdy();
    columns.SetValue("CountNodesItemSource",
                     TextValue(itemData_.FieldByName("CountNodesItemSource").Value()));
    return requestItem_->Insert(&columns);
  }
  // From here on the row is for RequestMicro. It stores the place of the ordered item in the list
  // and no parent, so members of one profile share the same resultno.
  columns.SetValue("resultno", NumberValue(position));
  columns.SetValue("itemno", NumberValue(item));
  columns.SetValue("Modified", "0");
  columns.SetValue("IsMatch", "1");
  columns.SetValue("CheckType", "0");
  zdy();
  return requestMicro_->Insert(&columns);
}

// Leaving an item out does not fail the save by itself; it only writes the reason to both logs, as
// in B1/12 followed by the reason.
void TSaveSampleToRequestForm::LeaveOut(const std::string& item, const std::string& reason) {
  const std::string line = kItemLeftOut + barcode_ + "/" + item + reason;
  WriteLisLog(line);
  AppendRunLog(line);
}

// Turns each ordered item into laboratory rows: a plain item into one, a profile into one for each
// member not yet there. It also records for each ordered item, in row order, whether it now stands
// in the laboratory.
void TSaveSampleToRequestForm::SaveRequestItem() {
  WriteLisLog(kSaveItemsBegin);
  // The destructor writes the end line on each way out, including the early returns and an
  // exception.
  struct EndLine {
    ~EndLine() { WriteLisLog(kSaveItemsEnd); }
  } endLine;

  itemWritten_.clear();
  itemData_.First();
  TSqlParam columns;
  DataSet ordered;
  // Holds only ordered items that have a TestItem row, which is how an unknown item is recognised
  // below.
  nRequestItem_->GetInfoBy(ordered, barcode_);
  if (!IsItemSection(sectionType_) && !IsMicroSection(sectionType_)) {
    WriteLisLog(kUnknownSectionType + std::to_string(sectionType_));
    // A hidden or missing section reads as type -1.
    const std::string reason = sectionType_ == -1
                                   ? kReasonHiddenSection + std::to_string(sectionNo_)
                                   : kReasonSectionType + std::to_string(sectionType_);
    for (itemData_.First(); !itemData_.Eof(); itemData_.Next()) {
      // One false mark for each row, so AnyItemWritten stops the run afterwards.
      itemWritten_.push_back(false);
      LeaveOut(itemData_.FieldByName("ParItemNo").AsString(), reason);
    }
    return;
  }
  // Starts with the sample's existing RequestItem rows and grows with each insert. If profile 100
  // has members 1 and 2 and item 2 is also ordered alone, item 2 gets one row, yet both orders
  // count as written.
  TStrList done;
  requestItem_->GetItemList(done, receiveDate_, sampleNo_, sectionNo_, testTypeNo_);

  DataSet members;
  int position = 0;
  for (itemData_.First(); !itemData_.Eof(); itemData_.Next()) {
    // Counted before the checks, so an item that is left out still uses up its number.
    ++position;
    const std::string parent = itemData_.FieldByName("ParItemNo").AsString();
    // An ordered item is in the laboratory when its own row, or a row of at
    // least one of its profile's members, is there now (written before or
    // just now).
    bool written = false;
    std::string reason;
    if (!ordered.Active() || !ordered.Locate("ParItemNo", {Variant(parent)})) {
      reason = kReasonNoTestItem;
    } else {
      const Field& isProfile = ordered.FieldByName("ISPROFILE");
      // A null ISPROFILE means a plain item.
      const std::int64_t profile = isProfile.IsNull() ? 0 : isProfile.AsInteger();
      // A failed insert ends the step at once: the run rolls back, and nothing
      // more is sent on a transaction the database may have ended.
      if (profile == 0) {
        // Set before the list is searched, because an item already there counts as written as
        // well.
        written = true;
        if (!Contains(done, parent)) {
          done.push_back(parent);
          if (!InsertItem(columns, parent, parent, position)) return ClearSuccess();
        }
      } else if (profile == 1) {
        // GetInfoBy leaves its target alone on an error. Without this close, the members of the
        // previous profile would then be written for this one.
        members.Close();
        groupItem_->GetInfoBy(members, parent);
        if (members.Active()) {
          for (members.First(); !members.Eof(); members.Next()) {
            written = true;
            const std::string member = members.FieldByName("itemno").AsString();
            if (Contains(done, member)) continue;
            done.push_back(member);
            if (!InsertItem(columns, member, members.FieldByName("pitemno").AsString(), position))
              return ClearSuccess();
          }
        }
        if (!written) reason = kReasonEmptyProfile;
      } else {
        reason = kReasonProfileKind + std::to_string(profile);
      }
    }
    itemWritten_.push_back(written);
    if (!written) LeaveOut(parent, reason);
  }
}

// Also false for an empty list, so a sample without ordered items is not saved.
bool TSaveSampleToRequestForm::AnyItemWritten() const {
  for (const bool written : itemWritten_)
    if (written) return true;
  return false;
}

// Turns the exception into a return value, so that Execute can set its own message for this step.
bool TSaveSampleToRequestForm::CorrectItemRanges() {
  try {
    requestItem_->CorrectRefRanges(receiveDate_, sampleNo_, sectionNo_, testTypeNo_);
    return true;
  } catch (const std::exception&) {
    return false;  // logged by CorrectRefRanges
  }
}

// Marks the ordered items that were written, and then the request as a whole if none was left out.
void TSaveSampleToRequestForm::SetReceiveFlags() {
  TSqlParam values, key;
  values.SetValue("receiveflag", "1");
  key.SetValue("serialno", TextValue(Variant(barcode_)));
  bool updated = true;
  // Only an item that stands in the laboratory is received; one left out can
  // be dispensed again, and so can the specimen.
  bool everyItemWritten = true;
  // Counts along with the cursor, since itemWritten_ has no item numbers. The rows must come in
  // the same order as in SaveRequestItem.
  std::size_t row = 0;
  for (itemData_.First(); !itemData_.Eof(); itemData_.Next(), ++row) {
    // A row without a mark is treated as not written.
    if (row >= itemWritten_.size() || !itemWritten_[row]) {
      everyItemWritten = false;
      continue;
    }
    // Replaces only the item number; the barcode set above stays in the key for each update.
    key.SetValue("ParItemNo", NumberValue(itemData_.FieldByName("ParItemNo").Value()));
    if (!nRequestItem_->Update(&values, key)) {
      updated = false;
      break;  // the run rolls back; nothing more is sent
    }
  }
  bool formWritten = true;
  // The request's own flag needs every item written and a DispenseFlag of 1; otherwise only the
  // items are marked.
  if (updated && everyItemWritten && formData_.FieldByName("DispenseFlag").AsInteger() == 1) {
    // Removes ParItemNo, so that the request row is found by its barcode alone.
    key.Clear();
    key.SetValue("serialno", TextValue(Variant(barcode_)));
    formWritten = nRequestForm_->Update(&values, key);
  }
  if (!updated || !formWritten) ClearSuccess();
}

// Entry point for one save: sets up the connection, runs a new flow once and returns its text. An
// exception from Init, such as for an empty sample number, passes through to the caller.
std::string SaveSampleToLab(const DataSet& formRows, const DataSet& itemRows, int sectionNo,
                            const std::string& sampleNo, int testTypeNo,
                            const std::string& receiveDate, int userNo,
                            const std::string& equipSampleNo) {
  // The registration's result is not tested: without it the flow's first
  // table object refuses to be made.
  RegisterConnection(HasSharedConnection() ? &SharedConnection() : nullptr, kLisConnectionName,
                     kDBTypeSqlServer);
  // Declared before the flow and therefore destroyed after it, so the connections are freed only
  // when the flow and its table objects are gone, also when Execute throws.
  struct Cleanup {
    ~Cleanup() { FreeAllConnections(); }
  } cleanup;
  TSaveSampleToRequestForm flow;
  flow.AddConnection(kFlowConnectionId, kLisConnectionName, true);
  flow.Execute(formRows, itemRows,
               {sectionNo, sampleNo, testTypeNo, receiveDate, userNo, equipSampleNo});
  return flow.Result().text;
}

}  // namespace lis

/*
 * Searches dispensed specimens and acts on the focused one. Conditions turns the filter and the
 * lookup keys into SQL, SampleSql builds the statement for adsSample from it, and a move in that
 * list loads the barcode's items into adsSampleItem through adsSampleAfterScroll. The sample grid
 * and the request card both read adsSample, so they share one focused row. FormCreate has to build
 * the fields and lookups before any query runs. Handlers that act on a sample take the focused
 * barcode, call the engine or open a window, then reload the items or the whole list; exceptions
 * there end in the run log.
 */
#include "engine/DispenseResultQuery.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "common/InfoBox.h"
#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "engine/DispenseCancel.h"
#include "engine/RequestLookups.h"
#include "engine/WorkState.h"
#include "engine/WriteToLab.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "startup/DataModule.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"

namespace lis {
namespace {

// Gives FormCreate the field list before any search has run. The dispense columns are aliased from
// columns of NRequestForm, so no result table is joined; their names have to match those
// kSampleSelect returns.
constexpr const char* kSampleFields =
    "(select *,DeptNo as TempOrder,DeptNo as EquipNo,DeptNo as DispenseTypeNo,DeptNo as "
    "DispenseUserNo,Birthday as DispenseTime,ZDY1 as sampleno,ZDY1 as samplenorule,DeptNo as "
    "autowritestatus,ZDY1 as autowrite from NRequestForm) aa";

// Sections are listed under negative numbers so that they cannot collide with instruments: section
// 12 with disporder 3 becomes EquipNo -12 with disporder 1003. A result row's EquipNo can then be
// looked up directly, whichever kind of target it names.
constexpr const char* kEquipNames =
    "Select EquipNo, Cname, ShortName, ShortCode, SectionNo,EquipNo as disporder from Equipment "
    "where (EquipNo>0) and (Visible=1) union Select 0-SectionNo as EquipNo, '手工-'+Cname as "
    "Cname,ShortName, ShortCode, SectionNo,disporder+1000 as disporder from Pgroup where "
    "(SectionNo>0) and (Visible=1) order by disporder";

// One row per specimen and distinct result: a barcode dispensed under two TempOrder values is
// listed twice. The outer select lets the conditions name request and result columns without a
// prefix. The text ends in "where", so the conditions appended to it must not be empty.
constexpr const char* kSampleSelect =
    "select * from (select a.*,nn.TempOrder, nn.EquipNo, nn.DispenseTypeNo,nn.autowritestatus, "
    "nn.DispenseTime, nn.DispenseUserNo, nn.sampleno, nn.samplenorule, case nn.autowritestatus "
    "when 0 then '完成' else '等待提取' end as autowrite from NRequestForm a inner join (Select "
    "Distinct b.TempOrder, b.EquipNo, b.DispenseTypeNo, b.DispenseTime, b.DispenseUserNo, "
    "b.sampleno, b.samplenorule, b.autowritestatus,C.SerialNo from DispenseEquipResult b inner "
    "join DispenseItemResult c on b.TempOrder=c.TempOrder ) nn on a.SerialNo=nn.SerialNo ) mm "
    "where ";

// The second join to DispenseItemResult adds no columns but repeats rows: an item with two result
// rows comes out four times. The union in ItemSql drops these duplicates, so it must not become a
// "union all".
constexpr const char* kItemResultsOf =
    "(select a.serialno,a.SerialOrder,a.itemno,b.*,case b.autowritestatus when 0 then '完成'when "
    "1 then '待提取' else '未分发' end as autowrite from DispenseItemResult a inner join "
    "DispenseEquipResult b on a.TempOrder=b.TempOrder inner join DispenseItemResult c on "
    "a.serialno=c.serialno and a.itemno=c.itemno) a";

// The left join keeps a requested item that has no result and leaves its EquipNo null;
// btnDispenseAdjustClick turns that null into IfDispense 0. The quoted barcode has to be appended
// directly after the final "=".
constexpr const char* kAdjustItems =
    "SELECT a.SerialNo,b.ParItemNo,d.SerialOrder,c.EquipNo FROM (select * from NRequestForm where "
    "(1=1)) a INNER JOIN (select * from NRequestItem where (1=1)) b ON a.SerialNo = b.SerialNo "
    "inner join DispenseItemResult d on a.SerialNo=d.SerialNo left JOIN (select "
    "a.SerialOrder,a.SerialNo,a.ItemNo,b.EquipNo from DispenseItemResult a inner join "
    "DispenseEquipResult b ON a.TempOrder=b.TempOrder) c on b.SerialNo=c.SerialNo and "
    "b.ParItemNo=c.ItemNo where a.SerialNo=";

// The sample list's own lookups around the shared ones, in field order; the
// target name comes from the window's own list (adsEquipName).
constexpr ListLookup kLookupsBefore[] = {
    {"SampleType", "SampleTypeNo", &TdmMain::cdsSampleType, "SampleTypeNo", "CName",
     db::FieldType::Text, 0},
    {"IfDispense", "DispenseFlag", &TdmMain::adsDispenseFlag, "MyDispenseFlag", "DispenseName",
     db::FieldType::Text, 0, "分发标志"},
};
// EquipName has a null list here and uses the adsEquipName that FormCreate passes along. That list
// also holds the sections under negative numbers, so a manual bench gets its name the same way as
// an instrument.
constexpr ListLookup kLookupsAfter[] = {
    {"doctname", "doctor", &TdmMain::cdsDoctor, "doctorno", "CName", db::FieldType::Text, 0},
    {"EquipName", "EquipNo", nullptr, "EquipNo", "CName", db::FieldType::Text, 0},
    {"UserName", "DispenseUserNo", &TdmMain::cdsPUser, "UserNo", "Cname", db::FieldType::Text, 0},
};

// The short-code lookups: component name, code table, key, list columns,
// short-code column.
struct LookupBox {
  const char* name;
  // A pointer to member, so the table can be constant and name a list before the data module
  // exists; FormCreate resolves it.
  DataSet TdmMain::*codes;
  const char* keyField;
  const char* listField;
  const char* shortCode;
};

// The sampling groups' list names its short code "SamplingGroupCODE".
constexpr LookupBox kLookupBoxes[kResultQueryLookupCount] = {
    {"dbCuvete", &TdmMain::adscuvette, "Cuveteid", "cname;shortcode", "ShortCode"},
    {"dbSamplingGroup", &TdmMain::adsSamplingGroup, "SamplingGroupNo", "SamplingGroupName",
     "SamplingGroupCODE"},
    {"dbcsampletype", &TdmMain::cdsSampleType, "sampletypeno", "cname", "ShortCode"},
    {"dbTestItem", &TdmMain::cdsTestItem, "ItemNo", "cname;shortcode;", "ShortCode"},
    {"dbscDispenseUser", &TdmMain::cdsPUser, "UserNo", "CName", "ShortCode"},
    {"dbscDispenseEquip", &TdmMain::cdsEquipment, "EquipNo", "CName", "ShortCode"},
};

GridColumn Hidden(GridColumn column) {
  column.visible = false;
  return column;
}

// The columns are tied to fields by name only. The constructor hands them to the grid before
// FormCreate has added those fields, so a renamed field has to be changed here too.
std::vector<GridColumn> SampleColumns() {
  return {
      {.field = "IfDispense", .title = "状态", .width = 80},
      {.field = "SerialNo", .title = "条码号", .width = 100},
      {.field = "PatNo", .title = "病历号", .width = 80},
      {.field = "CName", .title = "姓名", .width = 80},
      {.field = "Gender", .title = "性别", .width = 35},
      {.field = "EquipName", .title = "检验仪器", .width = 100},
      {.field = "SampleNo", .title = "样本号", .width = 80},
      {.field = "SampleNoRule", .title = "样本号规则", .width = 100},
      {.field = "SampleType", .title = "样本类型", .width = 80},
      {.field = "UserName", .title = "分发人", .width = 80},
      {.field = "DispenseTime", .title = "分发时间", .width = 160},
      Hidden({.field = "SerialOrder", .title = "序号"}),
      Hidden({.field = "TempOrder", .title = "TempOrder"}),
  };
}

// The status column shows the "autowrite" text that kItemResultsOf derives from autowritestatus,
// not the stored number.
std::vector<GridColumn> ItemColumns() {
  return {
      {.field = "autowrite", .title = "状态"},
      {.field = "ItemName", .title = "项目名称"},
      {.field = "ItemNo", .title = "项目编号"},
      Hidden({.field = "TempOrder", .title = "TempOrder"}),
  };
}

// Built once on first use and then shared by the card rows and the columns of dbgDoctorAdviceView,
// which keeps both in the same order. The age row reads the calculated field "aunit", not the bare
// age.
const std::vector<CardRowDef>& CardRows() {
  static const std::vector<CardRowDef> rows = [] {
    const char* pairs[][2] = {
        {"病人姓名", "cname"},         {"病例编号", "patno"},       {"病人性别", "gender"},
        {"病人年龄", "aunit"},         {"条形码号", "NBarCode"},    {"开单科室", "dept"},
        {"开单医生", "doctname"},      {"开单日期", "operdate"},    {"开单时间", "opertime"},
        {"所属病区", "District"},      {"病人民族", "Folk"},        {"样本类型", "sampletype"},
        {"病人病房", "Ward"},          {"病床号码", "bed"},         {"收费类型", "ChargeType"},
        {"收费金额", "Charge"},        {"备注信息", "FormMemo"},    {"采样人员", "Collecter"},
        {"采样日期", "Collectdate"},   {"采样时间", "Collecttime"}, {"就诊类型", "SickType"},
        {"采 样 管", "TCName"},        {"采样分组", "SCName"},      {"目的地", "destination"},
        {"检验项目", "ItemName"},      {"签收时间", "inceptTime"},  {"拒收原因", "refusereason"},
        {"拒收意见", "refuseopinion"},
    };
    std::vector<CardRowDef> out;
    for (const auto& p : pairs) {
      const std::string field = p[1];
      // The row name is derived from the field, so "bed" gives "dbrbed". ItemName is the one row
      // that sets the last member to true.
      out.push_back({"dbr" + field, field, p[0], field == "ItemName"});
    }
    return out;
  }();
  return rows;
}

// Removes spaces and tabs only; line breaks stay. Text made up of blanks alone gives "", which the
// callers treat like no input.
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Suspends a dataset's notifications while it lives.
class ControlsDisabled {
 public:
  // Disabling and enabling are paired through the object's lifetime, so notifications come back
  // even when an exception leaves the block. The dataset has to outlive the object, which keeps
  // only a reference.
  explicit ControlsDisabled(DataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
  ~ControlsDisabled() { dataSet_.EnableControls(); }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  DataSet& dataSet_;
};

// "hh:nn" (the hour may have one digit) within 00:00-23:59.
std::optional<std::pair<int, int>> ParseTimeOfDay(const std::string& raw) {
  const std::string text = Trim(raw);
  const std::size_t colon = text.find(':');
  // The colon may stand at index 1 or 2 and exactly two characters must follow it. "8:05" passes
  // (colon at 1, length 4), while "8:5" and "08:05:00" are refused.
  if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
    return std::nullopt;
  // Gives -1 for anything that is not a digit, which the range check below refuses; a sign is
  // therefore refused too. The length check above leaves at most two characters, so the value
  // cannot overflow.
  auto digits = [](std::string_view s) {
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  const int hour = digits(std::string_view(text).substr(0, colon));
  const int minute = digits(std::string_view(text).substr(colon + 1));
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  return std::pair<int, int>{hour, minute};
}

// "yyyy-mm-dd" as a date.
std::optional<DateTime> ParseDate(const std::string& raw) {
  const std::string text = Trim(raw);
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The extra %c catches text after the day: "2024-1-05x" has ten characters but yields four
  // conversions instead of three and is refused. The length check refuses shortened forms such as
  // "2024-1-5".
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
    return std::nullopt;
  return DateTime::FromParts(y, m, d);
}

// A lookup key as a decimal integer; nullopt for none (the null key).
std::optional<std::int64_t> KeyNumber(const std::string& key) {
  // A key that is not a number counts as no key, so its condition is simply left out. Callers put
  // the parsed number into the SQL, not the key's text.
  std::int64_t v = 0;
  if (!TryTextToInt(Trim(key), v)) return std::nullopt;
  return v;
}

}  // namespace

// A null age and a blank one both return before the unit is looked at, so a unit never stands
// alone. The unit name is appended untrimmed.
std::string AgeWithUnit(const Variant& age, const Variant& unitName) {
  if (age.IsNull()) return {};
  const std::string text = Trim(age.AsText());
  if (text.empty()) return {};
  return unitName.IsNull() ? text : text + unitName.AsText();
}

// A closing bracket needs no treatment because it has no meaning outside a class. "A_1%" becomes
// "A[_]1[%]"; the wildcards around the barcode are added afterwards by Conditions, so they keep
// their effect.
std::string LikeBracketed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '[') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// The datasets are declared before the grids in the class and so exist when the grids bind to
// them. The callback on the sample grid is what makes the item list follow the focused row.
TfrmDispenseResultQuery::TfrmDispenseResultQuery()
    : dbgSampleView(adsSample, "dbgSampleView", SampleColumns(),
                    [this] { adsSampleAfterScroll(); }),
      dbgSampleItemView(adsSampleItem, "dbgSampleItemView", ItemColumns()),
      dbgDoctorAdviceView(adsSample, "dbgDoctorAdviceView", [] {
        std::vector<GridColumn> columns;
        for (const CardRowDef& row : CardRows())
          columns.push_back({.field = row.field, .title = row.caption});
        return columns;
      }()) {
  FormCreate();
}

TfrmDispenseResultQuery::~TfrmDispenseResultQuery() = default;

// The order matters: the base fields come first, then the lookups in display order, then "aunit",
// which reads fields added before it.
void TfrmDispenseResultQuery::FormCreate() {
  CreateDataSetFields(adsSample, kSampleFields);
  OpenDataSet(adsEquipName, kEquipNames, false);
  TdmMain* dm = dmMain();
  AddListLookups(adsSample, kLookupsBefore, &adsEquipName);
  AddListLookups(adsSample, RequestListLookups());
  AddListLookups(adsSample, kLookupsAfter, &adsEquipName);
  FieldDef aunit;
  aunit.name = "aunit";
  aunit.kind = FieldKind::Calculated;
  aunit.type = db::FieldType::Text;
  aunit.size = 20;
  // Asked after all lookups have been added, so a unit field from any of them is found. The answer
  // is captured by value because the calculation runs long after this method has returned.
  const bool hasUnit = adsSample.FindField("AgeUnit") != nullptr;
  aunit.calc = [hasUnit](const RecordView& row) -> Variant {
    return AgeWithUnit(row.Value("Age"), hasUnit ? row.Value("AgeUnit") : Variant());
  };
  adsSample.AddField(std::move(aunit));
  for (int i = 0; i < kResultQueryLookupCount; ++i) {
    const LookupBox& b = kLookupBoxes[i];
    // Without a data module each lookup works on the empty member dataset, so Lookup still has an
    // object to return.
    DataSet& codes = dm ? dm->*(b.codes) : emptyCodes_;
    lookups_[static_cast<std::size_t>(i)] =
        std::make_unique<DataSetLookup>(codes, b.name, b.keyField, b.listField, b.shortCode);
  }
}

// Presets the range to yesterday and today by the server's clock, not the workstation's. The times
// of day are left alone, and if the server time cannot be read the dates stay as they were.
void TfrmDispenseResultQuery::FormShow() {
  try {
    const DateTime today = GetServerTime().DatePart();
    filter_.beginDate = today.AddDays(-1).DateText();
    filter_.endDate = today.DateText();
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

// The enum value is the index, so kLookupBoxes has to keep the order of ResultQueryLookup; keys_
// is indexed the same way. Valid only after FormCreate has filled the array.
LookupModel& TfrmDispenseResultQuery::Lookup(ResultQueryLookup which) {
  return *lookups_[static_cast<std::size_t>(which)];
}

std::string TfrmDispenseResultQuery::LookupKey(ResultQueryLookup which) const {
  return keys_[static_cast<std::size_t>(which)];
}

// Stores the key unchecked; Conditions parses it when a search runs.
void TfrmDispenseResultQuery::SetLookupKey(ResultQueryLookup which, const std::string& key) {
  keys_[static_cast<std::size_t>(which)] = key;
}

std::vector<CardRowDef> TfrmDispenseResultQuery::DoctorAdviceRows() const { return CardRows(); }

// Also the guard of the handlers and of FocusedText, which must not read a current row from a
// closed or empty list.
bool TfrmDispenseResultQuery::SampleButtonsEnabled() const {
  return adsSample.Active() && !adsSample.IsEmpty();
}

std::optional<std::string> TfrmDispenseResultQuery::Conditions() const {
  // Holds references into filter_, so the texts in the messages are exactly those typed. The begin
  // bound is checked first, and the first bad value ends the method, so one message is shown at a
  // time.
  const struct {
    const char* label;
    const std::string& date;
    const std::string& time;
  } bounds[] = {{"开始时间", filter_.beginDate, filter_.beginTime},
                {"结束时间", filter_.endDate, filter_.endTime}};
  DateTime at[2];
  for (int i = 0; i < 2; ++i) {
    const std::optional<DateTime> day = ParseDate(bounds[i].date);
    if (!day) {
      ShowInfoBox(std::string(bounds[i].label) + kBadDateMessage + bounds[i].date, kInfoWarning);
      return std::nullopt;
    }
    const auto time = ParseTimeOfDay(bounds[i].time);
    if (!time) {
      ShowInfoBox(std::string(bounds[i].label) + kBadTimeMessage + bounds[i].time, kInfoWarning);
      return std::nullopt;
    }
    // "08:30" gives (8*60+30)*60000 = 30,600,000 ms after midnight of the day.
    at[i] = day->AddMilliseconds((time->first * 60LL + time->second) * 60000LL);
  }
  // The end minute is taken whole: up to the minute after it.
  const DateTime endBound = at[1].AddMilliseconds(60000);

  std::string c;
  // This first condition is always present and has no leading "and"; each later one starts with
  // "and" and relies on it.
  switch (filter_.disposeState) {
    case 0:
      c = " DispenseFlag=1 ";
      break;
    case 1:
      c = " DispenseFlag=2 ";
      break;
    default:
      c = " DispenseFlag in (1,2) ";
  }
  if (!filter_.serialNo.empty())
    c += " and serialno like " + QuotedSql("%" + LikeBracketed(filter_.serialNo) + "%");
  if (!filter_.patNo.empty()) c += " and patno=" + QuotedSql(filter_.patNo);
  auto key = [this](ResultQueryLookup which) { return KeyNumber(LookupKey(which)); };
  if (auto k = key(ResultQueryLookup::SamplingGroup))
    c += " and SamplingGroupNo=" + std::to_string(*k);
  // The tube is matched through the sampling groups that use it, not through a column of the
  // sample. With a group chosen as well, both conditions have to hold.
  if (auto k = key(ResultQueryLookup::Cuvete))
    c += " and (SamplingGroupNo in (select SamplingGroupNo from samplinggroup where Cubetype=" +
         std::to_string(*k) + ")) ";
  // A negative key means no choice here, as it does for the target and the sample type below.
  if (auto k = key(ResultQueryLookup::DispenseUser); k && *k > -1)
    c += " and DispenseUserNo=" + std::to_string(*k);
  // Tests the barcode, not the listed row: a sample on two targets keeps both rows even if the
  // item was dispensed to just one of them. The target condition below does test the row itself.
  if (auto k = key(ResultQueryLookup::TestItem))
    c += " and SerialNo in (Select SerialNo from DispenseItemResult where ItemNo=" +
         std::to_string(*k) + ")";
  if (auto k = key(ResultQueryLookup::DispenseEquip); k && *k > -1)
    c += " and EquipNo=" + std::to_string(*k);
  if (auto k = key(ResultQueryLookup::SampleType); k && *k > -1)
    c += " and sampletypeno=" + std::to_string(*k);
  // The index counts from 0 and jztype from 1, so index 2 searches for 3. Any index outside 0 to 2
  // adds no condition.
  if (filter_.sickType >= 0 && filter_.sickType <= 2)
    c += " and jztype=" + std::to_string(filter_.sickType + 1);
  // The upper bound is exclusive: an end time of 10:30 searches below 10:31:00, and 23:59 searches
  // below midnight of the next day.
  c += " and DispenseTime>='" + at[0].Format("yyyy-mm-dd hh:nn:ss") + "' and DispenseTime<'" +
       endBound.Format("yyyy-mm-dd hh:nn:ss") + "'";
  return c;
}

std::string TfrmDispenseResultQuery::SampleSql(const std::string& conditions) {
  return kSampleSelect + conditions + " order by SampleNo,DispenseTime ASC";
}

std::string TfrmDispenseResultQuery::ItemSql(const std::string& serialNo) {
  // The barcode is tested inside each branch of the union as well as outside
  // it: the rows are the same, but a database that does not carry a condition
  // into a union (SQLite does not, over case-insensitive columns) would
  // otherwise join every dispensed item of every barcode before choosing.
  const std::string serial = QuotedSql(serialNo);
  // Instruments and manual benches need separate branches because their names come from different
  // tables. EquipNo -12 is matched to section 12 through ABS and gets the manual prefix. A row
  // whose EquipNo is 0 or null falls into neither branch and is not listed.
  return std::string("select * from (Select a.*,b.CName as ItemName,c.CName as EquipName from ") +
         kItemResultsOf +
         " inner join TestItem b on a.ItemNo=b.ItemNo inner join Equipment c on "
         "a.EquipNo=c.EquipNo where a.EquipNo>0 and a.serialno =" +
         serial + " union Select a.*,b.CName as ItemName,'手工-'+c.Cname as EquipName from " +
         kItemResultsOf +
         " inner join TestItem b on a.ItemNo=b.ItemNo inner join PGroup c on "
         "ABS(a.EquipNo)=c.SectionNo where a.EquipNo<0 and a.serialno =" +
         serial + " ) aa where serialno =" + serial + " Order by aa.SerialOrder ASC";
}

// The two parts are joined as they are, so AppPath has to end with its own separator.
std::string TfrmDispenseResultQuery::ReportTemplateFile() const {
  return GlobalVars().AppPath + kReportTemplateName;
}

// Returns "" alike for no focused row, an unknown field and a null value; callers cannot tell
// these apart.
std::string TfrmDispenseResultQuery::FocusedText(const char* field) const {
  if (!SampleButtonsEnabled()) return {};
  const Field* f = adsSample.FindField(field);
  return f && !f->IsNull() ? f->AsString() : std::string();
}

void TfrmDispenseResultQuery::LoadItems(const std::string& serialNo) {
  lastSerial_ = serialNo;
  OpenDataSet(adsSampleItem, ItemSql(serialNo), false);
}

// Exceptions stop here because the grid calls this during a move. btnRefreshClick and
// btnModifyClick also call it directly once they have positioned the list.
void TfrmDispenseResultQuery::adsSampleAfterScroll() {
  try {
    const std::string serial = FocusedText("SerialNo");
    if (!serial.empty()) LoadItems(serial);
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

void TfrmDispenseResultQuery::btnRefreshClick() {
  try {
    const std::optional<std::string> conditions = Conditions();
    if (!conditions) return;  // the message said why; the lists stay as they were
    // When the query fails the items are closed as well, since they would belong to a sample that
    // is no longer listed.
    if (!OpenDataSet(adsSample, SampleSql(*conditions), true)) {
      adsSampleItem.Close();
      return;
    }
    adsSample.First();
    // An empty result has no barcode, and adsSampleAfterScroll would keep the old items then, so
    // they are closed here instead.
    if (adsSample.IsEmpty())
      adsSampleItem.Close();
    else
      adsSampleAfterScroll();
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

// Closes the lists only; the filter and the lookup keys stay for the next search.
void TfrmDispenseResultQuery::btnClearClick() {
  adsSample.Close();
  adsSampleItem.Close();
}

void TfrmDispenseResultQuery::rgSickTypeClick(int index) {
  // Set before the settings file is written, so a failed write loses only the remembered choice
  // and the next search still uses the new one.
  filter_.sickType = index;
  try {
    WriteIniValue(GlobalVars().IniFileName, kSettingsSection, "rgSickType", kIniKindInteger,
                  Variant(index));
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

void TfrmDispenseResultQuery::dbSamplingGroupClick(const std::string& key) {
  SetLookupKey(ResultQueryLookup::SamplingGroup, key);
  // An empty or non-numeric key is stored in the settings as -1, while the lookup keeps the key as
  // given.
  const std::optional<std::int64_t> number = KeyNumber(key);
  try {
    WriteIniValue(GlobalVars().IniFileName, kSettingsSection, "dbSamplingGroup", kIniKindInteger,
                  Variant(static_cast<long long>(number.value_or(-1))));
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

void TfrmDispenseResultQuery::btnDispenseAdjustClick() {
  try {
    if (!SampleButtonsEnabled()) return;
    // Read before the loop below moves through the list, because the manual window is opened for
    // this barcode.
    const std::string focused = FocusedText("SerialNo");
    ClearDispenseTemp();
    DataSet& items = DispenseWorkState().ItemWorkTable;
    TdmMain* dm = dmMain();
    // The type number is held as text; a missing data module or text that is no number gives -1.
    const Variant typeNo =
        Variant(static_cast<long long>(Variant(dm ? dm->DispenseTypeNo : "-1").AsIntOr(-1)));
    const DataSet::Bookmark mark = adsSample.GetBookmark();
    {
      // Keeps the walk through the list from notifying its views at each row. The bookmark is
      // restored inside this block, so the return to the focused row is covered too.
      ControlsDisabled quiet(adsSample);
      std::vector<Variant> values(static_cast<std::size_t>(items.FieldCount()));
      // Places a value by field name and skips a name the work table does not have, so the record
      // always fits the table's field order.
      auto set = [&](const char* name, Variant v) {
        const int i = items.FieldIndex(name);
        if (i >= 0) values[static_cast<std::size_t>(i)] = std::move(v);
      };
      for (adsSample.First(); !adsSample.Eof(); adsSample.Next()) {
        DataSet rows("DispenseAdjustItems");
        // A row whose query fails is skipped and the remaining rows are still loaded.
        if (!OpenDataSet(rows,
                         kAdjustItems + QuotedSql(adsSample.FieldByName("SerialNo").AsString()) +
                             " order by a.SerialNo",
                         false))
          continue;
        for (rows.First(); !rows.Eof(); rows.Next()) {
          // The buffer is reused, so it is set back to nulls first; a field not set below would
          // otherwise carry over the previous item's value.
          std::fill(values.begin(), values.end(), Variant());
          set("DispenseTypeNo", typeNo);
          set("SerialOrder", rows.FieldByName("SerialOrder").Value());
          set("SerialNo", rows.FieldByName("SerialNo").Value());
          set("ItemNo", rows.FieldByName("ParItemNo").Value());
          set("IfDispense", Variant(rows.FieldByName("EquipNo").IsNull() ? 0 : 1));
          items.AppendRecord(values);
        }
      }
      adsSample.GotoBookmark(mark);
    }

    WindowRequest request;
    request.kind = WindowKind::HandDispense;
    request.adjustMode = true;
    request.barcodes = QuotedSql(focused);
    // An empty result means the window could not be opened, which is only logged. The button that
    // closed it is not checked: the list is refreshed in every case.
    if (!OpenModalWindow(request)) AppendRunLog(std::string(kCaption) + ": 手工分发窗口不可用");
    btnRefreshClick();
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

void TfrmDispenseResultQuery::btnDispenseCancelClick() {
  try {
    if (!SampleButtonsEnabled()) return;
    const std::string serial = FocusedText("SerialNo");
    CancelDispense(serial);
    // Read again from the database, so the items show what the cancel really left.
    LoadItems(serial);
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

void TfrmDispenseResultQuery::btnModifyClick() {
  try {
    if (!SampleButtonsEnabled()) return;
    const std::string serial = FocusedText("SerialNo");
    DataSet reported("ReportedSample");
    OpenQuery(reported, "select * from ReportForm where SerialNo= " + QuotedSql(serial));
    if (reported.Active() && !reported.IsEmpty()) {
      ShowInfoBox(kReportedMessage, kInfoOperation);
      return;
    }
    WindowRequest request;
    request.kind = WindowKind::SetSampleNo;
    request.serialNo = serial;
    const Field& time = adsSample.FieldByName("DispenseTime");
    // A null time is passed on as empty text instead of being formatted.
    request.dispenseTime =
        time.IsNull() ? std::string() : time.AsDateTime().Format("yyyy-mm-dd hh:nn:ss");
    request.equipName = FocusedText("EquipName");
    request.equipNo = adsSample.FieldByName("EquipNo").Value().AsIntOr(0);
    // The item number is set only when an item row is focused; otherwise the request keeps its
    // initial value.
    if (adsSampleItem.Active() && !adsSampleItem.IsEmpty())
      request.itemNo = adsSampleItem.FieldByName("ItemNo").Value().AsIntOr(0);
    const std::optional<int> result = OpenModalWindow(request);
    if (!result) {
      AppendRunLog(std::string(kCaption) + ": 样本号修改窗口不可用");
      return;
    }
    if (*result != kButtonOk) return;
    btnRefreshClick();
    // The refresh may have moved the row or dropped it. Locate searches by barcode alone, so a
    // sample on several targets may land on another of its rows. If nothing is found, the first
    // row keeps the focus with the items the refresh loaded.
    if (adsSample.Active() && adsSample.Locate("SerialNo", {Variant(serial)}, {}))
      adsSampleAfterScroll();
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

void TfrmDispenseResultQuery::btnGroupClick() {
  try {
    // Emptied before the check for a listed sample, so old trace lines go even when nothing is
    // written.
    DispenseWorkState().DispenseTraceList.clear();
    if (!SampleButtonsEnabled()) return;
    const std::string serial = FocusedText("SerialNo");
    {
      // The block ends before LoadItems, so notifications are back on when the items are read
      // again.
      ControlsDisabled quiet(adsSample);
      WriteDispenseToLab(QuotedSql(serial), true);
    }
    LoadItems(serial);
  } catch (const std::exception& e) {
    AppendRunLog(std::string(kCaption) + ": " + e.what());
  }
}

}  // namespace lis

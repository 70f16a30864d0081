// The engine's process-wide work state, the step trace, and the helpers the
// run, the modes and the numbering share.

#include "engine/WorkState.h"

#include <cctype>
#include <memory>
#include <stdexcept>

#include "common/Logs.h"
#include "engine/DispenseInternal.h"
#include "startup/DataModule.h"

namespace lis {
namespace {

// Stays process-wide: the work state is made at library load, before any start,
// and lives until the unload, across stops and starts. A plain pointer rather
// than a static object: the library's unload step frees the state after the
// library's static objects are already destroyed.
TDispenseWorkState* g_state = nullptr;

constexpr const char* kClearBegin = "开始清除分发仪器和项目临时表记录";
constexpr const char* kClearEnd = "结束清除分发仪器和项目临时表记录";

FieldDef Integer(const char* name) {
  FieldDef def;
  def.name = name;
  def.type = db::FieldType::Integer;
  return def;
}

FieldDef Text(const char* name, int size) {
  FieldDef def;
  def.name = name;
  def.type = db::FieldType::Text;
  def.size = size;
  return def;
}

void DefineItemWorkTable(DataSet& table) {
  table.AddField(Integer("DispenseTypeNo"));
  table.AddField(Text("SerialOrder", 20));
  table.AddField(Integer("ItemNo"));
  table.AddField(Text("SerialNo", 50));
  table.AddField(Text("sampleno", 50));
  FieldDef incept;
  incept.name = "InceptTime";
  incept.type = db::FieldType::DateTime;
  incept.displayFormat = "yyyy-mm-dd hh:nn:ss";
  incept.editMask = "!99/99/00 90:00:00>LL;1;_";
  table.AddField(std::move(incept));
  table.AddField(Text("SamplingGroup", 50));
  table.AddField(Text("SampleType", 100));
  table.AddField(Text("SickType", 50));
  table.AddField(Text("TestType", 50));
  table.AddField(Integer("EquipNo"));
  table.AddField(Integer("IfDispense"));
  table.AddField(Text("DispenseBatch", 50));
  table.CreateDataSet();
}

// The first fields of the candidate table; the first load replaces them by
// the columns of the candidate query.
void DefineCandidateWorkTable(DataSet& table) {
  for (const char* name : {"DispenseTypeNo", "SerialOrder", "ItemNo", "EquipNo", "DispenseOrder",
                           "DispOrder", "IfDispense"})
    table.AddField(Integer(name));
  table.CreateDataSet();
}

void ClearTable(DataSet& table) {
  if (table.Active()) {
    table.Cancel();
    table.EmptyDataSet();
  }
  table.SetFiltered(false);
  table.SetFilter("");
}

}  // namespace

void CreateDispenseWorkState() {
  auto state = std::make_unique<TDispenseWorkState>();
  DefineItemWorkTable(state->ItemWorkTable);
  DefineCandidateWorkTable(state->CandidateWorkTable);
  state->TraceMark = DateTime::Now();
  delete g_state;
  g_state = state.release();
}

void FreeDispenseWorkState() {
  delete g_state;
  g_state = nullptr;
}

bool DispenseWorkStateExists() { return g_state != nullptr; }

TDispenseWorkState& DispenseWorkState() {
  if (!g_state) throw std::logic_error("the dispense work state has not been created");
  return *g_state;
}

void ClearDispenseTemp() {
  TDispenseWorkState& st = DispenseWorkState();
  dispense_internal::RunLogLine(kClearBegin);
  ClearTable(st.ItemWorkTable);
  ClearTable(st.CandidateWorkTable);
  dispense_internal::RunLogLine(kClearEnd);
}

namespace {

// The trace line: the local time in `timeFormat`, `parts`, and with `elapsed`
// the time since the mark, which then moves to now.
void AppendTraceLine(std::initializer_list<std::string_view> parts, bool elapsed,
                     const char* timeFormat) {
  TDispenseWorkState& st = DispenseWorkState();
  const DateTime now = DateTime::Now();
  std::string line = now.Format(timeFormat);
  std::size_t size = line.size() + (elapsed ? 12 : 0);
  for (std::string_view part : parts) size += part.size();
  line.reserve(size);
  for (std::string_view part : parts) line += part;
  if (elapsed) {
    const double days = now.Days() - st.TraceMark.Days();
    line += DateTime(days > 0 ? days : 0.0).Format("hh:nn:ss.zzz");
  }
  st.DispenseTraceList.push_back(std::move(line));
  st.TraceMark = now;
}

}  // namespace

void AddDispenseTrace(std::string_view label, bool elapsed, const char* timeFormat) {
  AppendTraceLine({label}, elapsed, timeFormat);
}

void AddDispenseTrace(std::initializer_list<std::string_view> parts, bool elapsed) {
  AppendTraceLine(parts, elapsed, "hh:nn:ss.zzz");
}

namespace dispense_internal {

const char* const kTargetListSql =
    "(Select EquipNo, Cname, ShortName, ShortCode, SectionNo,EquipNo as disporder"
    " from Equipment where (EquipNo>0) and (Visible=1)"
    " union Select 0-SectionNo as EquipNo, '手工-'+Cname as Cname,"
    " ShortName, ShortCode, SectionNo,disporder+1000 as disporder from Pgroup"
    " where (SectionNo>0) and (Visible=1))";

void RunLogLine(const std::string& text) { AppendRunLog(text); }

std::string TypeNo() {
  const TdmMain* dm = dmMain();
  return dm ? dm->DispenseTypeNo : std::string("-1");
}

std::string LocalNowText() { return DateTime::Now().Format("yyyy-mm-dd hh:nn:ss.zzz"); }

std::string TimeWindowCondition(std::string_view config, const std::string& now) {
  const std::string c(config);
  return "(convert(varchar(8),isnull(a.inceptTime,'" + now + "'),108) between convert(varchar(8)," +
         c + ".UseTimeMin,108) and convert(varchar(8), " + c + ".UseTimeMax,108))";
}

std::string NameFilterConditions(std::string_view config) {
  // legend: the sample's name column in the item rows, the filter column of the configuration
  static constexpr const char* kPairs[][2] = {{"SickType", "SickTypeNo"},
                                              {"TestType", "TestTypeNo"},
                                              {"SamplingGroup", "SamplingGroupNo"},
                                              {"SampleType", "SampleTypeNo"}};
  const std::string c(config);
  std::string out;
  for (const auto& pair : kPairs) {
    if (!out.empty()) out += " and ";
    const std::string name = std::string("a.") + pair[0];
    const std::string filter = c + "." + pair[1];
    out += "(case when isnull(" + filter + ",'') = '' then 1 when isnull(" + name +
           ",'') = '' then 1 else CHARINDEX(" + name + "," + filter + ") end>0)";
  }
  return out;
}

std::string FieldText(const DataSet& dataSet, std::string_view field) {
  const Field* f = dataSet.FindField(field);
  if (!f) return {};
  const Variant v = f->Value();
  return v.IsNull() ? std::string() : v.AsText();
}

bool ParseWhole(std::string_view text, std::int64_t& out) { return TryTextToInt(text, out); }

bool IsStringLiteralList(std::string_view text) {
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  for (;;) {
    skipBlanks();
    if (i >= text.size() || text[i] != '\'') return false;
    ++i;
    for (;;) {
      if (i >= text.size()) return false;  // unterminated literal
      if (text[i] == '\'') {
        if (i + 1 < text.size() && text[i + 1] == '\'') {
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      ++i;
    }
    skipBlanks();
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    ++i;
  }
}

}  // namespace dispense_internal
}  // namespace lis

// Instrument sample numbers: the result rows of a dispensed item, the
// numbering rule language, the receive-date shift window, the day-run
// counter and the search for the highest number already used.
//
// Numbers are unique across workstations only through the database: each
// TempOrder comes once from P_GetMaxFormNo, and an insert that collides with
// a row another workstation wrote meanwhile (same CombinationField) fails and
// is numbered again, at most four attempts in all.

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <initializer_list>
#include <utility>

#include "common/uCommonFunction.h"
#include "engine/DispenseInternal.h"
#include "engine/uSampleDispenseOperate.h"
#include "startup/uGlobalVar.h"
#include "startup/udmMain.h"

namespace lis {
namespace {

using dispense_internal::FieldText;
using dispense_internal::ParseWhole;
using dispense_internal::RunLogLine;
using dispense_internal::TypeNo;

constexpr int kMaxNumberingAttempts = 4;
constexpr const char* kNumberingFailed = "样本分发失败或计算样本号错误！";
constexpr const char* kEquipmentMissing = "未找到检验仪器";
constexpr const char* kDefaultPeriod = "dy";
constexpr const char* kDefaultLow = "1";
constexpr const char* kDefaultHigh = "9223372036854775807";
constexpr const char* kNoRunningNumber = "- 9223372036854775808";
constexpr const char* kTraceStatement = "---InsertDispenseResult函数开始执行SQL语句：";
constexpr const char* kTraceStatementTime = "---上述SQL语句执行时间：";
constexpr const char* kFlagOn = "1";
constexpr const char* kLongTime = "yyyy-mm-dd hh:nn:ss.zzz";

// The date-part names the numbering may compare by: those of the database
// that both SQL Server and the embedded engine know.
constexpr std::array<std::string_view, 31> kDateParts = {
    "year", "yy",        "yyyy",    "quarter", "qq",  "q",           "month", "mm",
    "m",    "dayofyear", "dy",      "y",       "day", "dd",          "d",     "week",
    "wk",   "ww",        "weekday", "dw",      "w",   "hour",        "hh",    "minute",
    "mi",   "n",         "second",  "ss",      "s",   "millisecond", "ms"};

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsDatePart(std::string_view name) {
  return std::any_of(kDateParts.begin(), kDateParts.end(),
                     [&](std::string_view part) { return SameNoCase(part, name); });
}

// The text between the first `open` and the first `close`; empty when either
// is missing or they stand the wrong way round.
std::string Between(const std::string& rule, char open, char close) {
  const std::size_t from = rule.find(open);
  const std::size_t to = rule.find(close);
  if (from == std::string::npos || to == std::string::npos || to < from) return {};
  return rule.substr(from + 1, to - from - 1);
}

std::string Trimmed(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

// A bound that can stand in SQL as a number: digits, one leading minus allowed.
bool IsBound(const std::string& text) {
  std::size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  std::int64_t v = 0;
  return ParseWhole(text, v);
}

// Characters, not bytes, as the database's len() counts them.
std::size_t CharacterCount(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Traced(const std::string& sql) {
  AddDispenseTrace(kTraceStatement + sql, false);
  return sql;
}

std::string OrdinalNumber(const Variant& v, bool& ok) {
  ok = false;
  if (v.IsNull()) return {};
  std::int64_t n = 0;
  if (v.type() == Variant::Type::Int) {
    n = v.GetInt();
  } else {
    const std::string text = v.AsText();
    double d = 0;
    if (!ParseWhole(text, n)) {
      if (!TryTextToFloat(text, d)) return {};
      n = static_cast<std::int64_t>(d);
    }
  }
  ok = true;
  return std::to_string(n + 1);
}

// One numbering attempt as one short database transaction: reading the
// highest number, advancing the day-run counter and inserting the result row
// then happen as one step for other workstations, which wait for it instead of
// reading a number that is about to be taken. Without this, workstations that
// number for the same target at the same moment collide again and again and
// exhaust the attempts. When the caller already holds a transaction, or one
// cannot be begun, the attempt runs without one (the unique CombinationField
// and the next attempt still protect the number). Rolls back unless committed.
class AttemptTransaction {
 public:
  AttemptTransaction() {
    try {
      if (!HasSharedConnection() || SharedConnection().InTransaction()) return;
      SharedConnection().BeginTransaction();
      began_ = true;
    } catch (const std::exception& e) {
      RunLogLine(std::string("样本号计算未能开始事务：") + e.what());
    }
  }
  AttemptTransaction(const AttemptTransaction&) = delete;
  AttemptTransaction& operator=(const AttemptTransaction&) = delete;
  ~AttemptTransaction() {
    if (!began_) return;
    try {
      if (HasSharedConnection() && SharedConnection().InTransaction())
        SharedConnection().Rollback();
    } catch (const std::exception&) {
      // The connection is gone; so is its transaction.
    }
  }
  // Commits; false (after a run-log line) when the commit failed, which undoes the attempt.
  bool Commit() {
    if (!began_) return true;
    began_ = false;
    try {
      SharedConnection().Commit();
      return true;
    } catch (const std::exception& e) {
      RunLogLine(std::string("样本号计算事务提交失败：") + e.what());
      try {
        if (SharedConnection().InTransaction()) SharedConnection().Rollback();
      } catch (const std::exception&) {
        // As above.
      }
      return false;
    }
  }

 private:
  bool began_ = false;
};

// A date range, [from, to), that holds every date-time whose `period` part
// and year equal those of `day`. It goes into the search for the highest number
// beside the datepart comparisons, which alone no index can serve: it narrows
// what is read and leaves the result as it is. The week range is the widest
// one, so that it holds whatever day the database's weeks start on; periods
// without one range get the year.
std::pair<std::string, std::string> PeriodRange(const std::string& period, DateTime day) {
  auto is = [&](std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return SameNoCase(n, period); });
  };
  const DateTime::Parts p = day.Decode();
  const DateTime yearStart = *DateTime::FromParts(p.year, 1, 1);
  const DateTime yearEnd = *DateTime::FromParts(p.year + 1, 1, 1);
  DateTime from = yearStart, to = yearEnd;
  if (is({"dayofyear", "dy", "y"})) {
    from = day.DatePart();
    to = from.AddDays(1);
  } else if (is({"month", "mm", "m"})) {
    from = *DateTime::FromParts(p.year, p.month, 1);
    to = p.month == 12 ? yearEnd : *DateTime::FromParts(p.year, p.month + 1, 1);
  } else if (is({"quarter", "qq", "q"})) {
    const int first = (p.month - 1) / 3 * 3 + 1;
    from = *DateTime::FromParts(p.year, first, 1);
    to = first == 10 ? yearEnd : *DateTime::FromParts(p.year, first + 3, 1);
  } else if (is({"week", "wk", "ww"})) {
    from = std::max(yearStart, day.DatePart().AddDays(-6));
    to = std::min(yearEnd, day.DatePart().AddDays(7));
  }
  return {from.DateText(), to.DateText()};
}

// date of `day` plus `shift` days, a blank and `time`, read back.
std::optional<DateTime> ShiftedTime(DateTime day, std::int64_t shift, const std::string& time) {
  if (Trimmed(time).empty()) return std::nullopt;
  return DateTime::Parse(day.DatePart().AddDays(static_cast<double>(shift)).DateText() + " " +
                         time);
}

}  // namespace

TSampleNoRule ParseSampleNoRule(const std::string& rule, bool log) {
  TSampleNoRule r;
  r.period = kDefaultPeriod;
  r.low = kDefaultLow;
  r.high = kDefaultHigh;
  if (rule.empty()) return r;
  const std::size_t bracket = rule.find('[');
  if (bracket != std::string::npos) r.prefix = rule.substr(0, bracket);
  r.dateFormat = Between(rule, '[', ']');
  const std::string flag = Between(rule, '{', '}');
  r.dateInNumber = flag == "Y" || flag == "y";
  const std::string period = Trimmed(Between(rule, '<', '>'));
  if (!period.empty()) {
    if (IsDatePart(period)) {
      r.period = period;
    } else if (log) {
      RunLogLine("样本号规则(" + rule + ")的编号周期\"" + period + "\"不是日期部分名称，按dy编号");
    }
  }
  const std::string range = Between(rule, '(', ')');
  const std::size_t dash = range.find('-');
  const std::string low = Trimmed(range.substr(0, dash));
  const std::string high =
      dash == std::string::npos ? std::string() : Trimmed(range.substr(dash + 1));
  if (IsBound(low) && IsBound(high)) {
    r.low = low;
    r.high = high;
  } else if (log) {
    RunLogLine("样本号规则(" + rule + ")的号码范围无效，按1-" + kDefaultHigh + "编号");
  }
  return r;
}

std::string LikeLiteral(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\'') {
      out += "''";
      continue;
    }
    if (c == '%' || c == '_' || c == '[' || c == kLikeEscape[0]) out += kLikeEscape;
    out += c;
  }
  return out;
}

std::int64_t NextTempOrder() {
  DataSet counter("TempOrder");
  if (!OpenDataSet(counter, "declare @SN int exec P_GetMaxFormNo 2,@SN out select @SN TempOrder",
                   true) ||
      counter.IsEmpty())
    return 0;
  const Field* f = counter.FindField("TempOrder");
  return f ? f->Value().AsIntOr(0) : 0;
}

std::string GetSampleNoRule(const std::string& dispenseTypeNo, std::int64_t equipNo) {
  DataSet rule("SampleNoRule");
  if (!OpenDataSet(rule,
                   "select SampleNoRule from DispenseEquip where DispenseTypeNo=" + dispenseTypeNo +
                       " and EquipNo=" + std::to_string(equipNo),
                   false) ||
      rule.IsEmpty())
    return {};
  return FieldText(rule, "SampleNoRule");
}

std::optional<DateTime> ReceiveDateFor(const std::string& dispenseTypeNo, std::int64_t equipNo,
                                       DateTime t) {
  DataSet equip("DispenseEquip");
  if (!OpenDataSet(equip,
                   " Select * from DispenseEquip where DispenseTypeNo = " + dispenseTypeNo +
                       " and EquipNo=" + std::to_string(equipNo),
                   false) ||
      equip.IsEmpty())
    return t;
  auto days = [&](const char* field) { return equip.FieldByName(field).Value().AsIntOr(0); };
  const std::string timeMin = FieldText(equip, "DispenseTimeMin");
  const std::string timeMax = FieldText(equip, "DispenseTimeMax");
  const std::optional<DateTime> lo = ShiftedTime(t, days("DispenseDateMin"), timeMin);
  const std::optional<DateTime> hi = ShiftedTime(t, days("DispenseDateMax"), timeMax);
  const std::string where =
      "（分发类型" + dispenseTypeNo + "，分发仪器" + std::to_string(equipNo) + "）";
  if (!lo || !hi) {
    RunLogLine("分发时间窗口不是有效的日期时间" + where + "：DispenseTimeMin=" + timeMin +
               ";DispenseTimeMax=" + timeMax);
    return std::nullopt;
  }
  if (!(*lo < *hi) || t < *lo || t > *hi) return t;
  const std::string receiveTime = FieldText(equip, "ReceiveTimeMin");
  const std::optional<DateTime> shifted = ShiftedTime(t, days("ReceiveDateMin"), receiveTime);
  if (!shifted)
    RunLogLine("接收时间不是有效的日期时间" + where + "：ReceiveTimeMin=" + receiveTime);
  return shifted;
}

bool ComputeSampleNo(std::int64_t equipNo, const std::string& rule, const std::string& receiveDate,
                     std::int64_t& sectionNo, std::string& sampleNo) {
  sampleNo.clear();
  const TSampleNoRule r = ParseSampleNoRule(rule);
  const DateTime now = DateTime::Now();
  std::string dateText = r.dateFormat.empty() ? std::string() : now.Format(r.dateFormat);

  // Section of the target.
  if (equipNo < 1) {
    sectionNo = -equipNo;
  } else {
    DataSet equipment("equipment");
    if (!OpenDataSet(equipment, "select * from equipment where equipno=" + std::to_string(equipNo),
                     false) ||
        equipment.IsEmpty()) {
      RunLogLine(kEquipmentMissing);
      sectionNo = 0;
      return false;
    }
    sectionNo = equipment.FieldByName("sectionno").Value().AsIntOr(0);
  }
  const std::string type = TypeNo();
  const std::string section = std::to_string(sectionNo);
  const std::string target = std::to_string(equipNo);

  // The day-run counter.
  std::string counterText;
  const bool counter = dateText.find('%') != std::string::npos;
  if (counter) {
    const std::string nowText = now.Format(kLongTime);
    DataSet times("TestTimes");
    std::int64_t testTimes = 0;
    bool today = false;
    if (OpenDataSet(times,
                    "SELECT isnull(TestTimes,0) TestTimes, case when "
                    "convert(varchar(10),LastTestDate,120)=convert(varchar(10),'" +
                        nowText +
                        "',120) then 1 else 0 end TodayHave FROM DispenseEquip where "
                        "DispenseTypeNo = " +
                        type + " and EquipNo = " + target,
                    false) &&
        !times.IsEmpty()) {
      testTimes = times.FieldByName("TestTimes").Value().AsIntOr(0);
      today = times.FieldByName("TodayHave").Value().AsIntOr(0) == 1;
    }
    dateText.erase(std::remove(dateText.begin(), dateText.end(), '%'), dateText.end());
    if (today) {
      counterText = std::to_string(testTimes) + "-";
    } else {
      counterText = std::to_string(testTimes + 1) + "-";
      ExecSql("update DispenseEquip set TestTimes = isnull(TestTimes,0) + 1,LastTestDate = '" +
              nowText + "' where DispenseTypeNo = " + type + " and EquipNo = " + target);
    }
  }

  // The number prefix and the highest running number used after it.
  const std::string prefix = r.prefix + (r.dateInNumber ? dateText : std::string()) + counterText;
  const std::string d = r.period;
  const std::string l = std::to_string(CharacterCount(prefix));
  const std::string n = "case when len(sampleno)<=" + l + " then " + kNoRunningNumber +
                        " else case when ISNUMERIC(right(sampleno,len(sampleno)-" + l +
                        ")) = 1 then right(sampleno,len(sampleno)-" + l + ") else " +
                        kNoRunningNumber + " end end";
  const std::string like =
      "sampleno like '" + LikeLiteral(prefix) + "%' escape '" + kLikeEscape + "'";
  const std::string rd = QuotedSql(receiveDate);
  const std::optional<DateTime> receive = DateTime::Parse(receiveDate);
  // Plain names rather than a structured binding: the lambda below captures them.
  const auto range = PeriodRange(d, receive ? *receive : now);
  const auto& from = range.first;
  const auto& to = range.second;
  auto samePeriod = [&](const char* column) {
    return std::string("datepart(yyyy,") + column + ") =datepart(yyyy," + rd + ") and datepart(" +
           d + "," + column + ") =datepart(" + d + "," + rd + ") and " + column + ">='" + from +
           "' and " + column + "<'" + to + "'";
  };
  const std::string sql =
      "select max(" + n +
      ") as sampleno from ("
      " select sampleno from requestform where sectionno=" +
      section + " and " + like + " and " + samePeriod("receivedate") +
      " AND TestTypeNo=1"
      " union"
      " select sampleno from reportform where sectionno=" +
      section + " and " + like + " and " + samePeriod("receivedate") +
      " AND TestTypeNo=1"
      " union"
      " select sampleno from dbo.DispenseItemResult a join dbo.DispenseEquipResult b on "
      "a.TempOrder = b.TempOrder"
      " where " +
      samePeriod("DispenseTime") + " and b.EquipNo = " + target + ") as a where " + n +
      " between " + r.low + " and " + r.high;
  DataSet highest("MaxSampleNo");
  bool found = false;
  std::string next;
  if (OpenDataSet(highest, sql, false) && !highest.IsEmpty())
    next = OrdinalNumber(highest.FieldByName("sampleno").Value(), found);
  if (!found) {
    sampleNo = prefix + r.low;
  } else {
    if (CharacterCount(next) < r.low.size()) next.insert(0, r.low.size() - next.size(), '0');
    sampleNo = prefix + next;
  }
  return true;
}

bool InsertDispenseResult(const std::string& serialNo, const std::string& itemNo,
                          const std::string& equipNo) {
  TDispenseWorkState& st = DispenseWorkState();
  std::int64_t item = 0, equip = 0;
  if (!ParseWhole(itemNo, item) || !ParseWhole(equipNo, equip)) {
    RunLogLine("分发参数无效，未分发：SerialNo=" + serialNo + ";ItemNo=" + itemNo +
               ";EquipNo=" + equipNo);
    return true;
  }
  const std::string type = TypeNo();
  DataSet& items = st.ItemWorkTable;

  // 1. The item's undispensed work row.
  std::int64_t typeNo = 0;
  if (!ParseWhole(type, typeNo) ||
      !items.Locate("DispenseTypeNo;SerialNo;ItemNo;IfDispense",
                    {Variant(typeNo), Variant(serialNo), Variant(item), Variant(0)}))
    return true;
  const DataSet::Bookmark workRow = items.GetBookmark();
  const std::string batch = FieldText(items, "DispenseBatch");
  const std::string serial = QuotedSql(serialNo);
  const std::string target = std::to_string(equip);

  // 2. and 3. An existing result row of this specimen at this target.
  std::int64_t tempOrder = 0;
  std::string sampleNo;
  bool reuse = false;
  {
    std::string sql =
        "SELECT a.TempOrder,b.sampleno FROM DispenseItemResult a INNER JOIN DispenseEquipResult b "
        "ON a.TempOrder = b.TempOrder where a.SerialNo=" +
        serial + " and b.EquipNo=" + target;
    const TdmMain* dm = dmMain();
    if (dm && dm->ParaReuseInBatch == kFlagOn) sql += " and a.DispenseBatch=" + QuotedSql(batch);
    DataSet existing("ExistingResult");
    const bool opened = OpenDataSet(existing, Traced(sql), false);
    AddDispenseTrace(kTraceStatementTime, true);
    if (opened && !existing.IsEmpty()) {
      tempOrder = existing.FieldByName("TempOrder").Value().AsIntOr(0);
      sampleNo = FieldText(existing, "sampleno");
      reuse = true;
    }
  }

  // 5. The item row and the request item's flag; a failure is logged only.
  auto recordItem = [&] {
    ExecSql(
        Traced("insert into DispenseItemResult (TempOrder,SerialOrder,SerialNo,ItemNo,"
               "DispenseBatch) values(" +
               std::to_string(tempOrder) + "," + QuotedSql(sampleNo) + "," + serial + "," +
               std::to_string(item) + "," + QuotedSql(batch) +
               ")\nupdate NRequestItem set ItemDispenseFlag=1 where SerialNo=" + serial +
               " and ParItemNo=" + std::to_string(item)));
    AddDispenseTrace(kTraceStatementTime, true);
  };

  // 4. A new result row with a new number, in at most four attempts. The item row
  // belongs to the attempt's transaction: other workstations find earlier numbers
  // through it, so the number counts as taken only with both rows in place.
  if (reuse) {
    recordItem();
  } else {
    if (!DateTime::Parse(st.CurrentDispenseTime))
      st.CurrentDispenseTime = DateTime::Now().Format(kLongTime);
    const DateTime dispenseTime = *DateTime::Parse(st.CurrentDispenseTime);
    for (int attempt = 1;; ++attempt) {
      if (attempt > kMaxNumberingAttempts) {
        ShowInfoBox(kNumberingFailed, kInfoHint);
        st.RunStopped = true;
        return false;
      }
      if (attempt >= 2) RunLogLine("开始第" + std::to_string(attempt) + "次计算样本号！");
      AttemptTransaction transaction;
      const std::string rule = GetSampleNoRule(type, equip);
      AddDispenseTrace("---得到样本号规则(" + rule + ")时间：", true);
      tempOrder = NextTempOrder();
      AddDispenseTrace("---得到样本最大号(" + std::to_string(tempOrder) + ")时间：", true);
      const std::optional<DateTime> receive = ReceiveDateFor(type, equip, dispenseTime);
      if (!receive) {
        RunLogLine(std::string(kNumberingFailed) + "SerialNo=" + serialNo + ";EquipNo=" + target);
        st.RunStopped = true;
        return false;
      }
      std::int64_t sectionNo = 0;
      ComputeSampleNo(equip, rule, receive->Format("yyyy-mm-dd"), sectionNo, sampleNo);
      AddDispenseTrace("---得到样本号(" + sampleNo + ")时间：", true);
      const std::string combination = dispenseTime.Format("yyyymmdd") + ":" +
                                      std::to_string(sectionNo) + ":" + sampleNo + ":" + "1";
      const std::string sql =
          "insert into DispenseEquipResult (TempOrder,EquipNo,sampleno,SampleNoRule,DispenseTime,"
          "DispenseTypeNo,DispenseUserNo,autowritestatus,CombinationField) values(" +
          std::to_string(tempOrder) + "," + target + "," + QuotedSql(sampleNo) + "," +
          QuotedSql(rule) + "," + QuotedSql(st.CurrentDispenseTime) + "," + type + "," +
          std::to_string(GlobalVars().CurrentUser.UserNo) + ",1," + QuotedSql(combination) + ")";
      const bool inserted = ExecSql(Traced(sql));
      AddDispenseTrace(kTraceStatementTime, true);
      if (!inserted) continue;
      recordItem();
      if (transaction.Commit()) break;
    }
  }

  // 6. The work row shows where the item went.
  if (items.GotoBookmark(workRow)) {
    items.Edit();
    items.FieldByName("EquipNo").SetValue(Variant(equip));
    items.FieldByName("sampleno").SetValue(Variant(sampleNo));
    items.Post();
  }
  return true;
}

}  // namespace lis

// Instrument sample numbers: the result rows of a dispensed item, the
// numbering rule language, the receive-date shift window, the day-run
// counter and the search for the highest number already used.
//
// Numbers are unique across workstations only through the database: each
// TempOrder comes once from P_GetMaxFormNo, and an insert that collides with
// a row another workstation wrote meanwhile (same CombinationField) fails and
// is numbered again, past the number that collided, at most four attempts in
// all.

#include "engine/SampleNumbering.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "common/InfoBox.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "engine/DispenseInternal.h"
#include "engine/DispenseObserver.h"
#include "engine/WorkState.h"
#include "platform/Text.h"
#include "platform/db/Transaction.h"
#include "startup/DataModule.h"
#include "startup/SettingsState.h"

namespace lis {
namespace {

using dispense_internal::FieldText;
using dispense_internal::JoiningTransaction;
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
constexpr const char* kLongTime = "yyyy-mm-dd hh:nn:ss.zzz";
// The digits as a LIKE class lists them: a range such as 0-9 follows the
// collation's order on SQL Server and may take in other characters.
constexpr const char* kDigits = "0123456789";

// The date-part names the numbering may compare by: those of the database
// that both SQL Server and the embedded engine know.
constexpr std::array<std::string_view, 31> kDateParts = {
    "year", "yy",        "yyyy",    "quarter", "qq",  "q",           "month", "mm",
    "m",    "dayofyear", "dy",      "y",       "day", "dd",          "d",     "week",
    "wk",   "ww",        "weekday", "dw",      "w",   "hour",        "hh",    "minute",
    "mi",   "n",         "second",  "ss",      "s",   "millisecond", "ms"};

bool IsDatePart(std::string_view name) {
  return std::any_of(kDateParts.begin(), kDateParts.end(),
                     [&](std::string_view part) { return text::EqualsNoCase(part, name); });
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

std::string Traced(std::string sql) {
  AddDispenseTrace({kTraceStatement, sql}, false);
  return sql;
}

// `parts` in order, as one text sized once.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (std::string_view part : parts) text += part;
  return text;
}

// The whole number a maximum came back as (a decimal has no fraction here).
std::optional<std::int64_t> WholeValue(const Variant& v) {
  if (v.IsNull()) return std::nullopt;
  if (v.type() == Variant::Type::Int) return v.GetInt();
  const std::string text = v.AsText();
  std::int64_t n = 0;
  double d = 0;
  if (ParseWhole(text, n)) return n;
  if (!TryTextToFloat(text, d)) return std::nullopt;
  if (!(d < 9223372036854775807.0)) return std::numeric_limits<std::int64_t>::max();
  if (!(d > -9223372036854775807.0)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// A short database transaction of a numbering attempt. The attempt takes its
// counters (TempOrder, the day-run counter) in one and commits them, then
// reads the highest number and inserts the result row in a second, so that
// these happen as one step for other workstations, which wait for it instead
// of reading a number that is about to be taken. Without this, workstations
// that number for the same target at the same moment collide again and again
// and exhaust the attempts. When the caller already holds a transaction (a
// dispense run holds one over its whole automatic part, which does the same
// for all its numbers at once), or one cannot be begun, the attempt runs
// without one (the unique CombinationField and the next attempt still protect
// the number; a failed insert undoes only itself). Rolls back unless
// committed.
class AttemptTransaction {
 public:
  AttemptTransaction() { transaction_.Begin(); }
  // Commits; false (after a run-log line) when the commit failed, which undoes the attempt.
  bool Commit() { return transaction_.Commit(); }

 private:
  JoiningTransaction transaction_{"样本号计算未能开始事务：", "样本号计算事务提交失败："};
};

// A date range, [from, to), that holds every date-time whose `period` part
// and year equal those of `day`. For days of the year, months, quarters and
// years the range holds exactly those date-times (`exact`), and the search
// compares by it alone; otherwise it goes beside the datepart comparisons,
// which alone no index can serve, and only narrows what is read. The week
// range is the widest one, so that it holds whatever day the database's weeks
// start on; other periods get the year.
struct PeriodBounds {
  std::string from, to;
  bool exact = false;
};

PeriodBounds PeriodRange(const std::string& period, DateTime day) {
  auto is = [&](std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return text::EqualsNoCase(n, period); });
  };
  const DateTime::Parts p = day.Decode();
  const DateTime yearStart = *DateTime::FromParts(p.year, 1, 1);
  const DateTime yearEnd = *DateTime::FromParts(p.year + 1, 1, 1);
  DateTime from = yearStart, to = yearEnd;
  bool exact = is({"year", "yy", "yyyy"});
  if (is({"dayofyear", "dy", "y"})) {
    from = day.DatePart();
    to = from.AddDays(1);
    exact = true;
  } else if (is({"month", "mm", "m"})) {
    from = *DateTime::FromParts(p.year, p.month, 1);
    to = p.month == 12 ? yearEnd : *DateTime::FromParts(p.year, p.month + 1, 1);
    exact = true;
  } else if (is({"quarter", "qq", "q"})) {
    const int first = (p.month - 1) / 3 * 3 + 1;
    from = *DateTime::FromParts(p.year, first, 1);
    to = first == 10 ? yearEnd : *DateTime::FromParts(p.year, first + 3, 1);
    exact = true;
  } else if (is({"week", "wk", "ww"})) {
    from = std::max(yearStart, day.DatePart().AddDays(-6));
    to = std::min(yearEnd, day.DatePart().AddDays(7));
  }
  return {from.DateText(), to.DateText(), exact};
}

// date of `day` plus `shift` days, a blank and `time`, read back.
std::optional<DateTime> ShiftedTime(DateTime day, std::int64_t shift, const std::string& time) {
  if (Trimmed(time).empty()) return std::nullopt;
  return DateTime::Parse(day.DatePart().AddDays(static_cast<double>(shift)).DateText() + " " +
                         time);
}

// The search for the highest running number used after `prefix` in the
// period of the receive date: in the section's request and report forms (test
// type 1, numbers after the prefix) and in the target's earlier dispenses,
// whatever their prefix, that have at least one item row. The running number
// of a stored number is what follows its first len(prefix) characters, when
// that converts to a number, and counts only within the rule's range.
class HighestNumberSearch {
 public:
  // `dated`: the prefix carries the date text or the day-run counter (see
  // NumberPlan::dated).
  HighestNumberSearch(const TSampleNoRule& rule, const std::string& prefix, bool dated,
                      std::string section, std::string target, const std::string& receiveDate,
                      DateTime now)
      : rule_(rule),
        dated_(dated),
        section_(std::move(section)),
        target_(std::move(target)),
        length_(CharacterCount(prefix)),
        like_(LikeLiteral(prefix)),
        receiveDate_(QuotedSql(receiveDate)) {
    const std::optional<DateTime> receive = DateTime::Parse(receiveDate);
    range_ = PeriodRange(rule.period, receive ? *receive : now);
  }

  // The highest running number (nullopt when none is used), or false when
  // the statements failed.
  bool Find(std::optional<std::int64_t>& highest) const {
    if (FindPlain(highest)) return true;
    QueryRow found("MaxSampleNo");
    if (!found.Open(FullSql()) || found.IsEmpty()) return false;
    highest = WholeValue(found.Value("sampleno"));
    return true;
  }

  // The one statement that decides every case. A stored number whose running
  // number is 1 to 18 plain digits (as every number this engine makes) is read
  // with a plain substring; any other goes through the full conversion,
  // ISNUMERIC and all. The sentinel 'x' keeps LIKE from passing over trailing
  // blanks. The running number is computed once per row, the lists are joined
  // without removing duplicates (they cannot change a maximum), and the item
  // rows are asked for by EXISTS: the same maximum as the join of both result
  // tables, with a fraction of the work per row.
  std::string FullSql() const {
    return InRange(Arms([&](const std::string& c, const char*) {
                     return RunningNumber(c, length_) + " as v";
                   }) +
                   " and exists (select 1 from dbo.DispenseItemResult a where a.TempOrder = "
                   "b.TempOrder)");
  }

  // The highest running number after the prefix, within the range, that
  // result rows of any target hold in the laboratory key of the section on
  // dispense day `day` ("yyyymmdd"): the key that an insert collides on. The
  // shift window and targets of one section that share a prefix put numbers
  // there that the search by period and target does not see. nullopt when
  // none is held or the statement failed.
  std::optional<std::int64_t> HighestInKey(const std::string& day) const {
    const std::string key = day + ":" + section_ + ":";
    const std::string c = "substring(CombinationField,1,len(CombinationField)-2)";
    QueryRow held("HighestInKey");
    if (!held.Open(InRange(" select " + RunningNumber(c, CharacterCount(key) + length_) +
                           " as v from dbo.DispenseEquipResult where CombinationField like '" +
                           LikeLiteral(key) + like_ + "%:1' escape '" + kLikeEscape + "'")) ||
        held.IsEmpty())
      return std::nullopt;
    return WholeValue(held.Value("sampleno"));
  }

 private:
  // The common case, read from the indexes: every number of the period is
  // the prefix followed by exactly as many digits as the rule's low bound has
  // (numbers padded to a fixed width). The greatest of them in text order
  // then holds the greatest running number of each list, and the full search
  // is not needed. Any other case (other prefixes or widths, a maximum
  // outside the range or with trailing blanks, a dispense without item rows)
  // returns false.
  bool FindPlain(std::optional<std::int64_t>& highest) const {
    const std::size_t width = rule_.low.size();
    std::int64_t low = 0, high = 0;
    if (width < 1 || width > 18 || rule_.low[0] == '-' || !ParseWhole(rule_.low, low) ||
        !ParseWhole(rule_.high, high))
      return false;
    std::string plain;
    plain.reserve(like_.size() + width * (std::char_traits<char>::length(kDigits) + 2) + 16);
    plain += '\'';
    plain += like_;
    for (std::size_t i = 0; i < width; ++i) plain.append("[").append(kDigits).append("]");
    plain.append("' escape '").append(kLikeEscape).append("'");
    // Three rows, one per list, read without a dataset.
    QueryRow lists("HighestPlain");
    if (!lists.Open(Arms([&](const std::string& c, const char* list) {
          return Joined({list, " as List, count(*) as Total, sum(case when ", c, " like ", plain,
                         " then 1 else 0 end) as Plain, max(", c, ") as Highest"});
        })))
      return false;
    std::optional<std::int64_t> best, laboratory;
    std::string dispensed;
    for (std::size_t row = 0; row < lists.RowCount(); ++row) {
      const std::int64_t total = lists.Value("Total", row).AsIntOr(0);
      if (total == 0) continue;
      const std::string top = lists.Text("Highest", row);
      std::int64_t n = 0;
      if (lists.Value("Plain", row).AsIntOr(-1) != total || top.size() < width ||
          !ParseWhole(top.substr(top.size() - width), n) || n < low || n > high ||
          !std::isdigit(static_cast<unsigned char>(top.back())))
        return false;
      if (lists.Value("List", row).AsIntOr(0) == 3)
        dispensed = top;
      else if (!laboratory || n > *laboratory)
        laboratory = n;
      if (!best || n > *best) best = n;
    }
    if (!dispensed.empty() && (!laboratory || *best > *laboratory)) {
      // The greatest dispensed number, when no laboratory number reaches it,
      // counts only when a result row holding exactly it has an item row.
      const std::string quoted = QuotedSql(dispensed);
      const std::string withSentinel = QuotedSql(dispensed + "x");
      QueryRow check("HighestDispensed");
      if (!check.Open(Joined({"select count(*) as Found from dbo.DispenseEquipResult b where ",
                              SamePeriod("b.DispenseTime"), " and b.EquipNo = ", target_,
                              " and b.sampleno = ", quoted, " and b.sampleno+'x' = ", withSentinel,
                              " and exists (select 1 from dbo.DispenseItemResult a where "
                              "a.TempOrder = b.TempOrder)"})) ||
          check.IsEmpty() || check.Value("Found").AsIntOr(0) == 0)
        return false;
    }
    highest = best;
    return true;
  }

  // The three lists (1 request forms, 2 report forms, 3 dispenses), each
  // selecting `columns(c, list)` of its number column c; the dispense list
  // ends with its WHERE open for one more condition.
  //
  // Which index reads a laboratory list decides what the search costs as
  // the laboratory's history grows, and the conditions are written so that
  // only one can serve them. A prefix that carries the date text or the
  // counter holds only numbers of a day or so (whatever the period): the
  // list is read by number, from the index (SectionNo, TestTypeNo, SampleNo,
  // ReceiveDate), and the period is compared by date parts, which no index
  // serves. A fixed prefix ("B", "M", none) is shared by every number the
  // rule ever made: the list is read by date, from the index (SectionNo,
  // TestTypeNo, ReceiveDate, SampleNo) over the period's range, and the
  // prefix is tested on isnull(sampleno,sampleno), the same text as
  // sampleno, which no index on the number serves. The dispense list is
  // read from (EquipNo, DispenseTime, sampleno, TempOrder) in either case.
  template <typename Columns>
  std::string Arms(Columns columns) const {
    const std::string_view number = dated_ ? "sampleno" : "isnull(sampleno,sampleno)";
    const std::string period = SamePeriod("receivedate", !dated_);
    // One laboratory list and the "union all" that joins it to the next.
    auto laboratory = [&](std::string_view table, const char* list) {
      return Joined({" select ", columns("sampleno", list), " from ", table,
                     " where sectionno=", section_, " and ", number, " like '", like_,
                     "%' escape '", kLikeEscape, "' and ", period, " AND TestTypeNo=1 union all"});
    };
    return Joined({laboratory("requestform", "1"), laboratory("reportform", "2"), " select ",
                   columns("b.sampleno", "3"), " from dbo.DispenseEquipResult b where ",
                   SamePeriod("b.DispenseTime"), " and b.EquipNo = ", target_});
  }

  // The greatest running number v of `rows` within the rule's range.
  std::string InRange(const std::string& rows) const {
    return "select max(case when v between " + rule_.low + " and " + rule_.high +
           " then v end) as sampleno from (" + rows + ") as a";
  }

  // The running number of the text `c` after its first `length` characters.
  static std::string RunningNumber(const std::string& c, std::size_t length) {
    const std::string l = std::to_string(length);
    const std::string after = std::to_string(length + 1);
    const std::string longest = std::to_string(length + 18);
    const std::string tail = "substring(" + c + "," + after + ",19)";
    return "case when len(" + c + ") between " + after + " and " + longest + " and " + tail +
           "+'x' not like '%[^" + kDigits + "]%x' then cast(" + tail +
           " as bigint) else case when len(" + c + ")<=" + l + " then " + kNoRunningNumber +
           " else case when ISNUMERIC(right(" + c + ",len(" + c + ")-" + l + ")) = 1 then right(" +
           c + ",len(" + c + ")-" + l + ") else " + kNoRunningNumber + " end end end";
  }

  // The condition that `column` lies in the period; with `byRange` false, by
  // date parts alone, so that no index on `column` serves it.
  std::string SamePeriod(std::string_view column, bool byRange = true) const {
    std::string bounds =
        Joined({column, ">='", range_.from, "' and ", column, "<'", range_.to, "'"});
    if (range_.exact && byRange) return bounds;
    const std::string& d = rule_.period;
    std::string parts =
        Joined({"datepart(yyyy,", column, ") =datepart(yyyy,", receiveDate_, ") and datepart(", d,
                ",", column, ") =datepart(", d, ",", receiveDate_, ")"});
    return byRange ? Joined({parts, " and ", bounds}) : parts;
  }

  const TSampleNoRule& rule_;
  bool dated_;
  std::string section_;
  std::string target_;
  std::size_t length_;
  std::string like_;
  std::string receiveDate_;
  PeriodBounds range_;
};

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
  QueryRow counter("TempOrder");
  if (!counter.Open("declare @SN int exec P_GetMaxFormNo 2,@SN out select @SN TempOrder") ||
      counter.IsEmpty() || !counter.Has("TempOrder"))
    return 0;
  return counter.Value("TempOrder").AsIntOr(0);
}

std::string GetSampleNoRule(const std::string& dispenseTypeNo, std::int64_t equipNo) {
  QueryRow rule("SampleNoRule");
  if (!rule.Open(Joined({"select SampleNoRule from DispenseEquip where DispenseTypeNo=",
                         dispenseTypeNo, " and EquipNo=", std::to_string(equipNo)})) ||
      rule.IsEmpty())
    return {};
  return rule.Text("SampleNoRule");
}

std::optional<DateTime> ReceiveDateFor(const std::string& dispenseTypeNo, std::int64_t equipNo,
                                       DateTime t) {
  // Read as one row: the table is wide and only its windows are needed.
  QueryRow equip("DispenseEquip");
  if (!equip.Open(Joined({" Select * from DispenseEquip where DispenseTypeNo = ", dispenseTypeNo,
                          " and EquipNo=", std::to_string(equipNo)})) ||
      equip.IsEmpty())
    return t;
  auto days = [&](const char* field) { return equip.Value(field).AsIntOr(0); };
  const std::string timeMin = equip.Text("DispenseTimeMin");
  const std::string timeMax = equip.Text("DispenseTimeMax");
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
  const std::string receiveTime = equip.Text("ReceiveTimeMin");
  const std::optional<DateTime> shifted = ShiftedTime(t, days("ReceiveDateMin"), receiveTime);
  if (!shifted)
    RunLogLine("接收时间不是有效的日期时间" + where + "：ReceiveTimeMin=" + receiveTime);
  return shifted;
}

namespace {

// What a number is made of before the search for the highest one used: the
// target's section and the number prefix, with the day-run counter already
// advanced when the rule asks for it.
struct NumberPlan {
  TSampleNoRule rule;
  std::int64_t section = 0;
  std::string prefix;
  bool dated = false;  // the prefix carries the date text or the day-run counter
  DateTime now;
};

// Reads the target's section and takes the day-run counter. False (after the
// run-log line "未找到检验仪器") when the target is an instrument that
// Equipment does not know.
bool PlanNumber(std::int64_t equipNo, const std::string& ruleText, NumberPlan& plan) {
  plan.rule = ParseSampleNoRule(ruleText);
  plan.now = DateTime::Now();
  const TSampleNoRule& r = plan.rule;
  std::string dateText = r.dateFormat.empty() ? std::string() : plan.now.Format(r.dateFormat);

  // Section of the target.
  if (equipNo < 1) {
    plan.section = -equipNo;
  } else {
    // Read as one row: the table is wide and only the section is needed.
    QueryRow equipment("equipment");
    if (!equipment.Open(
            Joined({"select * from equipment where equipno=", std::to_string(equipNo)})) ||
        equipment.IsEmpty()) {
      RunLogLine(kEquipmentMissing);
      plan.section = 0;
      return false;
    }
    plan.section = equipment.Value("sectionno").AsIntOr(0);
  }
  const std::string type = TypeNo();
  const std::string target = std::to_string(equipNo);

  // The day-run counter.
  std::string counterText;
  const bool counter = dateText.find('%') != std::string::npos;
  if (counter) {
    const std::string nowText = plan.now.Format(kLongTime);
    QueryRow times("TestTimes");
    std::int64_t testTimes = 0;
    bool today = false;
    if (times.Open(Joined({"SELECT isnull(TestTimes,0) TestTimes, case when "
                           "convert(varchar(10),LastTestDate,120)=convert(varchar(10),'",
                           nowText,
                           "',120) then 1 else 0 end TodayHave FROM DispenseEquip where "
                           "DispenseTypeNo = ",
                           type, " and EquipNo = ", target})) &&
        !times.IsEmpty()) {
      testTimes = times.Value("TestTimes").AsIntOr(0);
      today = times.Value("TodayHave").AsIntOr(0) == 1;
    }
    dateText.erase(std::remove(dateText.begin(), dateText.end(), '%'), dateText.end());
    if (today) {
      counterText = std::to_string(testTimes) + "-";
    } else {
      counterText = std::to_string(testTimes + 1) + "-";
      ExecSql(
          Joined({"update DispenseEquip set TestTimes = isnull(TestTimes,0) + 1,LastTestDate = '",
                  nowText, "' where DispenseTypeNo = ", type, " and EquipNo = ", target}));
    }
  }
  plan.prefix = r.prefix + (r.dateInNumber ? dateText : std::string()) + counterText;
  plan.dated = (r.dateInNumber && !dateText.empty()) || counter;
  return true;
}

// Running numbers that an earlier attempt found taken in the laboratory key:
// the next attempt with the same prefix numbers past them.
struct TakenNumbers {
  std::string prefix;
  std::optional<std::int64_t> highest;
};

// The next number after the highest one used (and after `taken`, for the
// same prefix): `sampleNo` and its running number `running`. False, with
// `sampleNo` empty, when the rule's range has no number left.
bool NextNumber(const NumberPlan& plan, std::int64_t equipNo, const std::string& receiveDate,
                const TakenNumbers& taken, std::string& sampleNo, std::int64_t& running) {
  sampleNo.clear();
  const TSampleNoRule& r = plan.rule;
  std::int64_t low = 0, high = 0;
  ParseWhole(r.low, low);
  ParseWhole(r.high, high);
  std::optional<std::int64_t> highest;
  if (!HighestNumberSearch(r, plan.prefix, plan.dated, std::to_string(plan.section),
                           std::to_string(equipNo), receiveDate, plan.now)
           .Find(highest))
    highest.reset();
  if (taken.highest && taken.prefix == plan.prefix && (!highest || *taken.highest > *highest))
    highest = taken.highest;
  if (!highest) {
    if (low > high) return false;
    running = low;
    sampleNo = plan.prefix + r.low;
    return true;
  }
  if (*highest >= high) return false;
  running = *highest + 1;
  std::string next = std::to_string(running);
  if (CharacterCount(next) < r.low.size()) next.insert(0, r.low.size() - next.size(), '0');
  sampleNo = plan.prefix + next;
  return true;
}

// Whether a result row holds the laboratory key `combination`.
bool CombinationTaken(const std::string& combination) {
  QueryRow found("CombinationTaken");
  return found.Open(Joined(
             {"select count(*) as Found from dbo.DispenseEquipResult where CombinationField = ",
              QuotedSql(combination)})) &&
         !found.IsEmpty() && found.Value("Found").AsIntOr(0) > 0;
}

// The message for a rule whose range has no number left.
std::string RangeUsedUp(const std::string& ruleText, const TSampleNoRule& r) {
  return "样本号规则(" + ruleText + ")的号码范围" + r.low + "-" + r.high + "已用完，不能再编号！";
}

}  // namespace

bool ComputeSampleNo(std::int64_t equipNo, const std::string& rule, const std::string& receiveDate,
                     std::int64_t& sectionNo, std::string& sampleNo) {
  sampleNo.clear();
  NumberPlan plan;
  const bool planned = PlanNumber(equipNo, rule, plan);
  sectionNo = plan.section;
  if (!planned) return false;
  std::int64_t running = 0;
  if (NextNumber(plan, equipNo, receiveDate, {}, sampleNo, running)) return true;
  RunLogLine(RangeUsedUp(rule, plan.rule));
  return false;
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

  // The item's undispensed work row. The item number comes first: it tells
  // the rows apart, so most rows are passed over on one comparison (the row
  // found is the same in any order of the fields).
  std::int64_t typeNo = 0;
  if (!ParseWhole(type, typeNo) ||
      !items.Locate("ItemNo;SerialNo;DispenseTypeNo;IfDispense",
                    {Variant(item), Variant(serialNo), Variant(typeNo), Variant(0)}))
    return true;
  const DataSet::Bookmark workRow = items.GetBookmark();
  const std::string batch = FieldText(items, "DispenseBatch");
  const std::string serial = QuotedSql(serialNo);
  const std::string target = std::to_string(equip);

  // Reuse: an existing result row of this specimen at this target.
  std::int64_t tempOrder = 0;
  std::string sampleNo;
  bool reuse = false;
  {
    const TdmMain* dm = dmMain();
    const bool inBatch = dm && dm->ParaReuseInBatch == kFlagOn;
    QueryRow existing("ExistingResult");
    const bool opened = existing.Open(
        Traced(Joined({"SELECT a.TempOrder,b.sampleno FROM DispenseItemResult a INNER JOIN "
                       "DispenseEquipResult b ON a.TempOrder = b.TempOrder where a.SerialNo=",
                       serial, " and b.EquipNo=", target, inBatch ? " and a.DispenseBatch=" : "",
                       inBatch ? QuotedSql(batch) : std::string()})));
    AddDispenseTrace(kTraceStatementTime, true);
    if (opened && !existing.IsEmpty()) {
      tempOrder = existing.Value("TempOrder").AsIntOr(0);
      sampleNo = existing.Text("sampleno");
      reuse = true;
    }
  }

  // Record the item: its DispenseItemResult row and the request item's flag;
  // a failure is logged only.
  auto recordItem = [&] {
    const std::string itemText = std::to_string(item);
    ExecSql(Traced(Joined(
        {"insert into DispenseItemResult (TempOrder,SerialOrder,SerialNo,ItemNo,"
         "DispenseBatch) values(",
         std::to_string(tempOrder), ",", QuotedSql(sampleNo), ",", serial, ",", itemText, ",",
         QuotedSql(batch), ")\nupdate NRequestItem set ItemDispenseFlag=1 where SerialNo=", serial,
         " and ParItemNo=", itemText})));
    AddDispenseTrace(kTraceStatementTime, true);
  };
  auto stop = [&](const std::string& message) {
    // The rows written before stay: they are committed before the message waits.
    dispense_internal::CommitRunTransaction();
    ShowInfoBox(message, kInfoHint);
    st.RunStopped = true;
    return false;
  };

  // Reuse that result row, or make a new one with a new number in at most
  // four attempts.
  std::string usedRule;
  int attempts = 0;
  if (reuse) {
    recordItem();
  } else {
    if (!DateTime::Parse(st.CurrentDispenseTime))
      st.CurrentDispenseTime = DateTime::Now().Format(kLongTime);
    const DateTime dispenseTime = *DateTime::Parse(st.CurrentDispenseTime);
    const std::string dispenseDay = dispenseTime.Format("yyyymmdd");
    TakenNumbers taken;
    for (int attempt = 1;; ++attempt) {
      if (attempt > kMaxNumberingAttempts) return stop(kNumberingFailed);
      attempts = attempt;
      if (attempt >= 2) RunLogLine("开始第" + std::to_string(attempt) + "次计算样本号！");
      // The attempt's counters, TempOrder and the day-run counter, are taken
      // and committed before its numbering: a failed attempt must not hand
      // the same TempOrder to the next one, nor undo the day's counter. These
      // few statements could as well be taken once for a whole run.
      std::string rule;
      std::optional<DateTime> receive;
      NumberPlan plan;
      bool planned = false;
      {
        AttemptTransaction counters;
        rule = GetSampleNoRule(type, equip);
        AddDispenseTrace({"---得到样本号规则(", rule, ")时间："}, true);
        tempOrder = NextTempOrder();
        AddDispenseTrace({"---得到样本最大号(", std::to_string(tempOrder), ")时间："}, true);
        receive = ReceiveDateFor(type, equip, dispenseTime);
        if (receive) planned = PlanNumber(equip, rule, plan);
        counters.Commit();
      }
      if (!receive) {
        RunLogLine(std::string(kNumberingFailed) + "SerialNo=" + serialNo + ";EquipNo=" + target);
        st.RunStopped = true;
        return false;
      }
      // A target without its instrument has no section to number in: no
      // result row with an empty number.
      if (!planned) {
        RunLogLine(std::string(kNumberingFailed) + kEquipmentMissing + "：SerialNo=" + serialNo +
                   ";EquipNo=" + target);
        return stop(kNumberingFailed);
      }

      // The numbering itself, one short transaction: reading the highest
      // number and inserting the result row and the item row happen as one
      // step for other workstations; the item row belongs to it because
      // other workstations find earlier numbers through it.
      AttemptTransaction transaction;
      std::int64_t running = 0;
      const bool numbered =
          NextNumber(plan, equip, receive->Format("yyyy-mm-dd"), taken, sampleNo, running);
      AddDispenseTrace({"---得到样本号(", sampleNo, ")时间："}, true);
      if (!numbered) {
        const std::string message = RangeUsedUp(rule, plan.rule);
        RunLogLine(message + "SerialNo=" + serialNo + ";EquipNo=" + target);
        return stop(message);
      }
      const std::string combination =
          Joined({dispenseDay, ":", std::to_string(plan.section), ":", sampleNo, ":1"});
      const bool inserted = ExecSql(Traced(Joined(
          {"insert into DispenseEquipResult (TempOrder,EquipNo,sampleno,SampleNoRule,DispenseTime,"
           "DispenseTypeNo,DispenseUserNo,autowritestatus,CombinationField) values(",
           std::to_string(tempOrder), ",", target, ",", QuotedSql(sampleNo), ",", QuotedSql(rule),
           ",", QuotedSql(st.CurrentDispenseTime), ",", type, ",",
           std::to_string(GlobalVars().CurrentUser.UserNo), ",1,", QuotedSql(combination), ")"})));
      AddDispenseTrace(kTraceStatementTime, true);
      if (!inserted) {
        // When the number's laboratory key is taken, the next attempt numbers
        // past it and past whatever else that key holds after the prefix.
        std::optional<std::int64_t> held =
            HighestNumberSearch(plan.rule, plan.prefix, plan.dated, std::to_string(plan.section),
                                target, receive->Format("yyyy-mm-dd"), plan.now)
                .HighestInKey(dispenseDay);
        if ((!held || *held < running) && CombinationTaken(combination)) held = running;
        if (held) {
          if (taken.prefix != plan.prefix) taken = {plan.prefix, std::nullopt};
          if (!taken.highest || *held > *taken.highest) taken.highest = held;
        }
        continue;
      }
      recordItem();
      if (transaction.Commit()) {
        usedRule = rule;
        break;
      }
    }
  }
  if (DispenseObserver* observer = CurrentDispenseObserver())
    observer->ItemNumbered(serialNo, itemNo, equipNo, tempOrder, sampleNo, usedRule, reuse,
                           attempts);

  // The work row shows where the item went.
  if (items.GotoBookmark(workRow)) {
    items.Edit();
    items.FieldByName("EquipNo").SetValue(Variant(equip));
    items.FieldByName("sampleno").SetValue(Variant(sampleNo));
    items.Post();
  }
  return true;
}

}  // namespace lis

// Reference-range correction of a sample's RequestItem rows.

#include <cmath>

#include "common/TextUtils.h"
#include "dataobj/LabSqlTemplates.h"
#include "dataobj/LabTables.h"
#include "dataobj/LabWriteLog.h"

namespace lis {

namespace {

constexpr const char* kCorrectFailed = "修正申请单检验条目的参考范围时发生错误：";
// Missing limits: a null lower limit never flags low, a null upper never high.
constexpr double kMissingLow = -999999999;
// Scaled by 10000 this is 9,999,999,990,000, which fits easily in 64 bits.
constexpr double kMissingHigh = 999999999;
constexpr double kFixedPointScale = 10000;  // four decimals
// The columns that identify one row when Post writes it back; the sample key alone would cover all
// items of the sample.
constexpr const char* kRequestItemKey = "ReceiveDate;SectionNo;TestTypeNo;SampleNo;ItemNo";

// Integers make comparison with a limit exact: 5.6 becomes 56000 on both sides, whatever its
// binary rounding, so a result equal to its limit counts as within.
std::int64_t FixedPoint(double value) { return std::llround(value * kFixedPointScale); }

std::int64_t Limit(const Field& field, double missing) {
  return FixedPoint(field.IsNull() ? missing : field.AsFloat());
}

// Makes null and empty text equal, which the test for unchanged rows in Correct needs because
// SetTextOrNull stores empty text as null.
std::string TextOf(const Field& field) { return field.IsNull() ? std::string() : field.AsString(); }

// Sets `field` to `text`, or to null when `text` holds only blanks.
void SetTextOrNull(Field& field, const std::string& text) {
  if (sqllib::Trim(text).empty())
    field.SetNull();
  else
    field.SetValue(Variant(text));
}

// Walks the sample's items and sets flag and range text of each from its matching range row. The
// ranges are read once into a local copy, which FindItemRange then filters anew for each item.
void Correct(const DataSet& form, DataSet& items, db::Connection& connection) {
  DataSet query;
  query.Open(connection, ExpandSqlMacros(lab_sql::kItemRanges, nullptr));
  DataSet ranges;
  CopyDataSet(ranges, query);
  query.Close();

  Field& itemNo = items.FieldByName("ItemNo");
  Field& reportValue = items.FieldByName("ReportValue");
  Field& reportDesc = items.FieldByName("ReportDesc");
  Field& resultStatus = items.FieldByName("ResultStatus");
  Field& refRange = items.FieldByName("RefRange");
  for (items.First(); !items.Eof(); items.Next()) {
    // Both start empty, so an item without a matching range loses the status and range text it
    // had.
    std::string flag, range;
    if (FindItemRange(static_cast<int>(itemNo.AsInteger()), form, ranges)) {
      const std::int64_t low = Limit(ranges.FieldByName("LowValue"), kMissingLow);
      const std::int64_t high = Limit(ranges.FieldByName("HighValue"), kMissingHigh);
      range = TextOf(ranges.FieldByName("RefRange"));
      const std::int64_t value = reportValue.IsNull()
                                     ? FixedPoint(ExtractNumber(TextOf(reportDesc)))
                                     : FixedPoint(reportValue.AsFloat());
      // Without a number there is no flag, but the range text is still written. A description such
      // as "<0.5" counts as 0.5.
      if (value != FixedPoint(kNoValue)) {
        flag = RangeFlag(value, low, high);
        const std::string abnormal =
            AbnormalFlag(value, Limit(ranges.FieldByName("AbLow"), kMissingLow),
                         Limit(ranges.FieldByName("AbHigh"), kMissingHigh));
        // The abnormal flag replaces the plain one. With LowValue 3.5 and AbLow 2.5, a result of
        // 3.0 stays L and 2.0 becomes LL.
        if (!abnormal.empty()) flag = abnormal;
      }
    }
    // Rows that already hold the right values are skipped, so they cause no write.
    if (TextOf(resultStatus) == flag && TextOf(refRange) == range) continue;
    items.Edit();
    SetTextOrNull(resultStatus, flag);
    SetTextOrNull(refRange, range);
    items.Post();
  }
}

}  // namespace

void TRequestItem::CorrectRefRanges(const std::string& receiveDate, const std::string& sampleNo,
                                    int sectionNo, int testTypeNo) {
  try {
    const auto names = FieldNames().ColumnNames();
    TSqlParam key;
    key.SetValue(names.at(0), DateLiteral(Variant(receiveDate)));
    key.SetValue(names.at(1), std::to_string(sectionNo));
    key.SetValue(names.at(2), std::to_string(testTypeNo));
    const std::string quoted = QuotedSql(sampleNo);
    key.SetValue(names.at(3), quoted.substr(1, quoted.size() - 2));
    DataSet form, items;
    form.Open(Connection(), ExpandSqlMacros(lab_sql::kRequestFormOfSample, &key));
    items.Open(Connection(), ExpandSqlMacros(lab_sql::kRequestItemsOfSample, &key));
    // Tells the data set which table and key columns Post uses; needed before Correct edits the
    // first row.
    items.SetUpdateTable(TableName(), kRequestItemKey);
    if (!form.IsEmpty() && !items.IsEmpty()) Correct(form, items, Connection());
  } catch (const std::exception& e) {
    NoteError(e.what());
    WriteLisLog(kCorrectFailed + std::string(e.what()));
    // Unlike the other operations this one throws, because it has no return value to mark the
    // failure. CorrectItemRanges in the save flow turns the exception into false.
    throw std::runtime_error(e.what());
  }
}

// For item 12, gender 2 and age 30 the filter asks for ItemNo 12, gender 2 or null, LowAge at most
// 30 or null, and HighAge at least 30 or null. If several rows fit, the first in the copy's order
// is taken.
bool FindItemRange(int itemNo, const DataSet& form, DataSet& ranges) {
  const Field& sampleType = form.FieldByName("SampleTypeNo");
  const Field& gender = form.FieldByName("GenderNo");
  const Field& ageUnit = form.FieldByName("AgeUnitNo");
  const Field& age = form.FieldByName("Age");
  const std::string item = std::to_string(itemNo);

  std::string filter = "(ItemNo=" + item;
  if (sampleType.IsNull())
    filter += ") and (SampleTypeNo = NULL)";
  else
    filter += ") and ((SampleTypeNo=" + sampleType.AsString() + ")or(SampleTypeNo = NULL))";
  if (gender.IsNull())
    filter += " and GenderNo = NULL";
  else
    filter += " and ((GenderNo=" + gender.AsString() + ")or(GenderNo = NULL))";
  // A missing or non-positive unit adds no condition, so the -1 that CalcAge leaves for an unknown
  // unit does not exclude any range.
  if (!ageUnit.IsNull() && ageUnit.AsFloat() > 0)
    filter += " and ((AgeUnitNo=" + ageUnit.AsString() + ")or(AgeUnitNo = NULL))";
  if (age.IsNull()) {
    filter += " and ((LowAge = NULL)and(HighAge = NULL))";
  } else {
    filter += " and ((LowAge<=" + age.AsString() + ")or(LowAge = Null))";
    filter += " and ((HighAge = Null)or(HighAge>=" + age.AsString() + "))";
  }

  // The filter of the previous item may still be on.
  ranges.SetFiltered(false);
  ranges.SetFilter(filter);
  ranges.SetFiltered(true);
  if (!ranges.IsEmpty()) {
    ranges.First();
    return true;
  }
  // Second try without the sample's conditions: just the item's default rows.
  ranges.SetFilter("ItemNo=" + item + " and IsDefault=1");
  ranges.SetFiltered(true);
  if (!ranges.IsEmpty()) {
    ranges.First();
    return true;
  }
  // The ranges are filtered to nothing here, so the caller must not read their fields.
  return false;
}

double ExtractNumber(const std::string& text) {
  if (text.empty()) return kNoValue;
  std::string collected;
  bool interrupted = false;
  bool point = false;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (digit || c == '.') {
      if (interrupted) return kNoValue;
      if (c == '.') {
        if (point) return kNoValue;
        point = true;
      }
      collected += c;
    } else if (!collected.empty()) {
      // Text after the number is allowed, but digits after that text are not: "5.2 mg" gives 5.2,
      // while "1-2" gives kNoValue because it is not clear which number counts.
      interrupted = true;
    }
  }
  if (collected.empty()) return kNoValue;
  if (text.front() == '-') collected.insert(collected.begin(), '-');
  double value = 0;
  if (!TryTextToFloat(collected, value)) return kNoValue;
  // For example 0.12346 becomes 1234.6, rounds to 1235 and returns 0.1235.
  return std::round(value * kFixedPointScale) / kFixedPointScale;
}

std::string RangeFlag(std::int64_t value, std::int64_t low, std::int64_t high) {
  if (value < low) return "L";
  if (value > high) return "H";
  return {};
}

std::string AbnormalFlag(std::int64_t value, std::int64_t low, std::int64_t high) {
  if (value < low) return "LL";
  if (value > high) return "HH";
  return {};
}

}  // namespace lis

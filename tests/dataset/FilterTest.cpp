// The record filter language: one table of texts with the rows they let
// through, one table of texts that must be refused with their positions, and
// the dataset's handling of filters that are refused or cannot be bound yet.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DumpDataSet.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Filter.h"

namespace lis {
namespace {

using db::FieldType;

DateTime At(int y, int m, int d, int hh = 0, int nn = 0, int ss = 0) {
  return *DateTime::FromParts(y, m, d, hh, nn, ss);
}

// Five rows shaped like the reference-range copy and the work tables.
void MakeFixture(DataSet& ds) {
  const std::vector<std::pair<const char*, FieldType>> fields = {
      {"Id", FieldType::Integer},           {"ItemNo", FieldType::Integer},
      {"SampleTypeNo", FieldType::Integer}, {"LowAge", FieldType::Float},
      {"HighAge", FieldType::Float},        {"ShortCode", FieldType::Text},
      {"SerialNo", FieldType::Text},        {"DispOrder", FieldType::Integer},
      {"EquipNo", FieldType::Integer},      {"DispenseTypeNo", FieldType::Integer},
      {"IfDispense", FieldType::Integer},   {"Name", FieldType::Text},
      {"When", FieldType::DateTime},        {"AgeText", FieldType::Text}};
  for (const auto& [name, type] : fields) ds.AddField({.name = name, .type = type});
  ds.CreateDataSet();
  const Variant null;
  ds.AppendRecord(
      {1, 5, 1, 0.0, 18.0, "XA", "10'01", null, 3, 2, 0, "血常规", At(2024, 3, 5, 10), "30"});
  ds.AppendRecord({2, 5, null, null, null, "x", "1002", 1, 3, 2, 1, "尿常规", At(2024, 3, 6), "9"});
  ds.AppendRecord({3, 7, 2, 30.0, 60.0, "AB  ", "1003", 2, null, 2, 0, null, null, "abc"});
  ds.AppendRecord(
      {4, 7, 1, 31.0, null, "X_1", "0808", 3, 4, 2, 0, "肝功能", At(2024, 3, 5, 23, 59, 59), ""});
  ds.AppendRecord({5, 7, null, null, 80.0, null, "a0808b", 1, -3, 3, 0, "血脂", null, "100"});
}

std::string PassingIds(DataSet& ds) {
  std::string ids;
  for (ds.First(); !ds.Eof(); ds.Next()) ids += ds.FieldByName("Id").AsString();
  return ids;
}

// Legend: filter text | ids of the rows it lets through, in order.
struct PassCase {
  const char* filter;
  const char* ids;
};

const PassCase kPassCases[] = {
    {"", "12345"},
    {"   ", "12345"},
    {"IfDispense=0", "1345"},
    {"DispOrder <> null and EquipNo <> null and DispenseTypeNo=2 and ItemNo = 7", "4"},
    {"(ItemNo=5) and ((SampleTypeNo=1)or(SampleTypeNo = NULL)) and ((LowAge<=30)or (LowAge = "
     "Null))",
     "12"},
    {"(ItemNo=7) and ((SampleTypeNo=1)or(SampleTypeNo = NULL)) and ((LowAge<=30)or(LowAge = Null))"
     " and ((HighAge = Null)or(HighAge>=30))",
     "5"},
    // like: % and _ with letter case ignored; * is an ordinary character.
    {"ShortCode like 'X%'", "124"},
    {"ShortCode like 'x_'", "1"},
    {"ShortCode like 'X*'", ""},
    {"ShortCode like 'ab'", "3"},
    {"ShortCode not like 'X%'", "3"},
    {"SerialNo like '%0808%'", "45"},
    {"Name like '血%'", "15"},
    {"Name like '_常规'", "12"},
    // Texts ignore letter case and trailing blanks; quotes are doubled.
    {"ShortCode = 'ab'", "3"},
    {"SerialNo='10''01'", "1"},
    {"Name = '血常规'", "1"},
    // Null tests: = null and <> null; other comparisons with null are false.
    {"ShortCode = null", "5"},
    {"ShortCode <> NULL", "1234"},
    {"NULL = ShortCode", "5"},
    {"DispOrder > NULL", ""},
    {"not DispOrder = 1", "134"},
    {"not (IfDispense = 0)", "2"},
    // Numbers against texts compare numerically when the text is a number;
    // other texts are neither equal nor ordered.
    {"SerialNo = 808", "4"},
    {"AgeText < 50", "12"},
    {"AgeText <> 50", "12345"},
    {"IfDispense = '0'", "1345"},
    {"LowAge = 30.0", "3"},
    {"LowAge = 3e1", "3"},
    {"EquipNo=-3", "5"},
    // Date-times against date texts.
    {"When >= '2024-03-05' and When < '2024-03-06'", "14"},
    {"When = '2024-03-06'", "2"},
    // Field against field (a null on either side is false).
    {"LowAge < HighAge", "13"},
    // Precedence, keyword and name case, spacing, brackets.
    {"DispOrder = 1 or DispOrder = 3 and ItemNo = 5", "25"},
    {"itemno=5 AND ifdispense=1", "2"},
    {"  ( ( ItemNo = 5 ) )  ", "12"},
    {"[ItemNo] = 7 and DispenseTypeNo = 3", "5"},
    // Whole numbers and nulls joined by "and", on fields of every kind.
    {"LowAge = 30 and ItemNo = 7", "3"},
    {"LowAge <> null and ItemNo >= 7 and EquipNo <> null", "4"},
    {"AgeText = 30 and DispOrder = null", "1"},
    {"When <> null and SampleTypeNo < 2 and SampleTypeNo > 0", "14"},
    {"ItemNo = 7 and Name = null", "3"},
};

TEST(FilterLanguage, LetsThroughTheExpectedRows) {
  DataSet ds("fixture");
  MakeFixture(ds);
  ds.SetFiltered(true);
  for (const PassCase& c : kPassCases) {
    SCOPED_TRACE(c.filter);
    ds.SetFilter(c.filter);
    EXPECT_EQ(PassingIds(ds), c.ids);
  }
}

// Legend: filter text | 1-based character position | words of the reason.
struct ErrorCase {
  std::string filter;
  int position;
  const char* reason;
};

const ErrorCase kErrorCases[] = {
    {"ItemNo =", 9, "a field name or a value is expected, found end of the filter"},
    {"ItemNo = 5 and", 15, "a field name or a value is expected"},
    {"ItemNo = 5 and not", 19, "a field name or a value is expected"},
    {"ItemNo == 5", 9, "a field name or a value is expected, found '='"},
    {"ItemNo 5", 8, "a comparison operator is expected, found '5'"},
    {"ItemNo = 5 or Missing = 1", 15, "unknown field 'Missing'"},
    {"Name = '血' and 名称 = 1", 16, "unknown field '名称'"},
    {"ShortCode like X", 16, "'like' needs a text pattern"},
    {"ShortCode not = 'a'", 15, "'like' expected after 'not'"},
    {"SerialNo = '10", 12, "unterminated text"},
    {"(ItemNo = 5", 12, "')' expected for the '(' at position 1"},
    {"ItemNo = 5)", 11, "unexpected ')'"},
    {"ItemNo = 5 # 1", 12, "unexpected character '#'"},
    {"ItemNo = 1.2.3", 13, "unexpected '.3'"},
    {"[ItemNo = 5", 1, "unterminated field name in brackets"},
    {"ItemNo = DispOrder + 1", 20, "unexpected character '+'"},
    {std::string(101, '(') + "ItemNo=5" + std::string(101, ')'), 101, "nested too deeply"},
};

TEST(FilterLanguage, RefusesBadTextsWithThePosition) {
  DataSet ds("fixture");
  MakeFixture(ds);
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.filter);
    try {
      ds.SetFilter(c.filter);
      ADD_FAILURE() << "accepted";
    } catch (const FilterError& e) {
      EXPECT_EQ(e.text(), c.filter);
      EXPECT_EQ(e.position(), c.position);
      EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
      EXPECT_NE(std::string(e.what()).find("at position " + std::to_string(c.position)),
                std::string::npos);
    }
  }
}

TEST(FilterLanguage, ARefusedFilterLeavesThePreviousOneInForce) {
  DataSet ds("fixture");
  MakeFixture(ds);
  ds.SetFilter("IfDispense=0");
  ds.SetFiltered(true);
  ds.Last();
  EXPECT_THROW(ds.SetFilter("IfDispense="), FilterError);
  EXPECT_THROW(ds.SetFilter("NoSuchField=0"), FilterError);
  EXPECT_EQ(ds.Filter(), "IfDispense=0");
  EXPECT_EQ(testing::Dump(ds, "Id;IfDispense"),
            "[browse 4 rows, at 4]\n"
            "  1 | 0\n"
            "  3 | 0\n"
            "  4 | 0\n"
            "> 5 | 0\n");
}

TEST(FilterLanguage, NamesAreCheckedWhenFieldsArrive) {
  db::ResultSet result;
  result.columns = {testing::Column("Code", FieldType::Text),
                    testing::Column("Flag", FieldType::Integer)};
  result.rows = {{"A", 1}, {"B", 0}};

  // Before any field exists only the syntax is checked.
  DataSet ds("late");
  EXPECT_THROW(ds.SetFilter("Flag ="), FilterError);
  ds.SetFilter("Flag = 1");
  ds.SetFiltered(true);
  ds.LoadFrom(result);
  EXPECT_EQ(testing::Dump(ds), "[browse 1 rows, at 1]\n> 'A' | 1\n");

  // A filter in force that the new data cannot satisfy refuses the load.
  ds.Close();
  ds.SetFilter("Missing = 1");
  EXPECT_THROW(ds.LoadFrom(result), FilterError);
  EXPECT_FALSE(ds.Active());

  // Not in force, it waits, and switching it on is refused.
  ds.SetFiltered(false);
  ds.LoadFrom(result);
  EXPECT_THROW(ds.SetFiltered(true), FilterError);
  EXPECT_FALSE(ds.Filtered());
  EXPECT_EQ(ds.RecordCount(), 2);
}

TEST(FilterLanguage, FilteredRowsFollowEditsAndKeepTheOrder) {
  DataSet ds("fixture");
  MakeFixture(ds);
  ds.SetIndexFieldNames("SerialNo");
  ds.SetFilter("IfDispense=0");
  ds.SetFiltered(true);
  // Dispensing the current row takes it out of the list; the cursor goes to
  // the row that followed it.
  ASSERT_TRUE(ds.Locate("Id", {1}));
  ds.Edit();
  ds.FieldByName("IfDispense").SetValue(1);
  ds.Post();
  EXPECT_EQ(testing::Dump(ds, "Id;SerialNo"),
            "[browse 3 rows, at 2]\n"
            "  4 | '0808'\n"
            "> 3 | '1003'\n"
            "  5 | 'a0808b'\n");
  // An edit that keeps the row visible keeps the cursor on it.
  ds.Edit();
  ds.FieldByName("SerialNo").SetValue("0000");
  ds.Post();
  EXPECT_EQ(testing::Dump(ds, "Id;SerialNo"),
            "[browse 3 rows, at 1]\n"
            "> 3 | '0000'\n"
            "  4 | '0808'\n"
            "  5 | 'a0808b'\n");
}

TEST(LikeMatch, WildcardsAndCharacters) {
  using dataset_internal::LikeMatch;
  EXPECT_TRUE(LikeMatch("abc", "a%"));
  EXPECT_TRUE(LikeMatch("abc", "%c"));
  EXPECT_TRUE(LikeMatch("abc", "%b%"));
  EXPECT_TRUE(LikeMatch("abc", "a_c"));
  EXPECT_FALSE(LikeMatch("abc", "a_"));
  EXPECT_TRUE(LikeMatch("", "%"));
  EXPECT_FALSE(LikeMatch("", "_"));
  EXPECT_TRUE(LikeMatch("aXbXc", "%x%x%"));
  EXPECT_FALSE(LikeMatch("aXb", "%x%x%"));
  EXPECT_TRUE(LikeMatch("检验科", "检_科"));
  EXPECT_FALSE(LikeMatch("检验科", "检_"));
  EXPECT_TRUE(LikeMatch("50%", "50%"));
}

}  // namespace
}  // namespace lis

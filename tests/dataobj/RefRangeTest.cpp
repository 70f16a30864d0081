// Reference-range correction over a table of range rows, samples and item
// values; the number found in a text result.

#include <gtest/gtest.h>

#include "dataobj/LabTables.h"
#include "tests/dataobj/LabFixture.h"

namespace lis {
namespace {

using testing::FaultyConnection;

TEST(ExtractNumber, TextResults) {
  // legend: text, number
  const std::pair<const char*, double> cases[] = {
      {"12.5", 12.5},     {">10", 10},         {"<0.5mmol", 0.5},  {"-3", -3},
      {"约-3", 3},        {"1.2.3", kNoValue}, {"12a3", kNoValue}, {"12 a", 12},
      {"阴性", kNoValue}, {"", kNoValue},      {".", kNoValue},    {"3.14159", 3.1416},
      {"abc 7", 7},       {"1 2", kNoValue},
  };
  for (const auto& [text, number] : cases) EXPECT_DOUBLE_EQ(ExtractNumber(text), number) << text;
}

class RefRanges : public testing::LabFixture {
 protected:
  void SetUp() override {
    LabFixture::SetUp();
    RegisterConnection(&Db(), kLisConnectionName, kDBTypeSqlServer);
    // Columns: item, range, sample type, gender, age unit, ages, default, normal limits,
    // critical limits, text.
    Exec("delete from ItemRange");
    Exec(
        "insert into ItemRange (ItemNo, RangeNo, SampleTypeNo, GenderNo, AgeUnitNo, LowAge, "
        "HighAge, IsDefault, LowValue, HighValue, AbLow, AbHigh, RefRange) values "
        "(1, 1, 1, 1, NULL, NULL, NULL, 0, 10, 20, 5, 30, '10-20男'),"
        "(1, 2, 1, NULL, NULL, NULL, NULL, 0, 11, 21, 5, 30, '11-21'),"
        "(1, 3, NULL, NULL, NULL, NULL, NULL, 1, 0, 100, NULL, NULL, '0-100'),"
        "(2, 1, NULL, NULL, 1, 0, 12, 0, 1, 2, NULL, NULL, 'child'),"
        "(2, 2, NULL, NULL, 1, 13, NULL, 0, 3, 4, NULL, NULL, 'adult'),"
        "(2, 3, NULL, NULL, 2, 0, 11, 0, 5, 6, NULL, NULL, 'infant'),"
        "(3, 1, 2, NULL, NULL, NULL, NULL, 1, NULL, 5, NULL, NULL, '<5'),"
        "(5, 1, NULL, NULL, NULL, NULL, NULL, 0, 1, 2, NULL, NULL, '1-2')");
  }

  // One sample with one item; returns the item's "ResultStatus|RefRange" after the correction.
  std::string Correct(const char* form, int item, const char* value, const char* desc,
                      const char* before = "NULL, NULL") {
    Exec("delete from RequestForm");
    Exec("delete from RequestItem");
    Exec(std::string("insert into RequestForm (ReceiveDate, SectionNo, TestTypeNo, SampleNo, "
                     "SampleTypeNo, GenderNo, AgeUnitNo, Age) values ('2024-03-05', 1, 1, 'R1', ") +
         form + ")");
    Exec(
        "insert into RequestItem (ReceiveDate, SectionNo, TestTypeNo, SampleNo, ItemNo, "
        "ReportValue, ReportDesc, ResultStatus, RefRange) values ('2024-03-05', 1, 1, 'R1', " +
        std::to_string(item) + ", " + value + ", " + desc + ", " + before + ")");
    TRequestItem items("lis");
    items.CorrectRefRanges("2024-03-05", "R1", 1, 1);
    return One("select ResultStatus, RefRange from RequestItem");
  }
};

TEST_F(RefRanges, RangeChoiceAndFlags) {
  // legend: sample type, gender, age unit, age; item; ReportValue; ReportDesc; flag|range
  struct Case {
    const char* form;
    int item;
    const char* value;
    const char* desc;
    const char* expected;
  } cases[] = {
      // sample type and gender; the first matching row wins, not the most specific
      {"1, 1, NULL, NULL", 1, "15", "NULL", "NULL|10-20男"},
      {"1, 2, NULL, NULL", 1, "10", "NULL", "L|11-21"},
      {"1, NULL, NULL, NULL", 1, "10", "NULL", "L|11-21"},  // null gender: only ranges without one
      {"NULL, 1, NULL, NULL", 1, "10", "NULL", "NULL|0-100"},  // null sample type likewise
      {"3, 1, NULL, NULL", 1, "150", "NULL", "H|0-100"},       // default range
      // limits are inclusive; the abnormal flag overrides the normal one
      {"1, 1, NULL, NULL", 1, "20", "NULL", "NULL|10-20男"},
      {"1, 1, NULL, NULL", 1, "21", "NULL", "H|10-20男"},
      {"1, 1, NULL, NULL", 1, "5", "NULL", "L|10-20男"},
      {"1, 1, NULL, NULL", 1, "4.9999", "NULL", "LL|10-20男"},
      {"1, 1, NULL, NULL", 1, "30.0001", "NULL", "HH|10-20男"},
      // the text result when there is no number; NoValue gives no flag but the range
      {"1, 1, NULL, NULL", 1, "NULL", "'>25'", "H|10-20男"},
      {"1, 1, NULL, NULL", 1, "NULL", "'阴性'", "NULL|10-20男"},
      {"1, 1, NULL, NULL", 1, "-9999", "NULL", "NULL|10-20男"},
      {"1, 1, NULL, NULL", 1, "NULL", "NULL", "NULL|10-20男"},
      // age unit and age, both ends inclusive
      {"1, 1, 1, 12", 2, "3", "NULL", "H|child"},
      {"1, 1, 1, 13", 2, "3", "NULL", "NULL|adult"},
      {"1, 1, 2, 6", 2, "5", "NULL", "NULL|infant"},
      {"1, 1, 0, 40", 2, "9", "NULL", "H|adult"},      // unit 0: the unit is not checked
      {"1, 1, 1, NULL", 2, "1", "NULL", "NULL|NULL"},  // no age: only ranges without ages
      {"1, 1, NULL, NULL", 5, "3", "NULL", "H|1-2"},
      {"1, 1, 1, 40", 5, "0", "NULL", "L|1-2"},
      // a default range of another sample type; a missing lower limit never flags low
      {"1, 1, NULL, NULL", 3, "6", "NULL", "H|<5"},
      {"1, 1, NULL, NULL", 3, "-3", "NULL", "NULL|<5"},
      // no range at all clears what was there
      {"1, 1, NULL, NULL", 4, "3", "NULL", "NULL|NULL"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Correct(c.form, c.item, c.value, c.desc, "'X', 'old'"), c.expected)
        << c.form << " item " << c.item << " value " << c.value << " desc " << c.desc;
}

TEST_F(RefRanges, UnchangedRowsAreNotWrittenAndMissingSamplesAreLeftAlone) {
  FaultyConnection faulty(Db());
  FreeAllConnections();
  RegisterConnection(&faulty, kLisConnectionName, kDBTypeSqlServer);
  EXPECT_EQ(Correct("1, 1, NULL, NULL", 1, "21", "NULL", "'H', '10-20男'"), "H|10-20男");
  for (const auto& sql : faulty.executed) EXPECT_EQ(sql.find("UPDATE"), std::string::npos) << sql;
  faulty.executed.clear();
  Exec("delete from RequestForm");
  TRequestItem items("lis");
  items.CorrectRefRanges("2024-03-05", "R1", 1, 1);  // items without their form
  EXPECT_EQ(faulty.executed.size(), 2u);
  EXPECT_EQ(One("select ResultStatus, RefRange from RequestItem"), "H|10-20男");
}

TEST_F(RefRanges, ErrorsAreLoggedAndRaised) {
  Correct("1, 1, NULL, NULL", 1, "21", "NULL");
  Exec("update RequestItem set ResultStatus=NULL");
  FaultyConnection faulty(Db());
  FreeAllConnections();
  RegisterConnection(&faulty, kLisConnectionName, kDBTypeSqlServer);
  ClearLisLog();
  TRequestItem items("lis");
  faulty.FailStatement(4);  // the write-back
  try {
    items.CorrectRefRanges("2024-03-05", "R1", 1, 1);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "injected failure of statement 4");
  }
  EXPECT_EQ(LisLog(), "修正申请单检验条目的参考范围时发生错误：injected failure of statement 4\n");
}

}  // namespace
}  // namespace lis

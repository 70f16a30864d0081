// The statement builders, template expansion and value functions: every
// statement text byte for byte.

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "dataobj/SqlBuilder.h"

namespace lis {
namespace {

using Pairs = std::initializer_list<std::pair<const char*, const char*>>;

// Turns short name and value lists into SQL text and compares it with literals, without a
// database. List feeds its pairs to SetValue one at a time, so a repeated name would overwrite the
// earlier entry, and an empty value is already the null word when a builder sees it. The builders
// take lists by pointer, which lets the case tables tell a null list from an empty one. Builders
// add no quotes of their own: a string value has to bring them along.
TSqlParam List(Pairs pairs) {
  TSqlParam p;
  for (const auto& [name, value] : pairs) p.SetValue(name, value);
  return p;
}

TEST(SqlParam, NamesAreOneEntryIgnoringCaseButNotBlanks) {
  TSqlParam p;
  p.SetValue("SampleNo", "'A1'");
  p.SetValue("StatusNo", "1");
  // Finds the first entry despite the other case and replaces only its value; place and spelling
  // stay, so four calls leave three entries.
  p.SetValue("sampleno", "'A2'");
  p.SetValue(" SampleNo", "3");  // blanks are part of the name
  ASSERT_EQ(p.Params().size(), 3u);
  EXPECT_EQ(p.Params()[0].Name, "SampleNo");
  EXPECT_EQ(p.Params()[0].Value, "'A2'");
  EXPECT_EQ(p.IndexOfName("SAMPLENO"), 0);
  // The lookup ignores case but compares the leading blank, which leads to index 2 and not to 0.
  EXPECT_EQ(p.IndexOfName(" samPleno"), 2);
  EXPECT_EQ(p.IndexOfName("missing"), -1);
  p.SetValue("StatusNo", "");  // an empty value is stored as the null word
  EXPECT_EQ(p.Params()[1].Value, "null");
  p.Clear();
  EXPECT_TRUE(p.Empty());
}

TEST(SqlBuilders, StatementTexts) {
  const TSqlParam form = List({{"SampleNo", "'0012'"}, {"StatusNo", "1"}});
  const TSqlParam flag = List({{"receiveflag", "1"}});
  const TSqlParam key = List({{"serialno", "'10001'"}, {"ParItemNo", "25"}});
  // Names are trimmed when written, so " Bed " becomes Bed. SetValue keeps the three blanks as
  // they are, while the empty Age is stored as null; inserts and set lists write null for both.
  const TSqlParam blanks = List({{" Bed ", "   "}, {"Age", ""}});
  // An empty list still yields a statement, whereas a null pointer yields an empty text. For an
  // update, an empty key list drops the where clause altogether.
  const TSqlParam empty;
  // legend: statement built, expected text
  const std::pair<std::string, const char*> cases[] = {
      {BuildInsertSql("RequestForm", &form),
       "insert into RequestForm(SampleNo,StatusNo) values('0012',1)"},
      {BuildInsertSql("RequestForm", &blanks),
       "insert into RequestForm(Bed,Age) values(null,null)"},
      {BuildInsertSql("RequestForm", &empty), "insert into RequestForm() values()"},
      {BuildInsertSql("RequestForm", nullptr), ""},
      {BuildUpdateSql("NRequestItem", &flag, &key),
       "update NRequestItem set receiveflag=1 where (serialno='10001') and (ParItemNo=25)"},
      // a value of blanks is not empty: as a condition it is written empty after trimming
      {BuildUpdateSql("T", &blanks, &blanks),
       "update T set Bed=null,Age=null where (Bed=) and (Age=null)"},
      {BuildUpdateSql("T", &flag, &empty), "update T set receiveflag=1"},
      {BuildUpdateSql("T", nullptr, &key), ""},
      {BuildUpdateSql("T", &flag, nullptr), ""},
      {BuildDeleteSql("RequestItem", &key),
       "delete from RequestItem where (serialno='10001') and (ParItemNo=25)"},
      {BuildDeleteSql("RequestItem", &empty), "delete from RequestItem where "},
      {BuildDeleteSql("RequestItem", nullptr), ""},
  };
  for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
}

TEST(SqlBuilders, MacroExpansion) {
  const TSqlParam key = List({{"SectionNo", "1"}, {" ItemNo ", " 7 "}});
  // The value of a contains the macro of b. Expanding inserted text again would give XY,Y in place
  // of X$B$,Y.
  const TSqlParam tricky = List({{"a", "X$B$"}, {"b", "Y"}});
  const TSqlParam empty;
  // legend: template, list, expected text
  struct Case {
    const char* sqlTemplate;
    const TSqlParam* list;
    const char* expected;
  } cases[] = {
      {"select defaultvalue from SectionItem where (SectionNo=$SectionNo$) and (ItemNo=$ItemNo$)",
       &key, "select defaultvalue from sectionitem where (sectionno=1) and (itemno=7)"},
      {"select X from T where A=$SECTIONNO$ or B=$sectionno$", &key,
       "select x from t where a=1 or b=1"},
      {"Select $Missing$ From T", &key, "select $missing$ from t"},
      {"Select $A$,$B$ From T", &tricky, "select X$B$,Y from t"},  // inserted text not expanded
      {"Select From T", &empty, "select from t"},
      {"Select From T", nullptr, "Select From T"},
      {"where Name='$Name$'", nullptr, "where Name='$Name$'"},
  };
  // With a list, even an empty one, the template's own text is lowercased while inserted values
  // keep their case. Without a list the template comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(ExpandSqlMacros(c.sqlTemplate, c.list), c.expected);
}

TEST(SqlValues, VarToSqlValueAndNullIfEmpty) {
  // legend: value, expected literal
  const std::pair<Variant, const char*> cases[] = {
      {Variant(), "NULL"},       {Variant(""), "NULL"},
      {Variant("   "), "NULL"},  {Variant("O'Brien"), "'O''Brien'"},
      {Variant(" a "), "' a '"}, {Variant(12), "'12'"},
      {Variant(1.5), "'1.5'"},
  };
  // Numbers are quoted like text and inner quotes are doubled. Text of blanks alone becomes NULL,
  // yet blanks around other text are kept.
  for (const auto& [value, expected] : cases) EXPECT_EQ(VarToSqlValue(value), expected);
  EXPECT_EQ(NullIfEmpty(""), "null");
  // Only a text of length zero is replaced here; a single blank passes through, unlike in
  // VarToSqlValue.
  EXPECT_EQ(NullIfEmpty(" "), " ");
}

}  // namespace
}  // namespace lis
